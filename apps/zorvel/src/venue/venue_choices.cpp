/*
 * Turns a stored venue record into what the page and a session start may use, and writes user
 * choices back into it. The language lists expect the effective record; the provider kind then
 * picks a fixed table or, for Doubao, a filter over language pairs. A provider, source or voice
 * choice is made on a copy, which repair_languages adjusts so that its languages still fit before
 * it replaces the record. resolve_venue_languages is the last gate, used both for a start and to
 * test a swap. No state is kept between calls.
 */
#include "venue/venue_choices.hpp"

#include "venue/voice_options.hpp"

#include "zorvel/languages/language_catalogue.hpp"
#include "zorvel/languages/provider_rules.hpp"
#include "zorvel/providers/voice_checks.hpp"

#include <algorithm>
#include <array>

namespace zorvel::app {
namespace {

using Codes = std::span<const std::string_view>;

constexpr std::array<std::string_view, 29> kQwenTargets{"zh", "en", "ar", "de", "fr", "es", "pt", "id", "it", "ko",
                                                        "ru", "th", "vi", "ja", "tr", "hi", "ms", "nl", "ur", "nb",
                                                        "sv", "da", "he", "fi", "pl", "is", "cs", "fil", "fa"};
// Gemini has no plain zh or pt here, only script or regional forms, so a target must pass through
// venue_target_for_provider before it is looked up.
constexpr std::array<std::string_view, 79> kGeminiTargets{
    "en", "zh-Hans", "zh-Hant", "af", "ak", "sq", "am", "ar", "hy", "az", "eu", "be", "bn", "bg", "my", "ca",
    "hr", "cs",      "da",      "nl", "et", "fil", "fi", "fr", "gl", "ka", "de", "el", "gu", "ha", "he", "hi",
    "hu", "is",      "id",      "it", "ja", "jv", "kn", "kk", "km", "rw", "ko", "lo", "lv", "lt", "mk", "ms",
    "ml", "mr",      "mn",      "ne", "no", "nb", "fa", "pl", "pt-BR", "pt-PT", "pa", "ro", "ru", "sr", "sd", "si",
    "sk", "sl",      "es",      "su", "sw", "sv", "ta", "te", "th", "tr", "uk", "ur", "uz", "vi", "zu"};
constexpr std::array<std::string_view, 13> kOpenAiTargets{"en", "zh", "es", "pt", "fr", "ja", "ru",
                                                          "de", "ko", "hi", "id", "vi", "it"};
constexpr std::array<std::string_view, 8> kDoubaoCandidates{"zh", "en", "pt", "es", "ja", "id", "de", "fr"};
// With a fixed voice Doubao can only end up with zh or en as target, although its source list
// below is the longer one.
constexpr std::array<std::string_view, 2> kDoubaoFixedCandidates{"zh", "en"};
constexpr std::array<std::string_view, 8> kDoubaoSources{"zh", "en", "pt", "es", "ja", "id", "de", "fr"};
constexpr std::array<std::string_view, 22> kDoubaoFixedSources{"zh", "en", "de", "fr", "es", "id", "ja", "pt",
                                                               "ko", "tr", "ms", "nl", "ro", "pl", "cs", "ar",
                                                               "th", "vi", "ru", "it", "yue-CN", "sh-CN"};
constexpr std::array<std::string_view, 1> kDetectedSources{kAutoSourceId};

struct LabelRow {
  std::string_view code;
  std::string_view chinese;
  std::string_view english;
};

// Searched from the top, first match wins. Codes left out, such as yue-CN or ro, get their label
// from language_display_name.
constexpr std::array<LabelRow, 32> kLabels{{
    {"zh", "中文", "Chinese"},         {"zh-Hans", "中文", "Chinese"},
    {"zh-Hant", "中文（繁体）", "Chinese (Traditional)"},
    {"auto", "自动识别", "Auto detect"}, {"en", "英语", "English"},
    {"ar", "阿拉伯语", "Arabic"},      {"de", "德语", "German"},
    {"fr", "法语", "French"},          {"es", "西班牙语", "Spanish"},
    {"pt", "葡萄牙语", "Portuguese"},  {"id", "印度尼西亚语", "Indonesian"},
    {"it", "意大利语", "Italian"},     {"ko", "韩语", "Korean"},
    {"ru", "俄语", "Russian"},         {"th", "泰语", "Thai"},
    {"vi", "越南语", "Vietnamese"},    {"hi", "印地语", "Hindi"},
    {"ms", "马来语", "Malay"},         {"nl", "荷兰语", "Dutch"},
    {"ur", "乌尔都语", "Urdu"},        {"nb", "挪威语", "Norwegian"},
    {"sv", "瑞典语", "Swedish"},       {"da", "丹麦语", "Danish"},
    {"he", "希伯来语", "Hebrew"},      {"fi", "芬兰语", "Finnish"},
    {"pl", "波兰语", "Polish"},        {"is", "冰岛语", "Icelandic"},
    {"cs", "捷克语", "Czech"},         {"fa", "波斯语", "Persian"},
    {"fil", "菲律宾语", "Filipino"},   {"ja", "日语", "Japanese"},
    {"tr", "土耳其语", "Turkish"},
}};

std::vector<std::string> to_strings(Codes codes) { return {codes.begin(), codes.end()}; }

bool contains(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool fixed_doubao_voice(const VenueSettings& venue) { return languages::is_fixed_doubao_voice(venue.doubao_voice); }

bool detects_source(std::string_view provider) {
  return provider == "qwen" || provider == "gemini" || provider == "openai";
}

// Guards the fallback in venue_provider_kind, which reads unknown text as Doubao; check the name
// here first when a wrong one must be refused.
bool is_provider_name(std::string_view provider) { return provider == "doubao" || detects_source(provider); }

// The languages after a provider, source or voice choice.
void repair_languages(VenueSettings& stored, bool managed) {
  VenueSettings effective = effective_venue_settings(managed, stored);
  if (!detects_source(effective.provider)) {
    const Codes sources = fixed_doubao_voice(effective) ? Codes(kDoubaoFixedSources) : Codes(kDoubaoSources);
    if (std::find(sources.begin(), sources.end(), effective.source_language) == sources.end()) {
      // Example: source ko is offered with a fixed voice; after a change to a voice that is not
      // fixed it is missing from the eight sources and becomes zh.
      effective.source_language = "zh";
    }
  }
  // The source has to be settled first, because Doubao's targets leave out the source and depend
  // on the pair.
  const std::string target = venue_target_for_provider(effective, effective.target_language);
  const std::vector<std::string> targets = venue_target_languages(effective);
  if (contains(targets, target)) {
    effective.target_language = target;
  } else if (contains(targets, "en")) {
    // Example: a Gemini target zh-Hans is not in Qwen's list, so a change to Qwen ends on en. When
    // Doubao's source is itself en, en is not offered and the first remaining target is taken.
    effective.target_language = "en";
  } else if (!targets.empty()) {
    effective.target_language = targets.front();
  }
  // With no target on offer the old code stays, and resolve_venue_languages refuses the record
  // later.
  stored.target_language = effective.target_language;
  // For services that detect the source the stored code is left as it is, so it is still there
  // when Doubao is chosen again.
  if (effective.provider == "doubao") stored.source_language = effective.source_language;
}

// Sorts a Qwen value into one of three cases: realtime clone, system voice or, failing both, a
// personal clone id. Each case also resets the fields that would otherwise keep an earlier case in
// force.
std::expected<void, std::string> apply_voice(VenueSettings& venue, std::string value, bool managed) {
  // Managed access is judged by Qwen's rule even if the stored provider is another one.
  const bool qwen_rule = managed || venue.provider == "qwen";
  if (qwen_rule) {
    if (value == kQwenRealtimeVoiceId) {
      venue.qwen_realtime_clone = true;
      venue.selected_qwen_clone.clear();
    } else if (providers::is_qwen_system_voice(value)) {
      venue.qwen_realtime_clone = false;
      venue.qwen_voice = std::move(value);
      venue.selected_qwen_clone.clear();
    } else {
      if (managed) return std::unexpected(std::string(kManagedVoiceIdText));
      venue.qwen_realtime_clone = false;
      venue.selected_qwen_clone = std::move(value);
    }
    return {};
  }
  if (venue.provider == "doubao") {
    // An empty value passes and clears the voice; other text must name a fixed voice.
    if (!value.empty() && !languages::is_fixed_doubao_voice(value)) {
      return std::unexpected(std::string(kDoubaoVoiceHiddenText));
    }
    venue.doubao_voice = std::move(value);
    venue.selected_doubao_clone.clear();
    return {};
  }
  return std::unexpected(std::string(kInvalidVenueChoiceText));
}

}  // namespace

VenueSettings effective_venue_settings(bool managed, const VenueSettings& venue) {
  VenueSettings copy = venue;
  if (managed) copy.provider = "qwen";
  return copy;
}

base::ProviderKind venue_provider_kind(const VenueSettings& venue) noexcept {
  if (venue.provider == "qwen") return base::ProviderKind::QwenLiveTranslate;
  if (venue.provider == "gemini") return base::ProviderKind::GeminiLiveTranslate;
  if (venue.provider == "openai") return base::ProviderKind::OpenAiTranslate;
  return base::ProviderKind::DoubaoAst;
}

std::vector<std::string> venue_target_languages(const VenueSettings& venue) {
  switch (venue_provider_kind(venue)) {
    case base::ProviderKind::QwenLiveTranslate: return to_strings(kQwenTargets);
    case base::ProviderKind::GeminiLiveTranslate: return to_strings(kGeminiTargets);
    case base::ProviderKind::OpenAiTranslate: return to_strings(kOpenAiTargets);
    case base::ProviderKind::DoubaoAst: break;
  }
  const bool fixed = fixed_doubao_voice(venue);
  const Codes candidates = fixed ? Codes(kDoubaoFixedCandidates) : Codes(kDoubaoCandidates);
  std::vector<std::string> targets;
  for (std::string_view code : candidates) {
    // Equal languages are left out before the provider's own rule is asked. Since both tests can
    // drop codes, callers must cope with an empty list.
    if (code != venue.source_language &&
        languages::provider_accepts_pair(languages::ProviderKind::Doubao, fixed, venue.source_language, code)) {
      targets.emplace_back(code);
    }
  }
  return targets;
}

std::vector<std::string> venue_source_languages(const VenueSettings& venue) {
  if (venue_provider_kind(venue) != base::ProviderKind::DoubaoAst) return to_strings(kDetectedSources);
  return to_strings(fixed_doubao_voice(venue) ? Codes(kDoubaoFixedSources) : Codes(kDoubaoSources));
}

std::string venue_target_for_provider(const VenueSettings& venue, std::string_view target) {
  if (venue.provider == "gemini") {
    if (target == "zh") return "zh-Hans";
    if (target == "pt") return "pt-BR";
  }
  return std::string(target);
}

std::string venue_language_label(std::string_view code, bool english) {
  for (const LabelRow& row : kLabels) {
    if (row.code == code) return std::string(english ? row.english : row.chinese);
  }
  return languages::language_display_name(code, english);
}

std::expected<VenueLanguages, std::string> resolve_venue_languages(const VenueSettings& venue) {
  // Without this check a misspelt provider would be resolved as Doubao.
  if (!is_provider_name(venue.provider)) return std::unexpected(std::string(kUnknownVenueServiceText));
  VenueLanguages languages;
  languages.kind = venue_provider_kind(venue);
  languages.target = venue_target_for_provider(venue, venue.target_language);
  if (!contains(venue_target_languages(venue), languages.target)) {
    return std::unexpected(std::string(kVenueCombinationText));
  }
  if (languages.kind == base::ProviderKind::DoubaoAst) languages.source = venue.source_language;
  return languages;
}

// The int is cast to an enum with a fixed underlying type, so values such as -1 or 6 are well
// defined and land in the default case.
std::expected<void, std::string> apply_venue_choice(VenueSettings& venue, int kind, std::string value, bool managed) {
  VenueSettings changed = venue;
  switch (static_cast<VenueChoiceKind>(kind)) {
    // Devices and target are written straight to the record with no check or repair; a target that
    // does not fit is caught by resolve_venue_languages.
    case VenueChoiceKind::Input: venue.input = std::move(value); return {};
    case VenueChoiceKind::Speaker: venue.output = std::move(value); return {};
    case VenueChoiceKind::Target: venue.target_language = std::move(value); return {};
    case VenueChoiceKind::Provider:
      // The controller leaves managed mode before it asks for this, since the provider cannot be
      // changed within it.
      if (managed || !is_provider_name(value)) return std::unexpected(std::string(kInvalidVenueChoiceText));
      changed.provider = std::move(value);
      break;
    case VenueChoiceKind::Source: changed.source_language = std::move(value); break;
    case VenueChoiceKind::Voice:
      if (auto applied = apply_voice(changed, std::move(value), managed); !applied) return applied;
      break;
    default: return std::unexpected(std::string(kInvalidVenueChoiceText));
  }
  repair_languages(changed, managed);
  venue = std::move(changed);
  return {};
}

std::optional<std::pair<std::string, std::string>> venue_swap_languages(const VenueSettings& venue, bool managed) {
  const VenueSettings effective = effective_venue_settings(managed, venue);
  // Services that detect the source offer only auto, so an ordinary target code finds no match and
  // the swap is refused. Example with Doubao: zh to en passes here because en is a source; the
  // reversed record is then resolved, and the pair en, zh is returned if the provider accepts it.
  if (!contains(venue_source_languages(effective), effective.target_language)) return std::nullopt;
  VenueSettings swapped = effective;
  std::swap(swapped.source_language, swapped.target_language);
  if (!resolve_venue_languages(swapped)) return std::nullopt;
  return std::pair{effective.target_language, effective.source_language};
}

std::string venue_service_title(bool managed, const VenueSettings& venue) {
  if (managed) return "Zorvel 服务";
  if (venue.provider == "qwen") return "千问 qwen3.8-livetranslate";
  if (venue.provider == "gemini") return "Gemini 3.5 Live Translate";
  if (venue.provider == "openai") return "OpenAI gpt-realtime-translate";
  return "豆包同声传译 2.0";
}

std::optional<audio::DeviceDescriptor> find_venue_device(const audio::DescriptorList& devices,
                                                         const std::optional<std::string>& default_id,
                                                         std::string_view choice) {
  std::string_view wanted;
  if (choice == "default") {
    if (!default_id || devices.empty()) return std::nullopt;
    wanted = *default_id;
  } else if (choice.size() >= 4 && choice.starts_with("uid:")) {
    // Example: uid:abc looks for the id abc. A device that is no longer listed gives none rather
    // than another device.
    wanted = choice.substr(4);
  } else {
    return std::nullopt;
  }
  for (const audio::DeviceDescriptor& device : devices) {
    if (device.id == wanted) return device;
  }
  return std::nullopt;
}

// resolve_session_voice takes its voice from a Settings object, so the venue's choice is laid over
// a copy and the general settings keep their own.
Settings settings_with_venue_voice(const VenueSettings& venue, const Settings& settings) {
  Settings copy = settings;
  copy.qwen_voice = venue.qwen_voice;
  copy.qwen_realtime_clone = venue.qwen_realtime_clone;
  copy.selected_qwen_clone = venue.selected_qwen_clone;
  copy.doubao_voice = venue.doubao_voice;
  copy.selected_doubao_clone = venue.selected_doubao_clone;
  return copy;
}

std::expected<providers::SessionOptions, base::EngineError> venue_session_options(bool managed,
                                                                                 const VenueSettings& venue,
                                                                                 const Settings& settings,
                                                                                 const providers::ProviderKeys& keys) {
  const VenueSettings effective = effective_venue_settings(managed, venue);
  Settings voice = settings_with_venue_voice(effective, settings);
  if (managed) {
    // Personal clones are refused as a choice in managed access, yet the stored record may still
    // name one, so both selections are dropped before the voice is resolved.
    voice.selected_qwen_clone.clear();
    voice.selected_doubao_clone.clear();
  }
  auto options = resolve_session_voice(venue_provider_kind(effective), voice, keys);
  // Takes off a clone the resolver may still have attached; the realtime clone flag stays as
  // chosen.
  if (options && managed) options->qwen_clone.reset();
  return options;
}

}  // namespace zorvel::app
