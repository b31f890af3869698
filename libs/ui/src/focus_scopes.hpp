#pragma once
// Which items are focus scopes, for the window's focus rules (controls/FocusTrap.qml): when the
// focused control goes away or is disabled, Qt gives the focus to the focus scope around it (a
// FocusScope, a Loader, a view), which is no control. QML itself cannot tell. And the first
// place among an item's children, where Tab order starts (controls/ModalLayer.qml): QML cannot
// move a child there. Interface thread only.

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zorvel::ui {

class FocusScopes : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Whether `item` is a focus scope.
  Q_INVOKABLE static bool is_scope(const QQuickItem* item) { return item != nullptr && item->isFocusScope(); }

  // Moves `item` before its siblings, first in its parent's Tab order (and paint order).
  Q_INVOKABLE static void put_first(QQuickItem* item) {
    if (item == nullptr || item->parentItem() == nullptr) return;
    const QList<QQuickItem*> siblings = item->parentItem()->childItems();
    if (!siblings.isEmpty() && siblings.first() != item) item->stackBefore(siblings.first());
  }
};

}  // namespace zorvel::ui
