#pragma once
// Qt Quick tells assistive technology of the focus only when its focus item changes, and the
// window becoming active is told after that: a control that took the focus as the window was
// built (the wizard's first button, a start notice's default button) would leave a screen reader
// on the window, saying nothing of the control the keys go to. Each time the window becomes
// active, the focus is told again, after the activation (queued). Interface thread only.

#include <QQuickWindow>

namespace zorvel::ui {

void tell_focus_on_activation(QQuickWindow& window);

}  // namespace zorvel::ui
