/*
 * Narrows what assistive technology finds under a modal host while a layer is open in it. The
 * question is answered from two sides: the host's node lists its children downwards, and
 * covered_by_modal judges a single item by walking up its parents. Both read the layer and the
 * parts beside it from AccessibleTraits at the time of the call.
 */
#include "modal_host.hpp"

#include "accessible_traits.hpp"
#include "accessible_tree.hpp"

namespace zorvel::ui {

namespace {

// The traits of the nearest modal host above `item`, null when there is none.
const AccessibleTraits* host_above(const QQuickItem* item) {
  // The walk starts at the parent, so a host nested in another one is judged by the outer host,
  // not by itself.
  for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    const AccessibleTraits* traits = AccessibleTraits::of(up);
    if (traits != nullptr && traits->kind() == AccessibleTraits::ModalHost) return traits;
  }
  return nullptr;
}

bool beside_modal(const QQuickItem* item) {
  const AccessibleTraits* traits = AccessibleTraits::of(item);
  return traits != nullptr && traits->beside_modal();
}

// The exposed items of `part`: itself where it is exposed, else those under it.
void append_exposed(QQuickItem* part, QList<QQuickItem*>& out) {
  if (exposed(part)) {
    out.append(part);
  } else {
    exposed_children(part, out);
  }
}

class ModalHost : public ItemNode<ModalHost> {
 public:
  explicit ModalHost(QQuickItem* item) : ItemNode(item) {}

  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    const AccessibleTraits* traits = AccessibleTraits::of(item());
    QQuickItem* layer = traits != nullptr ? traits->modal_layer() : nullptr;
    // A layer that is not inside this host counts as none, and the host lists its exposed children
    // as usual.
    if (layer == nullptr || !item()->isAncestorOf(layer)) {
      exposed_children(item(), out);
      return out;
    }
    // The layer, and the parts shown beside it, in tree order.
    for (QQuickItem* child : item()->childItems()) {
      if (child == layer || child->isAncestorOf(layer)) {
        // The layer may lie deeper than a direct child: with a host holding a page that holds the
        // layer, the layer is listed in the page's place and the page's other items are left out.
        append_exposed(layer, out);
      } else if (beside_modal(child)) {
        append_exposed(child, out);
      }
    }
    return out;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QList<QPointer<QQuickItem>>& items = listed();
    // Later entries are asked first, so where two rectangles hold the point the later one answers.
    // An entry is null once its item is destroyed.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
      QAccessibleInterface* node = *it ? QAccessible::queryAccessibleInterface(*it) : nullptr;
      if (node != nullptr && node->rect().contains(x, y)) return node;
    }
    return nullptr;
  }

  QAccessible::Role role() const override { return QAccessible::Client; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QQuickWindow* window = item()->window();
    state.invisible = window == nullptr || !window->isVisible() || !item()->isVisible();
    return state;
  }
  QString text(QAccessible::Text) const override { return {}; }
};

}  // namespace

QAccessibleInterface* make_modal_host_node(QQuickItem* item) { return new ModalHost(item); }

bool covered_by_modal(const QQuickItem* item) {
  const AccessibleTraits* host = host_above(item);
  const QQuickItem* layer = host != nullptr ? host->modal_layer() : nullptr;
  if (layer == nullptr || layer == item || layer->isAncestorOf(item)) return false;
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (beside_modal(up)) return false;
  }
  return true;
}

}  // namespace zorvel::ui
