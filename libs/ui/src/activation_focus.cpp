#include "activation_focus.hpp"

#include <QAccessible>
#include <QQuickItem>

namespace zorvel::ui {

void tell_focus_on_activation(QQuickWindow& window) {
  QObject::connect(
      &window, &QWindow::activeChanged, &window,
      [&window] {
        if (!window.isActive() || !QAccessible::isActive()) return;
        // The focus item itself, or the nearest item around it that assistive technology sees.
        QQuickItem* item = window.activeFocusItem();
        while (item != nullptr && QAccessible::queryAccessibleInterface(item) == nullptr) item = item->parentItem();
        if (item == nullptr) return;
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
      },
      Qt::QueuedConnection);
}

}  // namespace zorvel::ui
