// What a screen reader reads of a text field through its text interface: the character, word,
// sentence, line and paragraph at, before and after every offset, and the one run of attributes
// over the text, for plain, empty and masked fields and text areas of the program's InputField.
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

namespace zorvel::ui {
namespace {

using namespace std::chrono_literals;

// A question to the interface runs on the interface thread, as the platform's bridge asks it: one
// that never comes back (a boundary search that spins) leaves no test check to run. The watchdog
// ends the run then, as a failure naming the question.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  template <typename Question>
  auto ask(const std::string& what, Question&& question) {
    {
      std::lock_guard lock(mutex_);
      asking_ = what;
      ++generation_;
    }
    changed_.notify_all();
    auto answer = question();
    {
      std::lock_guard lock(mutex_);
      asking_.clear();
      ++generation_;
    }
    changed_.notify_all();
    return answer;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (asking_.empty()) {
        changed_.wait(lock, [this] { return stopping_ || !asking_.empty(); });
        continue;
      }
      const unsigned long long asked = generation_;
      if (!changed_.wait_for(lock, limit_, [&] { return stopping_ || generation_ != asked; })) {
        std::fprintf(stderr, "FAILED: %s did not answer within %lld s (the interface thread never came back)\n",
                     asking_.c_str(), static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string asking_;
  unsigned long long generation_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

const char* unit_name(QAccessible::TextBoundaryType unit) {
  switch (unit) {
    case QAccessible::CharBoundary:
      return "character";
    case QAccessible::WordBoundary:
      return "word";
    case QAccessible::SentenceBoundary:
      return "sentence";
    case QAccessible::ParagraphBoundary:
      return "paragraph";
    case QAccessible::LineBoundary:
      return "line";
    case QAccessible::NoBoundary:
      return "no boundary";
  }
  return "?";
}

enum class Question { at, before, after };

const char* question_name(Question question) {
  switch (question) {
    case Question::at:
      return "at";
    case Question::before:
      return "before";
    case Question::after:
      return "after";
  }
  return "?";
}

struct Piece {
  QString text;
  int start = -1;
  int end = -1;
  friend bool operator==(const Piece&, const Piece&) = default;
};

void PrintTo(const Piece& piece, std::ostream* out) {
  *out << '"' << piece.text.toStdString() << "\" " << piece.start << '-' << piece.end;
}

// The field's text cut into the pieces of one unit, in order; a piece runs to the next one's
// start. What each question answers follows from them: the piece holding the offset (at the
// end of the text the last piece, but no character), the one before it, the one after it; an
// empty piece at the start or the end where there is none.
Piece expected_answer(const QStringList& pieces, bool characters, Question question, int offset) {
  int length = 0;
  for (const QString& piece : pieces) length += static_cast<int>(piece.size());
  offset = std::clamp(offset, 0, length);
  int holding = static_cast<int>(pieces.size());
  for (int i = 0, start = 0; i < pieces.size(); start += static_cast<int>(pieces[i].size()), ++i) {
    if (offset >= start && offset < start + pieces[i].size()) holding = i;
  }
  if (offset == length && !characters && !pieces.isEmpty()) holding = static_cast<int>(pieces.size()) - 1;
  const int wanted = question == Question::at ? holding : question == Question::before ? holding - 1 : holding + 1;
  if (wanted < 0 || pieces.isEmpty()) return {{}, 0, 0};
  if (wanted >= pieces.size()) return {{}, length, length};
  int start = 0;
  for (int i = 0; i < wanted; ++i) start += static_cast<int>(pieces[i].size());
  return {pieces[wanted], start, start + static_cast<int>(pieces[wanted].size())};
}

struct FieldCase {
  const char* name;
  QString text;
  bool password;
  // What the field shows cut into characters, words and sentences.
  QStringList characters;
  QStringList words;
  QStringList sentences;
  // A text area of several lines, and its lines (here its paragraphs too). None: the whole text
  // is the one line and paragraph, as no boundary is.
  bool several_lines = false;
  QStringList lines = {};
};

const QString mask = QStringLiteral("\u25CF");

const FieldCase field_cases[] = {
    // History's search field as the user typed it, the caret at 5.
    {"a word", QStringLiteral("hello"), false, {"h", "e", "l", "l", "o"}, {"hello"}, {"hello"}},
    // The country code of the sign-in dialog: a field that starts with no word.
    {"a code", QStringLiteral("+86"), false, {"+", "8", "6"}, {"+", "86"}, {"+86"}},
    {"a phone number", QStringLiteral("13800000000"), false,
     {"1", "3", "8", "0", "0", "0", "0", "0", "0", "0", "0"}, {"13800000000"}, {"13800000000"}},
    {"words with spaces and a stop", QStringLiteral("Hi. You there  "), false,
     {"H", "i", ".", " ", "Y", "o", "u", " ", "t", "h", "e", "r", "e", " ", " "},
     {"Hi. ", "You ", "there  "}, {"Hi. ", "You there  "}},
    {"Chinese", QStringLiteral("你好，世界"), false, {"你", "好", "，", "世", "界"},
     {"你", "好，", "世", "界"}, {"你好，世界"}},
    // One character of two code units: a letter and its combining accent.
    {"a combining accent", QStringLiteral("cafe\u0301 noir"), false,
     {"c", "a", "f", "e\u0301", " ", "n", "o", "i", "r"}, {"cafe\u0301 ", "noir"}, {"cafe\u0301 noir"}},
    {"an empty field", QString(), false, {}, {}, {}},
    {"a masked field", QStringLiteral("pass word. Two"), true,
     QStringList(14, mask), {mask.repeated(14)}, {mask.repeated(14)}},
    {"an empty masked field", QString(), true, {}, {}, {}},
    {"a text area of two paragraphs", QStringLiteral("hello\nworld"), false,
     {"h", "e", "l", "l", "o", "\n", "w", "o", "r", "l", "d"}, {"hello\n", "world"}, {"hello\n", "world"}, true,
     {"hello\n", "world"}},
    {"an empty text area", QString(), false, {}, {}, {}, true, {}},
};

class TextAccessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    facade->attach_to(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import Zorvel.Ui
      Window {
        width: 400; height: 100
        InputField { objectName: "field"; width: 300; accessible_label: "搜索" }
      })",
                      QUrl());
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    field = window->findChild<QQuickItem*>(QStringLiteral("field"));
    ASSERT_NE(field, nullptr);
    for (QQuickItem* area : field->findChildren<QQuickItem*>(QStringLiteral("InputFieldText"))) {
      (area->inherits("QQuickTextEdit") ? text_area : one_line) = area;
    }
    ASSERT_NE(one_line, nullptr);
    ASSERT_NE(text_area, nullptr);
  }

  QQuickItem* editor() const { return field->property("multiline").toBool() ? text_area : one_line; }

  QAccessibleTextInterface* text_of_field() {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(editor());
    return node != nullptr ? node->textInterface() : nullptr;
  }

  void show(const FieldCase& c) {
    field->setProperty("multiline", c.several_lines);
    field->setProperty("password", c.password);
    field->setProperty("text", c.text);
    editor()->setProperty("cursorPosition", static_cast<int>(c.text.size()));
  }

  std::shared_ptr<MainWindow> facade = MainWindow::make();
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* field = nullptr;
  QQuickItem* one_line = nullptr;
  QQuickItem* text_area = nullptr;
  Watchdog watchdog{5s};
};

TEST_F(TextAccessibility, EveryPieceAtBeforeAndAfterEveryOffsetAnswersAtOnceAndRightly) {
  const QAccessible::TextBoundaryType units[] = {QAccessible::CharBoundary,      QAccessible::WordBoundary,
                                                 QAccessible::SentenceBoundary,  QAccessible::ParagraphBoundary,
                                                 QAccessible::LineBoundary,      QAccessible::NoBoundary};
  for (const FieldCase& c : field_cases) {
    SCOPED_TRACE(c.name);
    show(c);
    QAccessibleTextInterface* text = text_of_field();
    ASSERT_NE(text, nullptr);
    const QString shown = c.characters.join(QString());
    ASSERT_EQ(text->text(0, text->characterCount()), shown) << "what the field shows";
    ASSERT_EQ(c.words.join(QString()), shown) << "the case's words cover the text";
    ASSERT_EQ(c.sentences.join(QString()), shown) << "the case's sentences cover the text";
    const int length = static_cast<int>(shown.size());
    for (const QAccessible::TextBoundaryType unit : units) {
      const bool lines = unit == QAccessible::LineBoundary || unit == QAccessible::ParagraphBoundary;
      const QStringList pieces = unit == QAccessible::CharBoundary       ? c.characters
                                 : unit == QAccessible::WordBoundary     ? c.words
                                 : unit == QAccessible::SentenceBoundary ? c.sentences
                                 : lines && c.several_lines              ? c.lines
                                 : shown.isEmpty()                       ? QStringList{}
                                                                         : QStringList{shown};
      // Every offset of the text, its end, and offsets outside it (taken as its nearest end).
      for (int offset = -3; offset <= length + 4; offset = offset == -3 ? 0 : offset == length ? length + 4 : offset + 1) {
        for (const Question question : {Question::at, Question::before, Question::after}) {
          const std::string what = std::string(c.name) + ": the " + unit_name(unit) + " " + question_name(question) +
                                   " offset " + std::to_string(offset);
          const Piece answer = watchdog.ask(what, [&] {
            Piece got;
            switch (question) {
              case Question::at:
                got.text = text->textAtOffset(offset, unit, &got.start, &got.end);
                break;
              case Question::before:
                got.text = text->textBeforeOffset(offset, unit, &got.start, &got.end);
                break;
              case Question::after:
                got.text = text->textAfterOffset(offset, unit, &got.start, &got.end);
                break;
            }
            return got;
          });
          EXPECT_EQ(answer, expected_answer(pieces, unit == QAccessible::CharBoundary, question, offset)) << what;
        }
      }
    }
  }
}

// A text area tells the lines it wraps apart, each from where it is drawn: every line but the
// last ends at a space the text wraps at, and the lines cover the text.
TEST_F(TextAccessibility, ATextAreaReadsTheLinesItWraps) {
  const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
  field->setProperty("width", 120);
  show({"wrapped", text, false, {}, {}, {}, true, {}});
  QAccessibleTextInterface* area = text_of_field();
  ASSERT_NE(area, nullptr);
  QStringList lines;
  Piece line;
  line.text = watchdog.ask("the first line", [&] { return area->textAtOffset(0, QAccessible::LineBoundary, &line.start, &line.end); });
  // Each line after the one before, up to the end of the text (at most one a character).
  while (!line.text.isEmpty() && lines.size() <= text.size()) {
    lines.append(line.text);
    const int after = line.start;
    line.text = watchdog.ask("the line after " + std::to_string(after), [&] {
      return area->textAfterOffset(after, QAccessible::LineBoundary, &line.start, &line.end);
    });
  }
  EXPECT_GT(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines.join(QString()), text);
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].endsWith(QLatin1Char(' '))) << lines.join(QLatin1Char('|')).toStdString();
  }
  Piece paragraph;
  paragraph.text = area->textAtOffset(20, QAccessible::ParagraphBoundary, &paragraph.start, &paragraph.end);
  EXPECT_EQ(paragraph, (Piece{text, 0, static_cast<int>(text.size())})) << "the wrapped text is one paragraph";
}

// A screen reader reads a field's text run by run of its attributes, up to where each run ends:
// every offset is in the one run over the whole text.
TEST_F(TextAccessibility, TheWholeTextIsOneRunOfAttributes) {
  for (const FieldCase& c : field_cases) {
    SCOPED_TRACE(c.name);
    show(c);
    QAccessibleTextInterface* text = text_of_field();
    ASSERT_NE(text, nullptr);
    const int length = text->characterCount();
    for (int offset = 0; offset <= length; ++offset) {
      int start = -1;
      int end = -1;
      const QString attributes = text->attributes(offset, &start, &end);
      EXPECT_EQ(attributes, QString()) << "offset " << offset;
      EXPECT_EQ(start, 0) << "offset " << offset;
      EXPECT_EQ(end, length) << "offset " << offset;
    }
  }
}

}  // namespace
}  // namespace zorvel::ui
