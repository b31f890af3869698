#include "button_accessibility.hpp"

#include "quick_item_accessibility.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <algorithm>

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

// The exposed items under `item`, in order: an item that is not exposed passes its own on. A
// hidden item (and so everything inside it) is not exposed at all.
void exposed_children(const QQuickItem* item, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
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

// A QML property of `item`, invalid when the item does not declare it.
QVariant declared_property(const QQuickItem* item, const char* name) {
  return item->metaObject()->indexOfProperty(name) >= 0 ? item->property(name) : QVariant();
}

// Whether none of `item` can be seen: it lies outside its window or outside an ancestor that
// clips it (a scrolled list's rows beyond its viewport).
bool clipped_out(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  if (window == nullptr) return true;
  QRectF seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  seen = seen.intersected(QRectF(QPointF(0, 0), QSizeF(window->size())));
  for (const QQuickItem* up = item->parentItem(); up != nullptr && !seen.isEmpty(); up = up->parentItem()) {
    if (up->clip()) seen = seen.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
  }
  return seen.isEmpty();
}

// Announces the focus on an element that became the current one (`accessible_current`).
class QuickButtonNotifier : public QObject {
  Q_OBJECT
 public:
  explicit QuickButtonNotifier(QQuickItem* item) : QObject(item), item_(item) {}

  Q_SLOT void current_changed() {
    if (!QAccessible::isActive() || !item_->isVisible() || !item_->isEnabled() ||
        !declared_property(item_, "accessible_current").toBool())
      return;
    QAccessibleEvent event(item_, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }

 private:
  QQuickItem* item_;
};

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
    // An element that becomes the current one of a list or group whose keys are elsewhere is
    // announced as the focus moving to it.
    const int current = item->metaObject()->indexOfProperty("accessible_current");
    if (current >= 0 && item->metaObject()->property(current).hasNotifySignal()) {
      const QMetaMethod changed = item->metaObject()->property(current).notifySignal();
      const int slot = QuickButtonNotifier::staticMetaObject.indexOfSlot("current_changed()");
      auto* notifier = new QuickButtonNotifier(item);
      QMetaObject::connect(item, changed.methodIndex(), notifier, QuickButtonNotifier::staticMetaObject.method(slot).methodIndex());
    }
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface && !is_dialog()) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    exposed_children(item(), out);
    return out;
  }

  bool is_dialog() const { return declared("accessible_dialog").toBool(); }

  // The markup's role where it is one this interface serves; a button otherwise.
  QAccessible::Role role() const override {
    if (is_dialog()) return QAccessible::Dialog;
    const QAccessible::Role declared = static_cast<QAccessible::Role>(role_of(accessible_attached(item())));
    switch (declared) {
      case QAccessible::RadioButton:
      case QAccessible::ComboBox:
      case QAccessible::PageTab:
      case QAccessible::ListItem:
        return declared;
      default:
        return QAccessible::Button;
    }
  }

  QVariant declared(const char* name) const { return declared_property(item(), name); }

  QAccessible::State state() const override {
    const QObject* attached = accessible_attached(item());
    QAccessible::State state;
    const QQuickWindow* window = item()->window();
    // Under an open modal layer the control is not shown to assistive technology.
    state.invisible = window == nullptr || !window->isVisible() || !item()->isVisible() ||
                      qFuzzyIsNull(item()->opacity()) || covered_by_modal(item());
    // Scrolled out of its list, or outside the window: there, but not to be seen.
    state.offscreen = !state.invisible && clipped_out(item());
    state.disabled = !item()->isEnabled();
    if (is_dialog()) {
      state.modal = true;
    } else {
      // A disabled item takes no focus, whatever its markup says.
      state.focusable = !state.disabled && (item()->activeFocusOnTab() ||
                                            (attached != nullptr && attached->property("focusable").toBool()));
    }
    // The control's keyboard element (an unexposed item inside it) holds the focus for it; the
    // current element of a list or group whose keys are elsewhere has it too.
    state.focused = (window != nullptr && window->activeFocusItem() != nullptr &&
                     exposed_owner(window->activeFocusItem()) == item()) ||
                    (!state.disabled && declared("accessible_current").toBool());
    if (attached != nullptr) {
      state.pressed = attached->property("pressed").toBool();
      state.checkable = attached->property("checkable").toBool();
      state.checked = attached->property("checked").toBool();
      state.selectable = attached->property("selectable").toBool();
      state.selected = attached->property("selected").toBool();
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

// A level meter (`accessible_level`, 0 to 1): a progress bar whose value is the level in
// percent. Its value is read when asked; a level that moves many times a second announces no
// change.
class LevelNode : public ItemNode<LevelNode>, public QAccessibleValueInterface {
 public:
  explicit LevelNode(QQuickItem* item) : ItemNode(item) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }
  QList<QQuickItem*> children() const { return {}; }
  QAccessible::Role role() const override { return QAccessible::ProgressBar; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QQuickWindow* window = item()->window();
    state.invisible = window == nullptr || !window->isVisible() || !item()->isVisible() || covered_by_modal(item());
    state.offscreen = !state.invisible && clipped_out(item());
    state.readOnly = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    const QObject* attached = accessible_attached(item());
    if (kind == QAccessible::Name && attached != nullptr) return attached->property("name").toString();
    if (kind == QAccessible::Value) return QStringLiteral("%1%").arg(percent());
    return {};
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QVariant currentValue() const override { return percent(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  int percent() const {
    return qRound(std::clamp(item()->property("accessible_level").toDouble(), 0.0, 1.0) * 100);
  }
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
  if (item->metaObject()->indexOfProperty("accessible_level") >= 0) return new LevelNode(item);
  if (item->metaObject()->indexOfProperty("accessible_button") < 0 &&
      item->metaObject()->indexOfProperty("accessible_dialog") < 0)
    return nullptr;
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

#include "button_accessibility.moc"
