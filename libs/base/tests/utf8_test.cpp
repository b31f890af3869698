#include "zorvel/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvel::base {
namespace {

constexpr std::string_view kBad = "\xEF\xBF\xBD";  // U+FFFD

// Each case: the bytes, the sequence read at their start, and the text they read as with each
// ill-formed part replaced.
TEST(Utf8, ReadsWellFormedSequencesAndReplacesMaximalSubparts) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t length;
    bool valid;
    std::string lossy;
  };
  const std::string bad(kBad);
  const Case cases[] = {
      {"ascii", "A", 1, true, "A"},
      {"U+0080, lowest two-byte", "\xC2\x80", 2, true, "\xC2\x80"},
      {"U+0800, lowest three-byte", "\xE0\xA0\x80", 3, true, "\xE0\xA0\x80"},
      {"U+D7FF, just below the surrogates", "\xED\x9F\xBF", 3, true, "\xED\x9F\xBF"},
      {"U+10000, lowest four-byte", "\xF0\x90\x80\x80", 4, true, "\xF0\x90\x80\x80"},
      {"U+10FFFF, highest", "\xF4\x8F\xBF\xBF", 4, true, "\xF4\x8F\xBF\xBF"},
      {"overlong two-byte", "\xC0\x80", 1, false, bad + bad},
      {"overlong three-byte", "\xE0\x80\x80", 1, false, bad + bad + bad},
      {"overlong four-byte", "\xF0\x80\x80\x80", 1, false, bad + bad + bad + bad},
      {"surrogate U+D800", "\xED\xA0\x80", 1, false, bad + bad + bad},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1, false, bad + bad + bad + bad},
      {"no lead byte above F4", "\xF5\x80", 1, false, bad + bad},
      {"lone FF", "\xFF" "b", 1, false, bad + "b"},
      {"stray continuation", "\x80", 1, false, bad},
      {"truncated three-byte", "\xE4\xB8", 2, false, bad},
      {"truncated four-byte", "\xF0\x9F\x98", 3, false, bad},
      {"broken by ascii", "\xE4\xB8" "A", 2, false, bad + "A"},
      {"broken third byte", "\xF0\x9F\xC0\x80", 2, false, bad + bad + bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Utf8Sequence sequence = utf8_sequence(c.bytes);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.valid, c.valid);
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.lossy == c.bytes);
  }
}

TEST(Utf8, EmptyTextIsValidAndReadsAsItself) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_EQ(utf8_lossy(""), "");
}

}  // namespace
}  // namespace zorvel::base
