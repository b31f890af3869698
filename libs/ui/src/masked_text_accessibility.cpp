#include "masked_text_accessibility.hpp"

#include "quick_item_accessibility.hpp"
#include "text_pieces.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace zorvel::ui {

namespace {

bool is_masked(QObject* object) {
  return object != nullptr && object->property("masked_text").toBool();
}

// The program's own text inputs declare `masked_text` (true while they mask their text; a text
// area of several lines declares it false). The property exists from the start, while its value
// may arrive only after the first question.
bool declares_masking(QObject* object) {
  return object != nullptr && (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit")) &&
         object->metaObject()->indexOfProperty("masked_text") >= 0;
}

class FieldText : public QAccessibleObject, public QAccessibleTextInterface {
 public:
  explicit FieldText(QQuickItem* item) : QAccessibleObject(item), several_lines_(item->inherits("QQuickTextEdit")) {}

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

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
    state.multiLine = several_lines_;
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
        return displayed();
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

  // The text interface a screen reader reads a field with (its characters, caret and
  // selection): over what the field shows, so a masked field offers only its mask.
  QString text(int start, int end) const override {
    const QString shown = displayed();
    start = std::clamp(start, 0, static_cast<int>(shown.size()));
    end = end < 0 ? static_cast<int>(shown.size()) : std::clamp(end, start, static_cast<int>(shown.size()));
    return shown.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(displayed().size()); }
  int cursorPosition() const override { return object()->property("cursorPosition").toInt(); }
  void setCursorPosition(int position) override {
    object()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
  }
  int selectionCount() const override { return selection_start() != selection_end() ? 1 : 0; }
  void selection(int index, int* start, int* end) const override {
    const bool any = index == 0 && selectionCount() == 1;
    *start = any ? selection_start() : 0;
    *end = any ? selection_end() : 0;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) QMetaObject::invokeMethod(object(), "deselect");
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    QMetaObject::invokeMethod(object(), "select", Q_ARG(int, std::clamp(start, 0, characterCount())),
                              Q_ARG(int, std::clamp(end, 0, characterCount())));
  }
  QRect characterRect(int offset) const override {
    const QRectF box = character_box(offset);
    QQuickWindow* window = item()->window();
    if (window == nullptr) return {};
    const QRectF scene = item()->mapRectToScene(box);
    return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  int offsetAtPoint(const QPoint& point) const override {
    // The character whose box holds the point (the fields are one short line).
    for (int offset = 0; offset < characterCount(); ++offset) {
      const QRect box = characterRect(offset);
      if (point.x() >= box.left() && point.x() < box.left() + std::max(1, characterRect(offset + 1).left() - box.left()) &&
          point.y() >= box.top() && point.y() <= box.bottom()) {
        return offset;
      }
    }
    return -1;
  }
  void scrollToSubstring(int, int) override {}
  // The text is of one style: one run of no attributes over all of it. (A run that ends where
  // it starts makes a screen reader read the text without its last character.)
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }
  // The characters, words, sentences, lines and paragraphs a screen reader reads the field by. A
  // masked field tells no word, sentence or line apart: its mask is one piece.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType unit, int* start, int* end) const override {
    return answer(PieceQuestion::at, offset, unit, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType unit, int* start, int* end) const override {
    return answer(PieceQuestion::before, offset, unit, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType unit, int* start, int* end) const override {
    return answer(PieceQuestion::after, offset, unit, start, end);
  }

 private:
  QString answer(PieceQuestion question, int offset, QAccessible::TextBoundaryType unit, int* start, int* end) const {
    if (unit != QAccessible::CharBoundary && is_masked(object())) unit = QAccessible::NoBoundary;
    const QString shown = displayed();
    TextPiece found = text_piece(shown, unit, question, offset,
                                 unit == QAccessible::LineBoundary ? wrapped_line_starts(shown) : QList<int>{});
    *start = found.start;
    *end = found.end;
    return found.text;
  }
  // Where a text area starts a line it wraps: a character drawn lower than the one before it.
  QList<int> wrapped_line_starts(const QString& shown) const {
    QList<int> starts;
    if (!several_lines_) return starts;
    qreal top = character_box(0).top();
    for (int offset = 1; offset < shown.size(); ++offset) {
      const qreal y = character_box(offset).top();
      if (y > top + 0.5) starts.append(offset);
      top = y;
    }
    return starts;
  }
  QRectF character_box(int offset) const {
    QRectF box;
    QMetaObject::invokeMethod(object(), "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, offset));
    return box;
  }
  // What the field shows: a one-line input's text or its mask, a text area's text.
  QString displayed() const { return object()->property(several_lines_ ? "text" : "displayText").toString(); }
  int selection_start() const { return object()->property("selectionStart").toInt(); }
  int selection_end() const { return object()->property("selectionEnd").toInt(); }

  const bool several_lines_;
};

QAccessibleInterface* masked_text_factory(const QString& key, QObject* object) {
  // Asked once per class of the object's chain, most derived first (a QML text input is a
  // subclass of QQuickTextInput): the first answer is the one that counts.
  (void)key;
  if (!declares_masking(object)) return nullptr;
  auto* item = qobject_cast<QQuickItem*>(object);
  return item != nullptr ? new FieldText(item) : nullptr;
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
