// Characters as a user sees them: extended grapheme clusters.
#include "zorvel/ui/text_count.hpp"

#include <gtest/gtest.h>

namespace zorvel::ui {
namespace {

// One table of strings goes through both the free function grapheme_count and TextCount's
// graphemes, so the two ways to count must give the same answer.
TEST(TextCountTest, CountsGraphemeClusters) {
  struct Case {
    const char* name;
    QString text;
    qsizetype count;
  };
  // The counts are not QString::size(), which counts UTF-16 units: the ZWJ sequence is 8 units but
  // 1 cluster, and "a\r\nb" is 4 units but 3.
  const Case cases[] = {
      {"empty", QString(), 0},
      {"ASCII", QStringLiteral("sk-1234"), 7},
      {"CJK", QStringLiteral("密钥"), 2},
      {"combining marks", QStringLiteral("e\u0301a\u0308\u0323"), 2},
      {"surrogate pair", QString::fromUtf8("\xF0\x9F\x98\x80"), 1},
      {"ZWJ sequence", QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"), 1},
      {"two flags", QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"), 2},
      {"CR LF", QStringLiteral("a\r\nb"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grapheme_count(c.text), c.count);
    EXPECT_EQ(TextCount().graphemes(c.text), c.count);
  }
}

}  // namespace
}  // namespace zorvel::ui
