#include "button_accessibility.hpp"

#include "quick_item_accessibility.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace zorvel::ui {

namespace {

int role_of(const QObject* attached) {
  return attached != nullptr ? attached->property("role").toInt() : QAccessible::NoRole;
}

// An item assistive technology sees: it has a role and is not ignored.
bool exposed(const QQuickItem* item) {
  const QObject* attached = accessible_attached(item);
  return attached != nullptr && role_of(attached) != QAccessible::NoRole && !attached->property("ignored").toBool();
}

// The exposed items under `item`, in order: an item that is not exposed passes its own on.
void exposed_children(const QQuickItem* item, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (exposed(child)) {
      out.append(child);
    } else {
      exposed_children(child, out);
    }
  }
}

// The nearest exposed item at or above `item`: the control a focused keyboard element belongs to.
const QQuickItem* exposed_owner(const QQuickItem* item) {
  while (item != nullptr && !exposed(item)) item = item->parentItem();
  return item;
}

// The modal layer that the nearest modal host above `item` shows alone (none when no modal is
// open or no host is above).
const QQuickItem* modal_layer_above(const QQuickItem* item) {
  for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    if (up->metaObject()->indexOfProperty("accessible_modal_layer") >= 0)
      return up->property("accessible_modal_layer").value<QQuickItem*>();
  }
  return nullptr;
}

// A part of the window that stays shown over a modal layer (a passing notice): it declares
// `accessible_beside_modal: true`.
bool beside_modal(const QQuickItem* item) {
  return item->metaObject()->indexOfProperty("accessible_beside_modal") >= 0 &&
         item->property("accessible_beside_modal").toBool();
}

// Whether a modal layer covers `item`: one is open and `item` is neither inside it nor inside a
// part shown beside it.
bool covered_by_modal(const QQuickItem* item) {
  const QQuickItem* layer = modal_layer_above(item);
  if (layer == nullptr || layer == item || layer->isAncestorOf(item)) return false;
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (beside_modal(up)) return false;
  }
  return true;
}

// The node of a program item whose children are the items `Derived::children()` lists.
template <class Derived>
class ItemNode : public QAccessibleObject {
 public:
  explicit ItemNode(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QWindow* window() const override { return item()->window(); }
  QAccessibleInterface* parent() const override { return accessible_parent(item()); }

  QAccessibleInterface* child(int index) const override {
    const QList<QQuickItem*> items = listed();
    return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items[index]) : nullptr;
  }
  int childCount() const override { return static_cast<int>(listed().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return static_cast<int>(listed().indexOf(qobject_cast<QQuickItem*>(child->object())));
  }

  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return accessible_rect(item()); }

 private:
  QList<QQuickItem*> listed() const { return static_cast<const Derived*>(this)->children(); }
};

class QuickButton : public ItemNode<QuickButton>, public QAccessibleActionInterface {
 public:
  explicit QuickButton(QQuickItem* item) : ItemNode(item) {
    // A dimmed or restored button is announced, as the platform announces a focus change.
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
      if (!QAccessible::isActive()) return;
      QAccessible::State changed;
      changed.disabled = true;
      QAccessibleStateChangeEvent event(item, changed);
      QAccessible::updateAccessibility(&event);
    });
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    exposed_children(item(), out);
    return out;
  }

  // The markup's role where it is one this interface serves; a button otherwise.
  QAccessible::Role role() const override {
    const QAccessible::Role declared = static_cast<QAccessible::Role>(role_of(accessible_attached(item())));
    switch (declared) {
      case QAccessible::RadioButton:
      case QAccessible::ComboBox:
        return declared;
      default:
        return QAccessible::Button;
    }
  }

  // A QML property of the item, invalid when the item does not declare it.
  QVariant declared(const char* name) const {
    return item()->metaObject()->indexOfProperty(name) >= 0 ? item()->property(name) : QVariant();
  }

  QAccessible::State state() const override {
    const QObject* attached = accessible_attached(item());
    QAccessible::State state;
    const QQuickWindow* window = item()->window();
    // Under an open modal layer the control is not shown to assistive technology.
    state.invisible = window == nullptr || !window->isVisible() || !item()->isVisible() ||
                      qFuzzyIsNull(item()->opacity()) || covered_by_modal(item());
    state.disabled = !item()->isEnabled();
    // A disabled item takes no focus, whatever its markup says.
    state.focusable = !state.disabled && (item()->activeFocusOnTab() ||
                                          (attached != nullptr && attached->property("focusable").toBool()));
    // The control's keyboard element (an unexposed item inside it) holds the focus for it.
    state.focused = window != nullptr && window->activeFocusItem() != nullptr &&
                    exposed_owner(window->activeFocusItem()) == item();
    if (attached != nullptr) {
      state.pressed = attached->property("pressed").toBool();
      state.checkable = attached->property("checkable").toBool();
      state.checked = attached->property("checked").toBool();
      state.defaultButton = attached->property("defaultButton").toBool();
    }
    if (const QVariant expanded = declared("accessible_expanded"); expanded.isValid()) {
      state.expandable = true;
      state.expanded = expanded.toBool();
      state.collapsed = !expanded.toBool();
    }
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    const QObject* attached = accessible_attached(item());
    if (attached == nullptr) return {};
    switch (kind) {
      case QAccessible::Name:
        return attached->property("name").toString();
      case QAccessible::Description:
        return attached->property("description").toString();
      case QAccessible::Value:
        return declared("accessible_value").toString();
      default:
        return {};
    }
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QQuickItem* child : children()) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
      if (node != nullptr && node->rect().contains(x, y)) return node;
    }
    return nullptr;
  }

  // A combo box expands; anything else has the default action, and the expand action where it
  // declares one. Taking the focus is not offered: the keyboard element inside the control holds
  // the focus, not the element that carries the role.
  QStringList actionNames() const override {
    if (role() == QAccessible::ComboBox) return {showMenuAction()};
    QStringList names{pressAction()};
    if (declared("accessible_expand_action").toBool()) names.append(showMenuAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (!actionNames().contains(name) || covered_by_modal(item())) return;
    // Both actions are a click: the markup's `Accessible.onPressAction` decides, as for Qt
    // Quick's own interface; the program's controls do nothing there while disabled.
    if (QObject* attached = accessible_attached(item())) QMetaObject::invokeMethod(attached, "pressAction");
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The item that holds every page and overlay of a window. While a modal layer is open
// (`accessible_modal_layer`, an item inside the host) assistive technology sees only that
// layer: the rest of the window leaves the tree.
class ModalHost : public ItemNode<ModalHost> {
 public:
  explicit ModalHost(QQuickItem* item) : ItemNode(item) {}

  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    auto* layer = item()->property("accessible_modal_layer").value<QQuickItem*>();
    if (layer == nullptr || !item()->isAncestorOf(layer)) {
      exposed_children(item(), out);
      return out;
    }
    // The layer, and the parts shown beside it, in tree order.
    for (QQuickItem* child : item()->childItems()) {
      if (child == layer || child->isAncestorOf(layer)) {
        if (exposed(layer)) {
          out.append(layer);
        } else {
          exposed_children(layer, out);
        }
      } else if (beside_modal(child)) {
        if (exposed(child)) {
          out.append(child);
        } else {
          exposed_children(child, out);
        }
      }
    }
    return out;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QList<QQuickItem*> items = children();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(*it);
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

QAccessibleInterface* button_factory(const QString& key, QObject* object) {
  // Asked once per class of the object's chain, most derived first: the first answer counts.
  // The interface is asked for as the markup's Accessible object is made, before its role is
  // set: a button says what it is by declaring the property `accessible_button`, which exists
  // from the start.
  (void)key;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr) return nullptr;
  if (item->metaObject()->indexOfProperty("accessible_modal_layer") >= 0) return new ModalHost(item);
  if (item->metaObject()->indexOfProperty("accessible_button") < 0) return nullptr;
  return new QuickButton(item);
}

}  // namespace

void install_button_accessibility() {
  // The factory installed last is asked first: it goes (back) to the end of the list, after
  // the one Qt Quick installs with its first window.
  QAccessible::removeFactory(button_factory);
  QAccessible::installFactory(button_factory);
}

}  // namespace zorvel::ui
