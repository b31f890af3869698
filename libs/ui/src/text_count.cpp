#include "zorvel/ui/text_count.hpp"

#include <QTextBoundaryFinder>

#include <limits>

namespace zorvel::ui {

qsizetype grapheme_count(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

int TextCount::graphemes(const QString& text) const {
  const qsizetype count = grapheme_count(text);
  return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

}  // namespace zorvel::ui
