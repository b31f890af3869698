/*
 * Checks the rules that tie providers to languages: which pairs a provider accepts in one
 * direction, which codes the meeting list holds, how a saved pair is repaired, and which pair
 * follows from a user's choice. Tables pin single decisions, while the loops over the catalogue
 * check that the rules agree. The list must hold just the codes that pair both ways, and a
 * repaired pair must use listed codes and be accepted both ways.
 */
#include "zorvel/languages/provider_rules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "print_helpers.hpp"
#include "zorvel/languages/language_catalogue.hpp"

namespace zorvel::languages {
namespace {

// The catalogue-wide tests loop over this array, so a provider kind missing from it would go
// unchecked by them.
constexpr ProviderKind kAllKinds[] = {ProviderKind::Doubao, ProviderKind::Gemini,
                                      ProviderKind::OpenAi, ProviderKind::Qwen};

// Builds the label for failure messages. The array is indexed by the enum's value, so its order
// must follow the enumerators, and a further kind needs a further string or the read runs past the
// end.
std::string name(ProviderKind kind, bool fixed_voice) {
  static const char* const names[] = {"doubao", "gemini", "openai", "qwen"};
  return std::string(names[static_cast<int>(kind)]) + (fixed_voice ? "/fixed" : "");
}

// Gives the form in which Gemini's list holds a code. Other codes come back unchanged, so applying
// it twice is the same as once. The result may view the caller's own characters and must not
// outlive them.
std::string_view gemini_written(std::string_view code) {
  if (code == "zh") return "zh-Hans";
  if (code == "pt") return "pt-BR";
  return code;
}

TEST(ProviderKind, FromIndex) {
  EXPECT_EQ(provider_kind_from_index(0), ProviderKind::Doubao);
  EXPECT_EQ(provider_kind_from_index(3), ProviderKind::Qwen);
  EXPECT_EQ(provider_kind_from_index(4), std::nullopt);
  EXPECT_EQ(provider_kind_from_index(-1), std::nullopt);
}

TEST(ProviderAcceptsPair, Examples) {
  struct Case {
    ProviderKind kind;
    bool fixed_voice;
    std::string_view source, target;
    bool accepted;
  };
  using P = ProviderKind;
  // Acceptance has a direction: Qwen takes uk->fa but not fa->uk, and a fixed Doubao voice takes
  // yue-CN->en but not the reverse. For Gemini, pt->pt-BR is refused because both are read as
  // pt-BR, while pt-PT->pt passes as pt-PT->pt-BR.
  const std::vector<Case> cases = {
      {P::Doubao, true, "yue-CN", "en", true},    {P::Doubao, true, "sh-CN", "zh", true},
      {P::Doubao, true, "en", "yue-CN", false},   {P::Doubao, true, "zh", "ja", false},
      {P::Doubao, true, "ko", "en", true},        {P::Doubao, true, "hi", "en", false},
      {P::Doubao, true, "en", "en", false},       {P::Doubao, false, "ja", "zh", true},
      {P::Doubao, false, "zh", "ja", true},       {P::Doubao, false, "ja", "de", false},
      {P::Doubao, false, "ko", "en", false},      {P::Gemini, false, "zh", "en", true},
      {P::Gemini, true, "zh", "en", true},  // the voice flag is Doubao's only
      {P::Gemini, false, "zh", "zh-Hans", false}, {P::Gemini, false, "pt", "pt-BR", false},
      {P::Gemini, false, "pt-PT", "pt", true},    {P::Gemini, false, "yue", "en", false},
      {P::Qwen, false, "yue", "zh", true},        {P::Qwen, false, "zh", "yue", false},
      {P::Qwen, false, "uk", "fa", true},         {P::Qwen, false, "fa", "uk", false},
      {P::OpenAi, false, "en", "en", false},      {P::OpenAi, false, "en", "ar", false},
      {P::OpenAi, false, "it", "hi", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(provider_accepts_pair(c.kind, c.fixed_voice, c.source, c.target), c.accepted)
        << name(c.kind, c.fixed_voice) << " " << c.source << "->" << c.target;
  }
  for (ProviderKind kind : kAllKinds) {
    for (bool fixed : {false, true}) {
      // An unknown code is refused on either side, for every provider and flag. Wrong case, an
      // empty text and a trailing space all count as unknown.
      for (std::string_view unknown : {"xx", "EN", "", "zh "}) {
        EXPECT_FALSE(provider_accepts_pair(kind, fixed, unknown, "en")) << name(kind, fixed);
        EXPECT_FALSE(provider_accepts_pair(kind, fixed, "zh", unknown)) << name(kind, fixed);
      }
    }
  }
}

TEST(ProviderAcceptsPair, GeminiReadsZhAndPtAsTheirWrittenForms) {
  for (const LanguageEntry& a : LANGUAGE_CATALOGUE) {
    for (const LanguageEntry& b : LANGUAGE_CATALOGUE) {
      for (bool fixed : {false, true}) {
        // The rewriting can turn two different codes into one, such as zh and zh-Hans, so the raw
        // pair must then be refused just as a language paired with itself is.
        EXPECT_EQ(provider_accepts_pair(ProviderKind::Gemini, fixed, a.code, b.code),
                  provider_accepts_pair(ProviderKind::Gemini, fixed, gemini_written(a.code),
                                        gemini_written(b.code)))
            << a.code << "->" << b.code;
      }
    }
  }
}

// Over every service, voice flag and ordered pair of catalogued codes.
TEST(MeetingRules, PropertiesOverEveryServiceAndPair) {
  for (ProviderKind kind : kAllKinds) {
    for (bool fixed : {false, true}) {
      SCOPED_TRACE(name(kind, fixed));
      const auto list = meeting_language_codes(kind, fixed);
      ASSERT_GE(list.size(), 2u);
      // The first two entries are en and the provider's Chinese code, in either order; this picks
      // whichever is not en. The size check above makes both subscripts valid.
      EXPECT_EQ(list[0] == "en" ? list[1] : list[0],
                kind == ProviderKind::Gemini ? "zh-Hans" : "zh");
      EXPECT_TRUE(list[0] == "en" || list[1] == "en");
      const std::set<std::string_view> listed(list.begin(), list.end());
      EXPECT_EQ(listed.size(), list.size()) << "duplicate code";

      // The list is exactly the set of codes that pair both ways with some other code (Gemini's
      // zh and pt under their written forms).
      std::set<std::string_view> pairable;
      for (const LanguageEntry& a : LANGUAGE_CATALOGUE) {
        for (const LanguageEntry& b : LANGUAGE_CATALOGUE) {
          // Inserting only a is enough, because the loops visit both orders and each code of a
          // working pair takes its turn as a.
          if (a.code != b.code && provider_accepts_pair_both_ways(kind, fixed, a.code, b.code)) {
            pairable.insert(kind == ProviderKind::Gemini ? gemini_written(a.code) : a.code);
          }
        }
      }
      // Set equality catches both a listed code that pairs with nothing and a pairable code left
      // off the list.
      EXPECT_EQ(pairable, listed);

      // ASSERT_TRUE returns from the lambda only, so a failure skips the remaining checks for that
      // pair and the loops carry on with the next one. This also requires the lambda to return
      // void.
      auto check_repair = [&](const LanguagePair& pair) {
        const LanguagePair repaired = repair_meeting_pair(kind, fixed, pair);
        ASSERT_TRUE(
            provider_accepts_pair_both_ways(kind, fixed, repaired.source(), repaired.target()))
            << pair.to_direction() << " => " << repaired.to_direction();
        EXPECT_TRUE(listed.contains(repaired.source())) << pair.to_direction();
        EXPECT_TRUE(listed.contains(repaired.target())) << pair.to_direction();
        // A pair that already works is kept (under Gemini's written forms).
        const std::string_view source =
            kind == ProviderKind::Gemini ? gemini_written(pair.source()) : pair.source();
        const std::string_view target =
            kind == ProviderKind::Gemini ? gemini_written(pair.target()) : pair.target();
        // Three outcomes are told apart. A working pair stays as it is. If it does not work but
        // the source is listed, the source stays and only the target may change, as in Doubao's
        // ja->ko to ja->en. With an unlisted source, only the general checks above apply.
        if (provider_accepts_pair_both_ways(kind, fixed, source, target)) {
          EXPECT_EQ(repaired.source(), source) << pair.to_direction();
          EXPECT_EQ(repaired.target(), target) << pair.to_direction();
        } else if (listed.contains(source)) {
          EXPECT_EQ(repaired.source(), source) << pair.to_direction();
        }
        // Repairing must settle in one step: a second repair changes nothing, so it can be applied
        // again without the pair moving on.
        EXPECT_EQ(repair_meeting_pair(kind, fixed, repaired), repaired);
      };
      for (const LanguageEntry& a : LANGUAGE_CATALOGUE) {
        for (const LanguageEntry& b : LANGUAGE_CATALOGUE) {
          if (auto pair = LanguagePair::from_codes(a.code, b.code)) check_repair(*pair);
        }
      }
    }
  }
}

TEST(RepairMeetingPair, Examples) {
  struct Case {
    ProviderKind kind;
    bool fixed_voice;
    std::string_view saved, repaired;
  };
  using P = ProviderKind;
  // For Doubao, ko is not listed, so ko->ja keeps its target and becomes zh->ja. With a fixed
  // voice ja is not listed either, and ko->ja falls to zh-en. Qwen accepts yue only as a source,
  // so en->yue becomes en-zh. Gemini's pt->pt-BR would be one language twice, so the target
  // becomes en.
  const std::vector<Case> cases = {
      {P::Gemini, false, "zh-en", "zh-Hans->en"},  {P::Doubao, false, "zh-Hans->en", "zh-en"},
      {P::OpenAi, false, "ja->ko", "ja->ko"},      {P::Doubao, false, "ja->ko", "ja->en"},
      {P::Doubao, false, "ko->ja", "zh->ja"},      {P::Doubao, true, "ja->zh", "zh-en"},
      {P::Qwen, false, "yue->zh", "zh-en"},        {P::Qwen, false, "en->yue", "en-zh"},
      {P::Gemini, false, "pt->en", "pt-BR->en"},   {P::Gemini, false, "pt->pt-BR", "pt-BR->en"},
      {P::Gemini, false, "en->zh", "en->zh-Hans"}, {P::Doubao, true, "en-zh", "en-zh"},
      {P::Doubao, true, "ko->ja", "zh-en"},
  };
  for (const Case& c : cases) {
    const auto saved = LanguagePair::parse(c.saved);
    ASSERT_TRUE(saved.has_value()) << c.saved;
    // The expected texts follow to_direction, which writes zh and en with a hyphen and other pairs
    // with an arrow, so "zh-Hans->en" and "zh-en" are both right in their rows.
    EXPECT_EQ(repair_meeting_pair(c.kind, c.fixed_voice, *saved).to_direction(), c.repaired)
        << name(c.kind, c.fixed_voice) << " " << c.saved;
  }
}

TEST(MeetingChoice, ServiceAndVoiceFromSettingsTexts) {
  using P = ProviderKind;
  struct Case {
    bool personal_key_mode;
    std::string_view provider;
    ProviderKind kind;
  };
  // Without personal key mode the provider text is ignored and the kind is Qwen. With it, the text
  // must match exactly; anything else, such as "Gemini" or an empty text, falls back to Doubao.
  for (const Case& c : std::vector<Case>{{true, "qwen", P::Qwen},
                                         {true, "gemini", P::Gemini},
                                         {true, "openai", P::OpenAi},
                                         {true, "doubao", P::Doubao},
                                         {true, "Gemini", P::Doubao},
                                         {true, "", P::Doubao},
                                         {false, "doubao", P::Qwen},
                                         {false, "gemini", P::Qwen}}) {
    EXPECT_EQ(meeting_provider_kind(c.personal_key_mode, c.provider), c.kind) << c.provider;
  }
  // Voice names are matched as whole strings, so one trailing space is enough to make a listed
  // voice count as not fixed.
  EXPECT_TRUE(is_fixed_doubao_voice("zh_female_vv_uranus_bigtts"));
  EXPECT_TRUE(is_fixed_doubao_voice("zh_male_jingqiangkanye_emo_mars_bigtts"));
  EXPECT_FALSE(is_fixed_doubao_voice(""));
  EXPECT_FALSE(is_fixed_doubao_voice("zh_female_vv_uranus_bigtts "));
  EXPECT_FALSE(is_fixed_doubao_voice("S_custom123"));
}

TEST(MeetingChoice, PairAfterChoosingALanguage) {
  using P = ProviderKind;
  struct Case {
    ProviderKind kind;
    bool fixed_voice;
    std::string_view current;
    int side;
    std::string_view chosen;
    std::optional<std::string_view> next;
  };
  // Side 0 replaces the source and side 1 the target; another side gives no pair. From zh->ja,
  // choosing en on side 0 gives en->ja, while de gives none, because the other side is never
  // changed to make a choice fit.
  const std::vector<Case> cases = {
      {P::Doubao, false, "zh-en", 0, "en", "en-zh"},  // the other side's language: exchange
      {P::Doubao, false, "zh-en", 1, "zh", "en-zh"},
      {P::Doubao, false, "zh-en", 1, "ja", "zh->ja"},
      {P::Doubao, false, "zh->ja", 0, "de", std::nullopt},  // de and ja cannot pair
      {P::Doubao, false, "zh->ja", 0, "en", "en->ja"},
      {P::Doubao, true, "zh-en", 1, "ja", std::nullopt},
      {P::Gemini, false, "zh-Hans->en", 1, "ko", "zh-Hans->ko"},
      {P::OpenAi, false, "ja->ko", 0, "ja", "ja->ko"},  // its own language: the pair stays
      {P::OpenAi, false, "ja->ko", 2, "en", std::nullopt},
      {P::OpenAi, false, "ja->ko", -1, "en", std::nullopt},
      {P::OpenAi, false, "ja->ko", 0, "xx", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto next = meeting_pair_after_choice(c.kind, c.fixed_voice,
                                                *LanguagePair::parse(c.current), c.side, c.chosen);
    // Stops on a mismatch, so that *c.next below is read only when the row expects a pair.
    ASSERT_EQ(next.has_value(), c.next.has_value())
        << c.current << " " << c.side << " " << c.chosen;
    if (next) {
      EXPECT_EQ(next->to_direction(), *c.next) << c.current;
    }
  }
}

}  // namespace
}  // namespace zorvel::languages
