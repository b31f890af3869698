/*
 * Walks the Qt Quick item tree to find the items with a role, and keeps a version number that
 * tells cached child lists when to be rebuilt. The walk ties what it passes to that number: item
 * signals bump it directly, the Accessible object's notify signals through a counter object's
 * slot. Two static sets of addresses keep an object from being connected twice.
 */
#include "accessible_tree.hpp"

#include <QMetaMethod>
#include <QSet>

namespace zorvel::ui {

namespace {

std::uint64_t tree_version = 1;

// The items whose changes are counted, and those whose Accessible object is counted too.
QSet<const QObject*>& watched_items() {
  static QSet<const QObject*> items;
  return items;
}
QSet<const QObject*>& watched_attached() {
  static QSet<const QObject*> objects;
  return objects;
}

// Counts a change of the tree for every signal connected to it.
class TreeChangeCounter : public QObject {
  Q_OBJECT
 public:
  Q_SLOT void changed() { accessible_tree_changed(); }
};

TreeChangeCounter& counter() {
  static TreeChangeCounter instance;
  return instance;
}

}  // namespace

int accessible_role(const QObject* attached) {
  return attached != nullptr ? attached->property("role").toInt() : QAccessible::NoRole;
}

std::uint64_t accessible_tree_version() { return tree_version; }
void accessible_tree_changed() { ++tree_version; }

void watch_accessible_attached(QObject* attached) {
  if (attached == nullptr || watched_attached().contains(attached)) return;
  watched_attached().insert(attached);
  // The set holds bare addresses: left in, a dead one could make a new object at the same address
  // pass as already watched, and its changes would go uncounted.
  QObject::connect(attached, &QObject::destroyed, [attached] { watched_attached().remove(attached); });
  // Qt Quick's Accessible object is no public class: its properties are found by name.
  const QMetaObject* meta = attached->metaObject();
  const QMetaMethod changed = counter().metaObject()->method(counter().metaObject()->indexOfSlot("changed()"));
  for (const char* name : {"role", "ignored"}) {
    const int index = meta->indexOfProperty(name);
    Q_ASSERT(index >= 0 && meta->property(index).hasNotifySignal());
    if (index >= 0 && meta->property(index).hasNotifySignal())
      QObject::connect(attached, meta->property(index).notifySignal(), &counter(), changed);
  }
}

void watch_accessible_item(QQuickItem* item) {
  if (item == nullptr || watched_items().contains(item)) return;
  watched_items().insert(item);
  QObject::connect(item, &QObject::destroyed, [item] {
    watched_items().remove(item);
    accessible_tree_changed();
  });
  QObject::connect(item, &QQuickItem::childrenChanged, &accessible_tree_changed);
  QObject::connect(item, &QQuickItem::visibleChanged, &accessible_tree_changed);
}

bool exposed(const QQuickItem* item) {
  const QObject* attached = accessible_attached(item);
  return attached != nullptr && accessible_role(attached) != QAccessible::NoRole && !attached->property("ignored").toBool();
}

void exposed_children(const QQuickItem* item, QList<QQuickItem*>& out) {
  watch_accessible_item(const_cast<QQuickItem*>(item));
  for (QQuickItem* child : item->childItems()) {
    // Watched before the visibility test, so that a hidden child counts as a change when it is
    // shown later.
    watch_accessible_item(child);
    watch_accessible_attached(accessible_attached(child));
    if (!child->isVisible()) continue;
    if (exposed(child)) {
      out.append(child);
    } else {
      // The child's own items take its place in order: an unexposed layout holding A and B,
      // followed by C, gives A, B, C.
      exposed_children(child, out);
    }
  }
}

bool clipped_out(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  if (window == nullptr) return true;
  QRectF seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  seen = seen.intersected(QRectF(QPointF(0, 0), QSizeF(window->size())));
  // Each clipping ancestor narrows what is left: in a viewport 300 high, a row 40 high at y 290
  // keeps 10 and counts as seen, while one at y 320 keeps nothing.
  for (const QQuickItem* up = item->parentItem(); up != nullptr && !seen.isEmpty(); up = up->parentItem()) {
    if (up->clip()) seen = seen.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
  }
  return seen.isEmpty();
}

const QQuickItem* exposed_owner(const QQuickItem* item) {
  while (item != nullptr && !exposed(item)) item = item->parentItem();
  return item;
}

}  // namespace zorvel::ui

#include "accessible_tree.moc"
