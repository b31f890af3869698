#pragma once
// The program's accessible interfaces of Qt Quick items, chosen by the item's
// `AccessibleTraits.kind` (accessible_traits.hpp):
//   - Button, Dialog and AlertDialog: button_accessibility.hpp;
//   - LevelMeter: level_meter_accessibility.hpp;
//   - ModalHost: modal_host.hpp;
//   - Plain (or no traits): Qt Quick's own interface.
// Installed once per process; interface thread only.

namespace zorvel::ui {

void install_item_accessibility();

}  // namespace zorvel::ui
