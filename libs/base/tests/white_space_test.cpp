#include "zorvel/base/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string_view>

namespace zorvel::base {
namespace {

TEST(WhiteSpace, NamedCodePoints) {
  struct Case {
    char32_t c;
    bool white;
  };
  const Case cases[] = {
      {0x0009, true},      {0x000D, true},      {0x0020, true},       {0x0085, true},  {0x00A0, true},
      {0x1680, true},  {0x2000, true},  {0x200A, true},  {0x2028, true},  {0x202F, true},
      {0x3000, true},  {0x0008, false}, {0x000E, false}, {0x0061, false},      {0x00AD, false},
      {0x180E, false}, {0x200B, false}, {0x2060, false}, {0xFEFF, false}, {0x110020, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
  }
}

// The table matches the property as the system's ICU has it, at every code point.
TEST(WhiteSpace, AgreesWithIcuEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0) << std::hex << static_cast<unsigned>(c);
  }
}

// Each case: UTF-8 text and what is left of it once the white space at both ends is gone. An
// ill-formed sequence is never white space, nor an overlong form of a white-space character.
TEST(WhiteSpace, TrimsBothEndsOnly) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII and Unicode white space", " \t\u3000en\u00a0 ", "en"},
      {"white space inside stays", "zh Hans", "zh Hans"},
      {"white space only", "\u2003 \u3000", ""},
      {"line and paragraph separators", "\u2003a b\u2028", "a b"},
      {"next line, two bytes", "\u0085x\u0085", "x"},
      {"every ASCII kind", "\t\n\v\f\r x\r\n", "x"},
      {"zero width space is not white space", "\u200bkey\u200b", "\u200bkey\u200b"},
      {"a white character after a wide one", "中\u3000", "中"},
      {"a four-byte character at the end", "\U0001F600 ", "\U0001F600"},
      {"a four-byte character alone", "\U0001F600", "\U0001F600"},
      {"overlong spaces stay", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"an overlong next line stays", "\xE0\x82\x85x\xE0\x82\x85", "\xE0\x82\x85x\xE0\x82\x85"},
      {"ill-formed bytes at the ends stay", " \xFF a \xFF ", "\xFF a \xFF"},
      {"a cut ideographic space at the end stays", " x\xE3\x80", "x\xE3\x80"},
      {"a stray continuation before white space", "x\x80\u3000", "x\x80"},
      {"continuation bytes alone", "\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.what;
  }
}

}  // namespace
}  // namespace zorvel::base
