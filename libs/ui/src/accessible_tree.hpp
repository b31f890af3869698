#pragma once
// The tree assistive technology sees of the program's Qt Quick items: which items are exposed,
// the exposed items under an item, and the node base whose child list is built once and built
// again only after the tree changed (an item added, removed, shown or hidden, a role set, a modal
// layer opened or closed): a screen reader that lists a node's children asks for each one, and
// a list walked for each would cost the square of its length. Interface thread only.

#include "quick_item_accessibility.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdint>

namespace zorvel::ui {

// The role an item's Accessible object declares (NoRole without one).
int accessible_role(const QObject* attached);
// An item assistive technology sees: it has a role and is not ignored.
bool exposed(const QQuickItem* item);
// The exposed items under `item`, in order, appended to `out`: an item that is not exposed passes
// its own on. A hidden item (and so everything inside it) is not exposed at all. Every item the
// walk passes is watched, so a change of it counts as a change of the tree.
void exposed_children(const QQuickItem* item, QList<QQuickItem*>& out);
// The nearest exposed item at or above `item`: the control a focused keyboard element belongs to.
const QQuickItem* exposed_owner(const QQuickItem* item);

// Whether none of `item` can be seen: it lies outside its window or outside an ancestor that
// clips it (a scrolled list's rows beyond its viewport).
bool clipped_out(const QQuickItem* item);

// Counts the changes of the tree: a child list built at another count is built again.
std::uint64_t accessible_tree_version();
void accessible_tree_changed();
// Counts a change of `item`'s children, visibility or Accessible role as a change of the tree
// (once per item).
void watch_accessible_item(QQuickItem* item);
// Counts a change of the role or ignored state of an item's Accessible object (once per object).
void watch_accessible_attached(QObject* attached);

// Every interface the program makes for a Qt Quick item.
class ProgramNode : public QAccessibleObject {
 public:
  using QAccessibleObject::QAccessibleObject;
};

// The node of a program item whose children are the items `Derived::children()` lists.
template <class Derived>
class ItemNode : public ProgramNode {
 public:
  explicit ItemNode(QQuickItem* item) : ProgramNode(item) { watch_accessible_item(item); }

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QWindow* window() const override { return item()->window(); }
  QAccessibleInterface* parent() const override { return accessible_parent(item()); }

  QAccessibleInterface* child(int index) const override {
    const QList<QPointer<QQuickItem>>& items = listed();
    return index >= 0 && index < items.size() && items[index] ? QAccessible::queryAccessibleInterface(items[index])
                                                              : nullptr;
  }
  int childCount() const override { return static_cast<int>(listed().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    const QList<QPointer<QQuickItem>>& items = listed();
    auto* wanted = qobject_cast<QQuickItem*>(child->object());
    for (qsizetype i = 0; i < items.size(); ++i) {
      if (items[i] == wanted) return static_cast<int>(i);
    }
    return -1;
  }

  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return accessible_rect(item()); }

 protected:
  // The children, from the list built at the tree's present version.
  const QList<QPointer<QQuickItem>>& listed() const {
    const std::uint64_t version = accessible_tree_version();
    if (!listed_valid_ || listed_version_ != version) {
      listed_.clear();
      for (QQuickItem* child : static_cast<const Derived*>(this)->children()) listed_.append(child);
      // (Watching during the walk may itself count as a change.)
      listed_version_ = accessible_tree_version();
      listed_valid_ = true;
    }
    return listed_;
  }

 private:
  mutable QList<QPointer<QQuickItem>> listed_;
  mutable std::uint64_t listed_version_ = 0;
  mutable bool listed_valid_ = false;
};

}  // namespace zorvel::ui
