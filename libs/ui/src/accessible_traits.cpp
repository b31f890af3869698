#include "accessible_traits.hpp"

#include "accessible_tree.hpp"
#include "quick_item_accessibility.hpp"

#include <QAccessible>
#include <QQmlEngine>
#include <QSet>

namespace zorvel::ui {

namespace {

template <class T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The traits that are current now (a few at a time: one per list or group with its keys held).
QSet<const AccessibleTraits*>& current_traits() {
  static auto* const traits = new QSet<const AccessibleTraits*>();
  return *traits;
}

// Whether the markup that makes `item` has finished building it.
bool built(const QQuickItem* item) {
  struct Probe : QQuickItem {
    static bool complete(const QQuickItem* of) { return (of->*(&Probe::isComponentComplete))(); }
  };
  return Probe::complete(item);
}

}  // namespace

AccessibleTraits::AccessibleTraits(QObject* parent) : QObject(parent) {
  // What a parent lists depends on the modal layer and the parts beside it.
  connect(this, &AccessibleTraits::modal_layer_changed, this, &accessible_tree_changed);
  connect(this, &AccessibleTraits::beside_modal_changed, this, &accessible_tree_changed);
}

AccessibleTraits::~AccessibleTraits() { current_traits().remove(this); }

bool AccessibleTraits::current_within(const QQuickItem* item) {
  for (const AccessibleTraits* traits : current_traits()) {
    for (auto* up = qobject_cast<const QQuickItem*>(traits->parent()); up != nullptr; up = up->parentItem()) {
      if (up == item) return true;
    }
  }
  return false;
}

void AccessibleTraits::renew_interface() {
  auto* item = qobject_cast<QQuickItem*>(parent());
  if (item == nullptr) return;
  // Qt Quick asks for the item's interface as its Accessible object is made, before the
  // markup's bindings have run (the kind's among them): an interface made for another kind is
  // made again.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
  if (node == nullptr || (dynamic_cast<ProgramNode*>(node) != nullptr) == (kind_ != Plain)) return;
  const bool announce = QAccessible::isActive();
  // While the item is still being built (a list's row as the list opens), the interface made
  // before had no place in any child list assistive technology was told of: telling its end
  // would tell of a row gone and made again. Only the new interface is told, as made.
  if (announce && built(item)) {
    QAccessibleEvent gone(item, QAccessible::ObjectDestroyed);
    QAccessible::updateAccessibility(&gone);
  }
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
  accessible_tree_changed();
  if (announce) {
    QAccessibleEvent made(item, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&made);
  }
}

AccessibleTraits* AccessibleTraits::qmlAttachedProperties(QObject* object) { return new AccessibleTraits(object); }

AccessibleTraits* AccessibleTraits::of(const QObject* item) {
  return item != nullptr ? qobject_cast<AccessibleTraits*>(qmlAttachedPropertiesObject<AccessibleTraits>(item, false))
                         : nullptr;
}

void AccessibleTraits::set_kind(Kind kind) {
  if (!assign(kind_, kind)) return;
  renew_interface();
  Q_EMIT kind_changed();
}
void AccessibleTraits::set_current(bool current) {
  if (!assign(current_, current)) return;
  if (current_)
    current_traits().insert(this);
  else
    current_traits().remove(this);
  Q_EMIT current_changed();
}
void AccessibleTraits::set_busy(bool busy) {
  if (assign(busy_, busy)) Q_EMIT busy_changed();
}
void AccessibleTraits::set_unavailable(bool unavailable) {
  if (assign(unavailable_, unavailable)) Q_EMIT unavailable_changed();
}
void AccessibleTraits::set_expandable(bool expandable) {
  if (assign(expandable_, expandable)) Q_EMIT expanded_changed();
}
void AccessibleTraits::set_expanded(bool expanded) {
  if (assign(expanded_, expanded)) Q_EMIT expanded_changed();
}
void AccessibleTraits::set_expand_action(bool expand_action) {
  if (assign(expand_action_, expand_action)) Q_EMIT expand_action_changed();
}
void AccessibleTraits::set_value(const QString& value) {
  if (assign(value_, value)) Q_EMIT value_changed();
}
void AccessibleTraits::set_level(double level) {
  if (assign(level_, level)) Q_EMIT level_changed();
}
void AccessibleTraits::set_modal_layer(QQuickItem* layer) {
  if (modal_layer_ == layer) return;
  modal_layer_ = layer;
  Q_EMIT modal_layer_changed();
}
void AccessibleTraits::set_beside_modal(bool beside) {
  if (assign(beside_modal_, beside)) Q_EMIT beside_modal_changed();
}
void AccessibleTraits::set_told_by(const QString& subject) {
  if (assign(told_by_, subject)) Q_EMIT told_by_changed();
}

}  // namespace zorvel::ui
