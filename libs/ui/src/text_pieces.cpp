#include "text_pieces.hpp"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace zorvel::ui {

namespace {

char32_t code_point_at(const QString& text, qsizetype at) {
  const QChar first = text.at(at);
  if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
    return QChar::surrogateToUcs4(first, text.at(at + 1));
  }
  return first.unicode();
}

// Where the pieces of `unit` start, then the end of the text: 0 = s0 < s1 < ... < sn = length
// (just 0 for an empty text). The finder is walked forward once: each step moves on, and past
// the end it answers -1.
QList<int> piece_starts(const QString& text, QAccessible::TextBoundaryType unit, const QList<int>& line_starts) {
  const int length = static_cast<int>(text.size());
  QList<int> starts{0};
  if (length == 0) return starts;
  std::optional<QTextBoundaryFinder::BoundaryType> kind;
  switch (unit) {
    case QAccessible::CharBoundary:
      kind = QTextBoundaryFinder::Grapheme;
      break;
    case QAccessible::WordBoundary:
      kind = QTextBoundaryFinder::Word;
      break;
    case QAccessible::SentenceBoundary:
      kind = QTextBoundaryFinder::Sentence;
      break;
    case QAccessible::LineBoundary:
      starts.append(line_starts);
      [[fallthrough]];
    case QAccessible::ParagraphBoundary:
      // A paragraph (and a line) starts after each line feed.
      for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0 && at + 1 < length;
           at = text.indexOf(QLatin1Char('\n'), at + 1)) {
        starts.append(static_cast<int>(at + 1));
      }
      break;
    case QAccessible::NoBoundary:  // the whole text
      break;
  }
  if (kind) {
    QTextBoundaryFinder finder(*kind, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < length; at = finder.toNextBoundary()) {
      // A word starts where a letter or a digit follows a break (each ideograph is a word of its
      // own); spaces and punctuation go with the word before them.
      if (*kind == QTextBoundaryFinder::Word && !QChar::isLetterOrNumber(code_point_at(text, at))) continue;
      starts.append(static_cast<int>(at));
    }
  }
  starts.append(length);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Line starts given outside the text are none of its lines.
  starts.erase(std::remove_if(starts.begin(), starts.end(), [length](int at) { return at < 0 || at > length; }),
               starts.end());
  return starts;
}

TextPiece piece(const QString& text, const QList<int>& starts, qsizetype index) {
  const int start = starts[index];
  const int end = starts[index + 1];
  return {text.mid(start, end - start), start, end};
}

}  // namespace

TextPiece text_piece(const QString& text, QAccessible::TextBoundaryType unit, PieceQuestion question, int offset,
                     const QList<int>& line_starts) {
  const int length = static_cast<int>(text.size());
  offset = std::clamp(offset, 0, length);
  const QList<int> starts = piece_starts(text, unit, line_starts);
  const qsizetype pieces = starts.size() - 1;  // 0 for an empty text
  // The piece holding the offset: the last one whose start is not after it. At the end of the
  // text, the last piece; for characters, the place after the last one.
  qsizetype index = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
  if (offset == length && (unit != QAccessible::CharBoundary || length == 0)) index = std::max<qsizetype>(0, pieces - 1);
  switch (question) {
    case PieceQuestion::at:
      if (index >= pieces) return {{}, length, length};
      return piece(text, starts, index);
    case PieceQuestion::before:
      if (index <= 0 || pieces == 0) return {{}, 0, 0};
      return piece(text, starts, index - 1);
    case PieceQuestion::after:
      if (index + 1 >= pieces) return {{}, length, length};
      return piece(text, starts, index + 1);
  }
  return {{}, offset, offset};
}

}  // namespace zorvel::ui
