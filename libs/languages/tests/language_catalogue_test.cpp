/*
 * Checks lookup of a language by code, its display name and word spacing, the parsing, writing and
 * reversing of language pairs, and the row built for the meeting list. Tables of literal cases pin
 * exact results, including input that must be refused, while loops over LANGUAGE_CATALOGUE hold
 * every entry, or every ordered pair of entries, to the same rules. Codes are compared exactly: a
 * change of case or a stray space makes an unknown code.
 */
#include "zorvel/languages/language_catalogue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "print_helpers.hpp"
#include "zorvel/languages/language_pair.hpp"

namespace zorvel::languages {
namespace {

TEST(LanguageCatalogue, CodesAreUniqueAndNamesPresent) {
  std::set<std::string_view> codes;
  for (const LanguageEntry& entry : LANGUAGE_CATALOGUE) {
    EXPECT_TRUE(codes.insert(entry.code).second) << entry.code;
    EXPECT_FALSE(entry.native_name.empty()) << entry.code;
    EXPECT_FALSE(entry.chinese_name.empty()) << entry.code;
    EXPECT_FALSE(entry.english_name.empty()) << entry.code;
    // Compares addresses, so the lookup has to return a pointer into the catalogue itself, not to
    // a copy of the entry.
    EXPECT_EQ(find_language(entry.code), &entry);
  }
  // Order matters as well as content: the first kGeminiLanguageCount entries must end with "zu".
  // Adding an entry ahead of it without raising the constant moves "zu" one place on and fails
  // here.
  EXPECT_EQ(LANGUAGE_CATALOGUE.front().code, "en");
  EXPECT_EQ(LANGUAGE_CATALOGUE[kGeminiLanguageCount - 1].code, "zu");
  EXPECT_EQ(LANGUAGE_CATALOGUE.back().code, "sh-CN");

  const LanguageEntry* yue = find_language("yue");
  const LanguageEntry* yue_cn = find_language("yue-CN");
  ASSERT_TRUE(yue && yue_cn);
  EXPECT_EQ(yue->native_name, yue_cn->native_name);
  EXPECT_EQ(yue->chinese_name, yue_cn->chinese_name);
  EXPECT_EQ(yue->english_name, yue_cn->english_name);
  EXPECT_EQ(find_language("uz")->native_name, "o\u2018zbek");
  EXPECT_EQ(find_language("zh-Hans")->chinese_name, "中文（简体）");
}

TEST(LanguageCatalogue, LookupAndNames) {
  EXPECT_EQ(find_language("EN"), nullptr);
  EXPECT_EQ(find_language(""), nullptr);
  EXPECT_EQ(find_language("en "), nullptr);

  struct Case {
    std::string_view code;
    bool english;
    std::string_view name;
  };
  // An unknown code serves as its own name in both languages, so "xx" gives "xx" and empty gives
  // empty; the result alone does not tell a caller that the code was not found.
  for (const Case& c : std::vector<Case>{
           {"yue-CN", false, "粤语"},
           {"yue-CN", true, "Cantonese"},
           {"xx", true, "xx"},
           {"xx", false, "xx"},
           {"pt", true, "Portuguese"},
           {"pt-BR", true, "Brazilian Portuguese"},
           {"ja", false, "日语"},
           {"ja", true, "Japanese"},  // never the native name
           {"", true, ""},
       }) {
    EXPECT_EQ(language_display_name(c.code, c.english), c.name) << c.code;
  }
}

TEST(LanguageCatalogue, WordSpaces) {
  const std::set<std::string_view> without = {"zh",  "ja",     "th",    "lo",      "km",     "my",
                                              "yue", "yue-CN", "sh-CN", "zh-Hans", "zh-Hant"};
  for (const LanguageEntry& entry : LANGUAGE_CATALOGUE) {
    EXPECT_EQ(language_uses_word_spaces(entry.code), !without.contains(entry.code)) << entry.code;
  }
  // The answer goes by the whole code and defaults to true: "zh-TW" and "ZH" do not inherit the
  // false of "zh".
  EXPECT_TRUE(language_uses_word_spaces("zh-TW"));
  EXPECT_TRUE(language_uses_word_spaces("xx"));
  EXPECT_TRUE(language_uses_word_spaces("ZH"));
}

TEST(LanguagePair, ParseAndWrite) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> written;  // none: does not parse
    LanguagePair::Kind kind = LanguagePair::Kind::Other;
  };
  using K = LanguagePair::Kind;
  // The hyphen form is read for zh and en only, and those two pairs are written back with it even
  // when read from an arrow: "zh->en" becomes "zh-en". Other pairs need the arrow, as "ja-ko"
  // shows.
  const std::vector<Case> cases = {
      {"zh-en", "zh-en", K::ZhEn},
      {"en-zh", "en-zh", K::EnZh},
      {"zh->en", "zh-en", K::ZhEn},
      {"en->zh", "en-zh", K::EnZh},
      {"ja->ko", "ja->ko", K::Other},
      {"zh-Hans->en", "zh-Hans->en", K::Other},
      {"yue-CN->sh-CN", "yue-CN->sh-CN", K::Other},
      {"ja->ja", std::nullopt},
      {"xx->en", std::nullopt},
      {"", std::nullopt},
      {"zh-en ", std::nullopt},
      {"ZH-EN", std::nullopt},
      {"ja-ko", std::nullopt},
      {"ja->ko->en", std::nullopt},
      {"->", std::nullopt},
      {"ja->", std::nullopt},
      {" ja->ko", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LanguagePair> pair = LanguagePair::parse(c.text);
    ASSERT_EQ(pair.has_value(), c.written.has_value()) << c.text;
    if (!pair) continue;
    EXPECT_EQ(pair->kind(), c.kind) << c.text;
    EXPECT_EQ(pair->to_direction(), *c.written) << c.text;
  }
  EXPECT_EQ(LanguagePair::parse("ja->ko")->reversed().to_direction(), "ko->ja");
  EXPECT_EQ(LanguagePair::zh_en().reversed(), LanguagePair::en_zh());
}

// Over every ordered pair of catalogued codes.
TEST(LanguagePair, PropertiesOverTheWholeCatalogue) {
  for (const LanguageEntry& a : LANGUAGE_CATALOGUE) {
    for (const LanguageEntry& b : LANGUAGE_CATALOGUE) {
      const std::optional<LanguagePair> pair = LanguagePair::from_codes(a.code, b.code);
      // Only a code paired with itself is refused. zh with zh-Hans is a valid pair at this level,
      // whatever a provider accepts.
      ASSERT_EQ(pair.has_value(), a.code != b.code) << a.code << " " << b.code;
      if (!pair) continue;
      EXPECT_EQ(pair->source(), a.code);
      EXPECT_EQ(pair->target(), b.code);
      const bool zh_en = a.code == "zh" && b.code == "en";
      const bool en_zh = a.code == "en" && b.code == "zh";
      EXPECT_EQ(pair->kind(), zh_en   ? LanguagePair::Kind::ZhEn
                              : en_zh ? LanguagePair::Kind::EnZh
                                      : LanguagePair::Kind::Other);
      // Both sides are optionals, so text that fails to parse back compares unequal to the pair
      // instead of being dereferenced.
      EXPECT_EQ(LanguagePair::parse(pair->to_direction()), pair);
      const LanguagePair reversed = pair->reversed();
      EXPECT_EQ(reversed, LanguagePair::from_codes(b.code, a.code));
      EXPECT_EQ(reversed.reversed(), *pair);
    }
  }
}

TEST(MeetingLanguageRow, FilledFromTheCatalogue) {
  // The two numbers are passed straight through to source_row and target_row, where -1 means the
  // language is not offered on that side.
  const auto row = meeting_language_row("ja", 3, -1);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(*row, (MeetingLanguageRow{"日语", "ja", "Japanese", "日本語", 3, -1}));
  const auto unknown = meeting_language_row("xx", 0, 0);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "catalogued speech language");
}

}  // namespace
}  // namespace zorvel::languages
