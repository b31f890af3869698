#include "button_accessibility.hpp"

#include "accessible_traits.hpp"
#include "accessible_tree.hpp"
#include "announcer.hpp"
#include "modal_host.hpp"

#include <QAccessible>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <utility>

namespace zorvel::ui {

namespace {

// The window's keyboard focus is on a control other than `item` (or inside one): Tab moved on
// from the list or group whose keys made `item` its current element.
bool focus_on_other_control(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  const QQuickItem* focus = window != nullptr ? window->activeFocusItem() : nullptr;
  const QQuickItem* owner = focus != nullptr ? exposed_owner(focus) : nullptr;
  if (owner == nullptr || owner == item) return false;
  const AccessibleTraits* traits = AccessibleTraits::of(owner);
  return (traits != nullptr && traits->kind() == AccessibleTraits::Button) ||
         accessible_role(accessible_attached(owner)) == QAccessible::EditableText;
}

// The controls a window's keyboard focus arrived at in this turn of the event loop: a screen
// reader reads such a control as the focus arrives, with the name it has by then.
class FocusArrivals : public QObject {
  Q_OBJECT

 public:
  static FocusArrivals* of(QQuickWindow* window) {
    if (auto* made = window->findChild<FocusArrivals*>(QString(), Qt::FindDirectChildrenOnly)) return made;
    return new FocusArrivals(window);
  }
  bool arrived_at(const QQuickItem* item) const { return arrived_.contains(item); }

 private:
  explicit FocusArrivals(QQuickWindow* window) : QObject(window) {
    connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] {
      if (arrived_.isEmpty()) QMetaObject::invokeMethod(this, [this] { arrived_.clear(); }, Qt::QueuedConnection);
      arrived_.append(exposed_owner(window->activeFocusItem()));
    });
  }

  QList<const QQuickItem*> arrived_;
};

// Says what an element that holds the window's keyboard focus shows of itself once it changed:
// its new name (a device button whose device went away), or where only its description changed,
// the new description (a page tab that became the selected one): a screen reader reads neither
// change of the focused element. The window's one rule of what is said once (libs/ui/README.md)
// holds: the change is said as it stands once the turn of the event loop and the messages it
// brought have run their course, and it is dropped only where it tells nothing the user does not
// hear otherwise of the same change:
//   - the element shows again what it showed before (a state passed through on the way);
//   - the focus arrived at it in the same turn (a combo box given the focus back with the value
//     just chosen): the screen reader reads it as the focus arrives;
//   - the window said a message about what the element shows (`AccessibleTraits.told_by`, the
//     subject that messages name: the session's state beside the start button, the wizard's new
//     step beside its primary button) in that time: that message tells the change.
// A message about anything else said meanwhile drops nothing. One per item, whichever interface
// serves it.
class ShownWatch : public QObject {
  Q_OBJECT

 public:
  static void watch(QQuickItem* item) {
    if (item->window() != nullptr) FocusArrivals::of(item->window());
    QObject* attached = accessible_attached(item);
    if (attached == nullptr || item->findChild<ShownWatch*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
    auto* watch = new ShownWatch(item, shown_of(attached));
    // Qt Quick's Accessible object is no public class: its signals are found by name.
    const QMetaMethod noted = watch->metaObject()->method(watch->metaObject()->indexOfSlot("changed()"));
    for (const char* signal : {"nameChanged()", "descriptionChanged()"}) {
      const QMetaMethod changed = attached->metaObject()->method(attached->metaObject()->indexOfSignal(signal));
      if (changed.isValid()) QObject::connect(attached, changed, watch, noted);
    }
  }

  Q_SLOT void changed() {
    auto* item = static_cast<QQuickItem*>(parent());
    Announcer* announcer = Announcer::of(qmlEngine(item));
    if (QQuickWindow* window = item->window(); window != nullptr && FocusArrivals::of(window)->arrived_at(item)) {
      arrived_ = true;
    }
    if (pending_) return;
    pending_ = true;
    // Changed before the focus came to it (the sign-in chip as the dialog closes): it is read
    // with what it shows as the focus arrives.
    held_ = holds_focus(item);
    // The messages about its subject said in this turn so far are about this change too.
    const QString subject = told_by(item);
    told_before_ = announcer != nullptr && !subject.isEmpty() ? announcer->told_before_this_turn(subject) : 0;
    // Twice queued: after what this turn queued (the messages its changes said at its end).
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
  }

 private:
  struct Shown {
    QString name;
    QString description;
  };

  ShownWatch(QQuickItem* item, Shown shown) : QObject(item), shown_(std::move(shown)) {}

  static Shown shown_of(const QObject* attached) {
    if (attached == nullptr) return {};
    return {attached->property("name").toString(), attached->property("description").toString()};
  }
  static QString told_by(const QQuickItem* item) {
    const AccessibleTraits* traits = AccessibleTraits::of(item);
    return traits != nullptr ? traits->told_by() : QString();
  }

  void settle() {
    auto* item = static_cast<QQuickItem*>(parent());
    Announcer* announcer = Announcer::of(qmlEngine(item));
    const Shown before = std::exchange(shown_, shown_of(accessible_attached(item)));
    const QString subject = told_by(item);
    const bool told = !subject.isEmpty() && announcer != nullptr && announcer->told(subject) != told_before_;
    const bool arrived = std::exchange(arrived_, false);
    const bool held = std::exchange(held_, false);
    pending_ = false;
    QQuickWindow* window = item->window();
    const bool renamed = shown_.name != before.name;
    const bool redescribed = shown_.description != before.description && !shown_.description.isEmpty();
    if (announcer == nullptr || (!renamed && !redescribed) || told || arrived || !held || !holds_focus(item) ||
        !item->isVisible() || FocusArrivals::of(window)->arrived_at(item))
      return;
    announcer->say(renamed ? shown_.name : shown_.description);
  }

  static bool holds_focus(const QQuickItem* item) {
    const QQuickWindow* window = item->window();
    return window != nullptr && window->activeFocusItem() != nullptr && exposed_owner(window->activeFocusItem()) == item;
  }

  // What it showed as last settled.
  Shown shown_;
  // A settling is queued; since the change, the focus arrived.
  bool pending_ = false;
  bool arrived_ = false;
  // The item held the focus as the change came.
  bool held_ = false;
  // The announcer's count of messages about the item's subject before the change's turn.
  quint64 told_before_ = 0;
};

class QuickButton : public ItemNode<QuickButton>, public QAccessibleActionInterface {
 public:
  explicit QuickButton(QQuickItem* item) : ItemNode(item) {
    ShownWatch::watch(item);
    // A dimmed or restored button is announced, as the platform announces a focus change; so is
    // one whose action starts or ends running.
    const auto announce_enabled = [item] {
      if (!QAccessible::isActive()) return;
      QAccessible::State changed;
      changed.disabled = true;
      changed.busy = true;
      QAccessibleStateChangeEvent event(item, changed);
      QAccessible::updateAccessibility(&event);
    };
    QObject::connect(item, &QQuickItem::enabledChanged, item, announce_enabled);
    // An element that becomes the current one of a list or group whose keys are elsewhere is
    // announced as the focus moving to it, and so is the current one when the focus comes back
    // to those keys from another control: once each time, however many of these ask for it.
    if (const AccessibleTraits* traits = AccessibleTraits::of(item)) {
      QObject::connect(traits, &AccessibleTraits::busy_changed, item, announce_enabled);
      QObject::connect(traits, &AccessibleTraits::unavailable_changed, item, announce_enabled);
      // Told since it became current or since the focus came back from another control.
      auto told = std::make_shared<bool>(false);
      const auto announce_current = [item, traits, told] {
        if (*told || !QAccessible::isActive() || !item->isVisible() || !item->isEnabled() || !traits->current() ||
            focus_on_other_control(item)) {
          return;
        }
        *told = true;
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
      };
      QObject::connect(traits, &AccessibleTraits::current_changed, item, [told, announce_current] {
        *told = false;
        announce_current();
      });
      // An element made current before its interface existed (a popup's highlighted row, built
      // as the popup opens) is announced once the interface is in place.
      if (traits->current()) QMetaObject::invokeMethod(item, announce_current, Qt::QueuedConnection);
      if (QQuickWindow* window = item->window()) {
        auto elsewhere = std::make_shared<bool>(focus_on_other_control(item));
        QObject::connect(window, &QQuickWindow::activeFocusItemChanged, item,
                         [item, elsewhere, told, announce_current] {
          const bool now = focus_on_other_control(item);
          const bool back = *elsewhere && !now;
          *elsewhere = now;
          if (now) *told = false;
          // After the focus has settled and Qt Quick has told its own focus change (the list's
          // Tab stop hands the focus on to the keys; Qt names the dialog around that stop).
          if (back) QMetaObject::invokeMethod(item, announce_current, Qt::QueuedConnection);
        });
      }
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

  const AccessibleTraits* traits() const { return AccessibleTraits::of(item()); }
  bool is_dialog() const {
    return traits() != nullptr &&
           (traits()->kind() == AccessibleTraits::Dialog || traits()->kind() == AccessibleTraits::AlertDialog);
  }
  bool is_current() const { return traits() != nullptr && traits()->current(); }

  // The markup's role where it is one this interface serves; a button otherwise.
  QAccessible::Role role() const override {
    if (is_dialog()) return traits()->kind() == AccessibleTraits::AlertDialog ? QAccessible::AlertMessage : QAccessible::Dialog;
    const QAccessible::Role declared = static_cast<QAccessible::Role>(accessible_role(accessible_attached(item())));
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

  QAccessible::State state() const override {
    const QObject* attached = accessible_attached(item());
    QAccessible::State state;
    const QQuickWindow* window = item()->window();
    // Under an open modal layer the control is not shown to assistive technology.
    state.invisible = window == nullptr || !window->isVisible() || !item()->isVisible() ||
                      qFuzzyIsNull(item()->opacity()) || covered_by_modal(item());
    // Scrolled out of its list, or outside the window: there, but not to be seen.
    state.offscreen = !state.invisible && clipped_out(item());
    const bool enabled = item()->isEnabled();
    // A control whose action runs, or that cannot act for now, reads unavailable, and keeps the
    // focus it holds.
    state.busy = traits() != nullptr && traits()->busy();
    state.disabled = !enabled || state.busy || (traits() != nullptr && traits()->unavailable());
    if (is_dialog()) {
      state.modal = true;
    } else {
      // A disabled item takes no focus, whatever its markup says.
      state.focusable = enabled && (item()->activeFocusOnTab() ||
                                    (attached != nullptr && attached->property("focusable").toBool()));
    }
    // The control's keyboard element (an unexposed item inside it) holds the focus for it; the
    // current element of a list or group whose keys are elsewhere has it too, unless another
    // control has the focus (Tab moved on from the list): one focused element at a time.
    const QQuickItem* focus = window != nullptr ? window->activeFocusItem() : nullptr;
    if (is_dialog()) {
      // The focus on the dialog's box or on an unexposed item of it that no control owns (its
      // own key scope); not where a group's current element inside speaks for those keys.
      state.focused = focus != nullptr && exposed_owner(focus) == item() && !AccessibleTraits::current_within(focus);
    } else {
      state.focused = (focus != nullptr && exposed_owner(focus) == item()) ||
                      (enabled && is_current() && !focus_on_other_control(item()));
    }
    if (attached != nullptr) {
      state.pressed = attached->property("pressed").toBool();
      state.checkable = attached->property("checkable").toBool();
      state.checked = attached->property("checked").toBool();
      state.selectable = attached->property("selectable").toBool();
      state.selected = attached->property("selected").toBool();
      state.defaultButton = attached->property("defaultButton").toBool();
    }
    if (const AccessibleTraits* declared = traits(); declared != nullptr && declared->expandable()) {
      state.expandable = true;
      state.expanded = declared->expanded();
      state.collapsed = !declared->expanded();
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
        return traits() != nullptr ? traits()->value() : QString();
      default:
        return {};
    }
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QQuickItem* child : listed()) {
      QAccessibleInterface* node = child != nullptr ? QAccessible::queryAccessibleInterface(child) : nullptr;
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
    if (traits() != nullptr && traits()->expand_action()) names.append(showMenuAction());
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

}  // namespace

QAccessibleInterface* make_button_node(QQuickItem* item) { return new QuickButton(item); }

}  // namespace zorvel::ui

#include "button_accessibility.moc"
