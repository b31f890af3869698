/*
 * Decides which language pairs each translation provider accepts and keeps a meeting's pair within
 * those rules. The one-way check on the code tables is the base; the two-way check calls it in
 * both directions, and the repair of a stored pair and the handling of a user's choice both rely
 * on the two-way check. A meeting needs both directions, so its code lists can be shorter than the
 * list of accepted sources. The lists have static storage, so the returned spans stay valid.
 */
#include "zorvel/languages/provider_rules.hpp"

#include <algorithm>
#include <array>

#include "zorvel/languages/language_catalogue.hpp"

namespace zorvel::languages {
namespace {

using namespace std::string_view_literals;

constexpr std::array kDoubaoFixedVoiceSources = {
    "zh"sv, "en"sv, "de"sv, "fr"sv, "es"sv, "id"sv, "ja"sv, "pt"sv, "ko"sv, "tr"sv,    "ms"sv,
    "nl"sv, "ro"sv, "pl"sv, "cs"sv, "ar"sv, "th"sv, "vi"sv, "ru"sv, "it"sv, "sh-CN"sv, "yue-CN"sv};
static_assert(kDoubaoFixedVoiceSources.size() == 22);

constexpr std::array kDoubaoFixedVoiceMeeting = {"zh"sv, "en"sv};

// The order is also the row order of the meeting picker, which numbers its rows by position in
// these lists.
constexpr std::array kDoubaoFreeVoiceLanguages = {"zh"sv, "en"sv, "pt"sv, "es"sv,
                                                  "ja"sv, "id"sv, "de"sv, "fr"sv};

constexpr std::array kOpenAiLanguages = {"en"sv, "zh"sv, "es"sv, "pt"sv, "fr"sv, "ja"sv, "ru"sv,
                                         "de"sv, "ko"sv, "hi"sv, "id"sv, "vi"sv, "it"sv};
static_assert(kOpenAiLanguages.size() == 13);

// The first kQwenTargetCount sources are also the targets.
constexpr std::array kQwenSources = {
    "zh"sv, "en"sv, "ar"sv,  "de"sv, "fr"sv, "es"sv, "pt"sv, "id"sv,  "it"sv,  "ko"sv,
    "ru"sv, "th"sv, "vi"sv,  "ja"sv, "tr"sv, "hi"sv, "ms"sv, "nl"sv,  "ur"sv,  "nb"sv,
    "sv"sv, "da"sv, "he"sv,  "fi"sv, "pl"sv, "is"sv, "cs"sv, "fil"sv, "fa"sv,  "yue"sv,
    "el"sv, "af"sv, "ast"sv, "be"sv, "bg"sv, "bn"sv, "bs"sv, "ca"sv,  "ceb"sv, "et"sv,
    "gl"sv, "gu"sv, "hr"sv,  "hu"sv, "jv"sv, "kk"sv, "kn"sv, "ky"sv,  "lv"sv,  "mk"sv,
    "ml"sv, "mr"sv, "pa"sv,  "ro"sv, "sk"sv, "sl"sv, "sw"sv, "tg"sv,  "az"sv,  "uk"sv};
static_assert(kQwenSources.size() == 60);
// The order of kQwenSources matters: fa, at position 28, is the last target, and yue, right after
// it, is a source only. Inserting a code among the first 29 pushes another one out of the targets.
constexpr std::size_t kQwenTargetCount = 29;

// The Gemini list is the head of the catalogue; a copy of its codes as a plain array lets the
// meeting list hand out a span like the other services.
const std::array<std::string_view, kGeminiLanguageCount>& gemini_languages() noexcept {
  // Filled on the first call and kept for the whole run, because callers hold spans into it.
  static const auto codes = [] {
    std::array<std::string_view, kGeminiLanguageCount> list{};
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = LANGUAGE_CATALOGUE[i].code;
    return list;
  }();
  return codes;
}

bool contains(std::span<const std::string_view> list, std::string_view code) noexcept {
  return std::find(list.begin(), list.end(), code) != list.end();
}

std::span<const std::string_view> qwen_targets() noexcept {
  return std::span<const std::string_view>(kQwenSources).first(kQwenTargetCount);
}

// Gemini names Chinese and Portuguese by their written form.
std::string_view gemini_code(std::string_view code) noexcept {
  if (code == "zh") return "zh-Hans";
  if (code == "pt") return "pt-BR";
  return code;
}

std::string_view chinese_fallback_code(ProviderKind kind) noexcept {
  return kind == ProviderKind::Gemini ? "zh-Hans" : "zh";
}

}  // namespace

// The range check comes before the cast, which relies on the enumerators being numbered from 0
// without gaps. A negative index or one equal to the count gives no value.
std::optional<ProviderKind> provider_kind_from_index(int index) noexcept {
  if (index < 0 || index >= kProviderKindCount) return std::nullopt;
  return static_cast<ProviderKind>(index);
}

bool provider_accepts_pair(ProviderKind kind, bool fixed_voice, std::string_view source,
                           std::string_view target) noexcept {
  // Must come before the equality test: zh and zh-Hans become the same code here, so that pair is
  // refused as one language. Only the local views change; the caller's codes stay as they were.
  if (kind == ProviderKind::Gemini) {
    source = gemini_code(source);
    target = gemini_code(target);
  }
  if (source == target) return false;
  switch (kind) {
    case ProviderKind::Doubao:
      if (fixed_voice) {
        // The fixed voices speak only zh or en, so de to zh is accepted and zh to de is not.
        return contains(kDoubaoFixedVoiceSources, source) && (target == "zh" || target == "en");
      }
      // Both codes must be listed and at least one must be zh or en: pt to en passes, pt to es
      // does not.
      return contains(kDoubaoFreeVoiceLanguages, source) &&
             contains(kDoubaoFreeVoiceLanguages, target) &&
             (source == "zh" || source == "en" || target == "zh" || target == "en");
    case ProviderKind::Gemini:
      return contains(gemini_languages(), source) && contains(gemini_languages(), target);
    case ProviderKind::OpenAi:
      return contains(kOpenAiLanguages, source) && contains(kOpenAiLanguages, target);
    case ProviderKind::Qwen:
      return contains(kQwenSources, source) && contains(qwen_targets(), target);
  }
  return false;
}

// Stricter than the one-way check where sources outnumber targets. For Qwen, yue to en passes but
// en to yue fails, so the pair is refused here.
bool provider_accepts_pair_both_ways(ProviderKind kind, bool fixed_voice, std::string_view a,
                                     std::string_view b) noexcept {
  return provider_accepts_pair(kind, fixed_voice, a, b) &&
         provider_accepts_pair(kind, fixed_voice, b, a);
}

std::span<const std::string_view> meeting_language_codes(ProviderKind kind,
                                                         bool fixed_voice) noexcept {
  switch (kind) {
    case ProviderKind::Doubao:
      if (fixed_voice) return kDoubaoFixedVoiceMeeting;
      return kDoubaoFreeVoiceLanguages;
    case ProviderKind::Gemini:
      return gemini_languages();
    case ProviderKind::OpenAi:
      return kOpenAiLanguages;
    case ProviderKind::Qwen:
      return qwen_targets();
  }
  return {};
}

// Keeps as much of the pair as the provider allows, in falling order: the whole pair, then the
// source with another target, then a listed source with the first partner that fits. Gemini pairs
// come back with the written-form codes, so zh to en becomes zh-Hans to en.
LanguagePair repair_meeting_pair(ProviderKind kind, bool fixed_voice, const LanguagePair& pair) {
  std::string_view source = pair.source();
  std::string_view target = pair.target();
  if (kind == ProviderKind::Gemini) {
    source = gemini_code(source);
    target = gemini_code(target);
  }
  if (provider_accepts_pair_both_ways(kind, fixed_voice, source, target)) {
    if (auto repaired = LanguagePair::from_codes(source, target)) return *repaired;
  }

  const std::span<const std::string_view> list = meeting_language_codes(kind, fixed_voice);
  const std::string_view fallback = chinese_fallback_code(kind);
  // The source is settled first, since each target below is tested against it. For a fixed Doubao
  // voice, de to zh fails both ways and de is not a meeting language, so the source becomes zh;
  // the old target zh now equals it, and en is taken.
  if (!contains(list, source)) source = fallback;

  auto try_target = [&](std::string_view candidate) -> std::optional<LanguagePair> {
    if (!provider_accepts_pair_both_ways(kind, fixed_voice, source, candidate)) {
      return std::nullopt;
    }
    return LanguagePair::from_codes(source, candidate);
  };
  if (auto repaired = try_target(target)) return *repaired;
  if (auto repaired = try_target("en")) return *repaired;
  // Needed when the source is en itself, which the attempt before refuses as an equal pair.
  if (auto repaired = try_target(fallback)) return *repaired;
  for (std::string_view candidate : list) {
    if (auto repaired = try_target(candidate)) return *repaired;
  }
  // Unreachable with the lists above: every listed source pairs with `en`, and `en` pairs with
  // the Chinese code.
  return LanguagePair::zh_en();
}

// Without a personal key the provider name is ignored. With one, an empty or unknown name falls
// through to Doubao.
ProviderKind meeting_provider_kind(bool personal_key_mode, std::string_view provider) noexcept {
  if (!personal_key_mode) return ProviderKind::Qwen;
  if (provider == "qwen") return ProviderKind::Qwen;
  if (provider == "gemini") return ProviderKind::Gemini;
  if (provider == "openai") return ProviderKind::OpenAi;
  return ProviderKind::Doubao;
}

// The match is exact and case-sensitive. Any other id, the empty one included, counts as a free
// voice and so selects the eight-language list instead of zh and en.
bool is_fixed_doubao_voice(std::string_view doubao_voice) noexcept {
  return doubao_voice == "zh_female_vv_uranus_bigtts" ||
         doubao_voice == "zh_male_jingqiangkanye_emo_mars_bigtts";
}

// Side 0 replaces the source and side 1 the target; any other side leaves no pair and gives no
// value. The current pair is never changed, so on an empty result the caller still has it.
std::optional<LanguagePair> meeting_pair_after_choice(ProviderKind kind, bool fixed_voice,
                                                      const LanguagePair& current, int side,
                                                      std::string_view chosen) {
  std::optional<LanguagePair> next;
  if (side == 0) {
    // Choosing the language of the other side swaps the two instead of making an equal pair: with
    // zh to en, en chosen as source gives en to zh.
    next = chosen == current.target() ? std::optional(current.reversed())
                                      : LanguagePair::from_codes(chosen, current.target());
  } else if (side == 1) {
    next = chosen == current.source() ? std::optional(current.reversed())
                                      : LanguagePair::from_codes(current.source(), chosen);
  }
  // The emptiness test must stay first, since the provider check dereferences the pair.
  if (!next ||
      !provider_accepts_pair_both_ways(kind, fixed_voice, next->source(), next->target())) {
    return std::nullopt;
  }
  return next;
}

}  // namespace zorvel::languages
