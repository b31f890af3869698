#pragma once
// The pieces a screen reader reads a text field by, as it asks for them: a character, a word with
// what follows it up to the next word, a sentence with the spaces after it, a line as the field
// shows it, a paragraph up to and with its line feed. A piece runs from its start to the next
// piece's start, so the pieces of a unit cover the text; the end of the text belongs to the last
// piece (the caret after the last word is in that word), except for characters, where nothing is
// at the end. Offsets outside the text count as its nearest end; every question is answered by
// one pass over the text.

#include <QAccessible>
#include <QList>
#include <QString>

namespace zorvel::ui {

struct TextPiece {
  QString text;
  int start = 0;
  int end = 0;

  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

enum class PieceQuestion { at, before, after };

// The piece of `unit` at, before or after `offset` in `text`. `line_starts`: where the field
// starts the lines it shows besides the first one and those after a line feed (the wrapped lines
// of a text area; none for a one-line field). No boundary is the whole text.
TextPiece text_piece(const QString& text, QAccessible::TextBoundaryType unit, PieceQuestion question, int offset,
                     const QList<int>& line_starts = {});

}  // namespace zorvel::ui
