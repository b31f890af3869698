#include "masked_text_accessibility.hpp"

#include "quick_item_accessibility.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace zorvel::ui {

namespace {

bool is_masked(QObject* object) {
  return object != nullptr && object->property("masked_text").toBool();
}

// The program's own text inputs declare `masked_text` (true while they mask their text). The
// property exists from the start, while its value may arrive only after the first question.
bool declares_masking(QObject* object) {
  return object != nullptr && object->inherits("QQuickTextInput") &&
         object->metaObject()->indexOfProperty("masked_text") >= 0;
}

class MaskedTextInput : public QAccessibleObject {
 public:
  explicit MaskedTextInput(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

  QAccessibleInterface* parent() const override { return accessible_parent(item()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QAccessible::Role role() const override { return QAccessible::EditableText; }

  QAccessible::State state() const override {
    QAccessible::State state;
    state.editable = !object()->property("readOnly").toBool();
    state.readOnly = !state.editable;
    state.passwordEdit = is_masked(object());
    state.focusable = true;
    state.focused = item()->hasActiveFocus();
    state.invisible = !item()->isVisible();
    state.disabled = !item()->isEnabled();
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name:
        // The label the markup gives through the attached Accessible object.
        if (const QObject* attached = accessible_attached(object())) return attached->property("name").toString();
        return {};
      case QAccessible::Value:
        // What the field shows: the text, or only the mask characters while it masks.
        return object()->property("displayText").toString();
      default:
        return {};
    }
  }

  // An assistive technology's new text, taken as the user's edit.
  void setText(QAccessible::Text kind, const QString& text) override {
    if (kind != QAccessible::Value || object()->property("readOnly").toBool()) return;
    object()->setProperty("text", text);
  }

  QRect rect() const override { return accessible_rect(item()); }
};

QAccessibleInterface* masked_text_factory(const QString& key, QObject* object) {
  // Asked once per class of the object's chain, most derived first (a QML text input is a
  // subclass of QQuickTextInput): the first answer is the one that counts.
  (void)key;
  if (!declares_masking(object)) return nullptr;
  auto* item = qobject_cast<QQuickItem*>(object);
  return item != nullptr ? new MaskedTextInput(item) : nullptr;
}

// Text-change events of a masked input would carry the typed text: they are dropped. Every
// other event goes on to the platform as before.
void forward_unmasked_events(QAccessibleEvent* event) {
  switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::ValueChanged:
      if (is_masked(event->object())) return;
      break;
    default:
      break;
  }
  const QAccessible::UpdateHandler ours = QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(ours);
}

}  // namespace

void install_masked_text_accessibility() {
  // The factory installed last is asked first: it goes (back) to the end of the list, after
  // the one Qt Quick installs with its first window.
  QAccessible::removeFactory(masked_text_factory);
  QAccessible::installFactory(masked_text_factory);
  static bool handling_updates = false;
  if (!handling_updates) {
    handling_updates = true;
    QAccessible::installUpdateHandler(forward_unmasked_events);
  }
}

}  // namespace zorvel::ui
