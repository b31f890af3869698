#pragma once
// What assistive technology learns of the program's buttons (items that declare the QML property
// `accessible_button` beside their Accessible role Button): Qt Quick's own accessible item never
// reports a disabled item, so a dimmed button reached a screen reader as enabled. This interface
// reports the same role, texts, focus, position, children and actions, and the item's enabled
// state, and announces a change of it.
// Installed once per process; interface thread only.

namespace zorvel::ui {

void install_button_accessibility();

}  // namespace zorvel::ui
