#include "venue/venue_choices.hpp"

#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

constexpr const char* kVv = "zh_female_vv_uranus_bigtts";

std::vector<std::string> codes(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(VenueChoices, OfferedLanguagesByProviderAndVoice) {
  struct Case {
    const char* name;
    std::string provider;
    std::string source;
    std::string doubao_voice;
    bool managed;
    std::size_t sources;
    std::vector<std::string> targets;  // empty: only the count below is checked
    std::size_t target_count;
  };
  const Case cases[] = {
      {"fresh record", "doubao", "zh", "", false, 8, codes({"en", "pt", "es", "ja", "id", "de", "fr"}), 7},
      {"fixed voice, source zh", "doubao", "zh", kVv, false, 22, codes({"en"}), 1},
      {"fixed voice, source yue-CN", "doubao", "yue-CN", kVv, false, 22, codes({"zh", "en"}), 2},
      {"source fr without a fixed voice", "doubao", "fr", "", false, 8, codes({"zh", "en"}), 2},
      {"unknown provider behaves as doubao", "deepl", "zh", "", false, 8, {}, 7},
      {"qwen", "qwen", "zh", "", false, 1, {}, 29},
      {"gemini", "gemini", "zh", "", false, 1, {}, 79},
      {"openai", "openai", "zh", "", false, 1, {}, 13},
      {"managed shows qwen whatever is stored", "doubao", "zh", kVv, true, 1, {}, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VenueSettings venue;
    venue.provider = c.provider;
    venue.source_language = c.source;
    venue.doubao_voice = c.doubao_voice;
    const VenueSettings effective = effective_venue_settings(c.managed, venue);
    EXPECT_EQ(venue_source_languages(effective).size(), c.sources);
    const auto targets = venue_target_languages(effective);
    EXPECT_EQ(targets.size(), c.target_count);
    if (!c.targets.empty()) {
      EXPECT_EQ(targets, c.targets);
    }
  }
  EXPECT_EQ(venue_source_languages(VenueSettings{.provider = "qwen"}), codes({"auto"}));
}

TEST(VenueChoices, ApplyingAChoiceAndItsRepair) {
  struct Step {
    int kind;
    std::string value;
  };
  struct Case {
    const char* name;
    VenueSettings start;
    bool managed;
    std::vector<Step> steps;
    std::optional<std::string> error;  // of the last step
    std::string provider, source, target;
  };
  VenueSettings qwen_ro;
  qwen_ro.provider = "qwen";
  qwen_ro.target_language = "ro";
  VenueSettings stored_zh;
  stored_zh.target_language = "zh";
  stored_zh.source_language = "en";
  const Case cases[] = {
      {"gemini stores zh-Hans", stored_zh, false, {{2, "gemini"}}, {}, "gemini", "en", "zh-Hans"},
      {"qwen falls back to en", qwen_ro, false, {{2, "openai"}, {2, "qwen"}}, {}, "qwen", "zh", "en"},
      {"target chosen directly is not repaired", {}, false, {{4, "ko"}}, {}, "doubao", "zh", "ko"},
      {"fixed voice keeps only en", {}, false, {{5, kVv}}, {}, "doubao", "zh", "en"},
      {"fixed voice keeps source ko, empty voice resets it", {}, false, {{5, kVv}, {3, "ko"}, {5, ""}}, {},
       "doubao", "zh", "en"},
      {"fixed voice with source ko", {}, false, {{5, kVv}, {3, "ko"}}, {}, "doubao", "ko", "en"},
      {"doubao hidden voice", {}, false, {{5, "S_saved"}}, std::string(kDoubaoVoiceHiddenText), "doubao", "zh", "en"},
      {"unknown provider name", {}, false, {{2, "deepl"}}, std::string(kInvalidVenueChoiceText), "doubao", "zh", "en"},
      {"provider refused in managed mode", {}, true, {{2, "gemini"}}, std::string(kInvalidVenueChoiceText), "doubao",
       "zh", "en"},
      {"managed real-time clone", {}, true, {{5, "@realtime"}}, {}, "doubao", "zh", "en"},
      {"managed saved clone refused", {}, true, {{5, "voice-1"}}, std::string(kManagedVoiceIdText), "doubao", "zh",
       "en"},
      {"voice of openai refused", {.provider = "openai"}, false, {{5, "Tina"}}, std::string(kInvalidVenueChoiceText),
       "openai", "zh", "en"},
      {"unknown kind", {}, false, {{9, "x"}}, std::string(kInvalidVenueChoiceText), "doubao", "zh", "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VenueSettings venue = c.start;
    std::expected<void, std::string> last;
    VenueSettings before_last;
    for (const Step& step : c.steps) {
      before_last = venue;
      last = apply_venue_choice(venue, step.kind, step.value, c.managed);
    }
    if (c.error) {
      ASSERT_FALSE(last.has_value());
      EXPECT_EQ(last.error(), *c.error);
      EXPECT_EQ(venue, before_last);
    } else {
      EXPECT_TRUE(last.has_value()) << last.error();
    }
    EXPECT_EQ(venue.provider, c.provider);
    EXPECT_EQ(venue.source_language, c.source);
    EXPECT_EQ(venue.target_language, c.target);
  }

  VenueSettings qwen;
  qwen.provider = "qwen";
  ASSERT_TRUE(apply_venue_choice(qwen, 5, "Ethan", false));
  EXPECT_FALSE(qwen.qwen_realtime_clone);
  EXPECT_EQ(qwen.qwen_voice, "Ethan");
  ASSERT_TRUE(apply_venue_choice(qwen, 5, "voice-1", false));
  EXPECT_EQ(qwen.selected_qwen_clone, "voice-1");
  ASSERT_TRUE(apply_venue_choice(qwen, 5, "@realtime", false));
  EXPECT_TRUE(qwen.qwen_realtime_clone);
  EXPECT_EQ(qwen.selected_qwen_clone, "");
  EXPECT_EQ(qwen.qwen_voice, "Ethan");
}

TEST(VenueChoices, ResolutionSwapAndTitles) {
  struct Case {
    const char* name;
    VenueSettings venue;
    bool managed;
    std::expected<VenueLanguages, std::string> languages;
    std::optional<std::pair<std::string, std::string>> swap;
    std::string title;
  };
  const VenueLanguages doubao{"en", std::string("zh"), 0, base::ProviderKind::DoubaoAst};
  const Case cases[] = {
      {"fresh record", {}, false, doubao, std::pair<std::string, std::string>{"en", "zh"}, "豆包同声传译 2.0"},
      {"managed qwen, no source, no swap", {}, true,
       VenueLanguages{"en", std::nullopt, 0, base::ProviderKind::QwenLiveTranslate}, std::nullopt, "Zorvel 服务"},
      {"gemini maps pt", {.provider = "gemini", .target_language = "pt"}, false,
       VenueLanguages{"pt-BR", std::nullopt, 0, base::ProviderKind::GeminiLiveTranslate}, std::nullopt,
       "Gemini 3.5 Live Translate"},
      {"unsupported target", {.target_language = "ko"}, false, std::unexpected(std::string(kVenueCombinationText)),
       std::nullopt, "豆包同声传译 2.0"},
      {"unknown provider", {.provider = "deepl"}, false, std::unexpected(std::string(kUnknownVenueServiceText)),
       std::nullopt, "豆包同声传译 2.0"},
      {"swap refused when the swapped pair cannot resolve",
       {.source_language = "fr", .target_language = "ja"}, false,
       std::unexpected(std::string(kVenueCombinationText)), std::nullopt, "豆包同声传译 2.0"},
      {"openai", {.provider = "openai"}, false,
       VenueLanguages{"en", std::nullopt, 0, base::ProviderKind::OpenAiTranslate}, std::nullopt,
       "OpenAI gpt-realtime-translate"},
      {"qwen", {.provider = "qwen"}, false,
       VenueLanguages{"en", std::nullopt, 0, base::ProviderKind::QwenLiveTranslate}, std::nullopt,
       "千问 qwen3.8-livetranslate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_venue_languages(effective_venue_settings(c.managed, c.venue)), c.languages);
    EXPECT_EQ(venue_swap_languages(c.venue, c.managed), c.swap);
    EXPECT_EQ(venue_service_title(c.managed, c.venue), c.title);
  }
}

TEST(VenueChoices, DeviceLookup) {
  const audio::DescriptorList devices{{"mic-1", "Desk mic", "mic-1", 48000}, {"mic-2", "Room mic", "mic-2", 48000}};
  struct Case {
    const char* name;
    audio::DescriptorList list;
    std::optional<std::string> default_id;
    std::string choice;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"default", devices, "mic-2", "default", "mic-2"},
      {"default unknown", devices, std::nullopt, "default", std::nullopt},
      {"default with an empty list", {}, "mic-2", "default", std::nullopt},
      {"uid", devices, std::nullopt, "uid:mic-1", "mic-1"},
      {"uid alone", devices, "mic-1", "uid:", std::nullopt},
      {"uid of a missing device", devices, "mic-1", "uid:gone", std::nullopt},
      {"a label is no choice", devices, "mic-1", "Desk mic", std::nullopt},
      {"ids compare exactly", devices, std::nullopt, "uid:MIC-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = find_venue_device(c.list, c.default_id, c.choice);
    EXPECT_EQ(device.has_value(), c.found.has_value());
    if (device && c.found) {
      EXPECT_EQ(device->id, *c.found);
    }
  }
}

TEST(VenueChoices, SessionOptionsUseTheVenueVoiceAndDropSavedClonesWhenManaged) {
  Settings settings;
  settings.qwen_voice = "Harvey";  // the meeting voice stays out of it
  settings.qwen_realtime_clone = false;
  VenueSettings venue;
  venue.provider = "qwen";
  venue.qwen_voice = "Serena";
  venue.qwen_realtime_clone = false;
  venue.selected_qwen_clone = "voice-gone";
  auto personal = venue_session_options(false, venue, settings, {});
  ASSERT_FALSE(personal.has_value());
  EXPECT_EQ(personal.error().text(), "saved qwen clone is missing; choose a voice in audio settings");
  auto managed = venue_session_options(true, venue, settings, {});
  ASSERT_TRUE(managed.has_value());
  EXPECT_EQ(managed->qwen_voice, "Serena");
  EXPECT_FALSE(managed->qwen_clone.has_value());
  EXPECT_EQ(settings_with_venue_voice(venue, settings).qwen_voice, "Serena");
}

TEST(VenueChoices, LanguageLabels) {
  EXPECT_EQ(venue_language_label("zh-Hans", false), "中文");
  EXPECT_EQ(venue_language_label("auto", true), "Auto detect");
  EXPECT_EQ(venue_language_label("fil", false), "菲律宾语");
  EXPECT_FALSE(venue_language_label("ro", false).empty());
  EXPECT_NE(venue_language_label("ro", false), "ro");
}

}  // namespace
}  // namespace zorvel::app
