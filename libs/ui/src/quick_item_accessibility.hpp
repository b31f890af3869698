#pragma once
// What the program's own accessible interfaces of Qt Quick items share: the markup's Accessible
// object, the nearest exposed ancestor as the parent, and the item's place on the screen.

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>

namespace zorvel::ui {

// The Accessible attached object of an item, made by the markup's first `Accessible.` line.
inline QObject* accessible_attached(const QObject* object) {
  for (QObject* child : object->children()) {
    if (child->inherits("QQuickAccessibleAttached")) return child;
  }
  return nullptr;
}

// The nearest ancestor with a role, else the window.
inline QAccessibleInterface* accessible_parent(const QQuickItem* item) {
  for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(up);
        node != nullptr && node->role() != QAccessible::NoRole) {
      return node;
    }
  }
  return item->window() != nullptr ? QAccessible::queryAccessibleInterface(item->window()) : nullptr;
}

// The item's rectangle in screen coordinates; empty while it has no window.
inline QRect accessible_rect(const QQuickItem* item) {
  QQuickWindow* window = item->window();
  if (window == nullptr) return {};
  const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

}  // namespace zorvel::ui
