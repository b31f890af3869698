/*
 * Checks the quoted form of text for logs, with escapes for quotes, backslashes and control
 * characters, and the None or Some form of an optional text.
 */
#include "zorvel/base/quoted_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvel::base {
namespace {

TEST(QuotedText, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", R"q("")q"},
      {"Speakers (USB)", R"q("Speakers (USB)")q"},
      {"扬声器", R"q("扬声器")q"},
      {"say \"hi\"", R"q("say \"hi\"")q"},
      {R"q(C:\Audio)q", R"q("C:\\Audio")q"},
      {"a\nb\rc\td", R"q("a\nb\rc\td")q"},
      {std::string("a\0b", 3), R"q("a\0b")q"},
      {"\x01\x1f\x7f", R"q("\u{1}\u{1f}\u{7f}")q"},
      {"\xc2\x85 next line", R"q("\u{85} next line")q"},  // U+0085, a control character
      {"\xc2\xa0nbsp", "\"\xc2\xa0nbsp\""},               // U+00A0 is printable
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.text), c.quoted) << c.quoted;
}

TEST(QuotedText, OptionalTextShowsNoneOrSome) {
  EXPECT_EQ(optional_text(std::nullopt), "None");
  EXPECT_EQ(optional_text(std::string("lost")), R"q(Some("lost"))q");
}

}  // namespace
}  // namespace zorvel::base
