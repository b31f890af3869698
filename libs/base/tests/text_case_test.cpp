#include "zorvel/base/text_case.hpp"

#include "zorvel/base/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace zorvel::base {
namespace {

// ICU's full lower-casing of valid UTF-8 text, as a reference.
std::string icu_lowercase(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                           &ucasemap_close);
  std::string out(text.size() * 3 + 1, '\0');
  const std::int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                                   text.data(), static_cast<std::int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(UnicodeLowercase, FullRules) {
  struct Case {
    std::string_view text;
    std::string_view lowered;
  };
  const Case cases[] = {
      {"", ""},
      {"ÄÖÜ ΣΑΣ İ ẞ", "äöü σας i̇ ß"},  // a final sigma; a dotted capital grows by a combining dot
      {"ABC 中文", "abc 中文"},
      {"ＡＢＣ", "ａｂｃ"},  // full-width letters have case
      {"ΚΑΙ", "και"},
      {"かなカナ　３", "かなカナ　３"},
      {"\xff BROKEN \xc3\x84", "\xff broken \xc3\xa4"},  // ill-formed bytes stay, the rest is lower-cased
      {"\xc3 Ä\xed\xa0\x80Σ", "\xc3 ä\xed\xa0\x80σ"},  // a cut sequence, a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_lowercase(c.text), c.lowered) << c.text;
    std::string appended = "Kept ";
    append_unicode_lowercase(appended, c.text);
    EXPECT_EQ(appended, "Kept " + std::string(c.lowered)) << c.text;
  }
}

// Text of ASCII and caseless CJK characters takes a path of its own; it lower-cases as ICU does,
// and so does text where such characters meet others.
TEST(UnicodeLowercase, TheCaselessPathAgreesWithIcu) {
  for (const char* text : {"Hello WORLD", "你好，世界。ＡＢＣ！", "Straße İstanbul", "ΣΊΣΥΦΟΣ", "かなカナ　３", "ＡＢＣ",
                           "mixed 中文 AND English？", "〇〜ー・「」", "\xef\xbc\x81\xef\xbc\xa0\xef\xbc\xa1", "龥鿿",
                           "\xff broken"}) {
    EXPECT_EQ(unicode_lowercase(text), icu_lowercase(text)) << text;
  }
  // Every character the path leaves as it is, ICU leaves as it is too.
  std::string text;
  for (const auto& [first, last] : {std::pair<char32_t, char32_t>{0x3000, 0x9FFF}, {0xFF01, 0xFF20}}) {
    for (char32_t c = first; c <= last; ++c) {
      text.clear();
      append_utf8(text, c);
      ASSERT_EQ(icu_lowercase(text), text) << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(AsciiLowercase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lowercase("HTTPS://Svc.Example:8443/PATH"), "https://svc.example:8443/path");
  EXPECT_EQ(ascii_lowercase("ÄPP İ @[`{"), "Äpp İ @[`{");  // the bytes around A-Z and beyond ASCII stay
  EXPECT_EQ(ascii_lowercase(""), "");
  EXPECT_EQ(ascii_lowercase('Q'), 'q');
  EXPECT_EQ(ascii_lowercase('\xC4'), '\xC4');

  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"LocalHost", "localhost", true}, {"%2E", "%2e", true},   {"", "", true},
      {"localhost", "localhosts", false}, {"Ä", "ä", false}, {"@", "`", false},  // 0x40 and 0x60 differ by case bit only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequal(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace zorvel::base
