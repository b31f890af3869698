#pragma once
// Which language pairs each translation service accepts, the language list that the meeting
// language choice offers per service, and the repair of a meeting pair for a service.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zorvel/languages/language_pair.hpp"

namespace zorvel::languages {

// The translation services, by their index in settings and the main window.
enum class ProviderKind : std::uint8_t { Doubao = 0, Gemini = 1, OpenAi = 2, Qwen = 3 };

inline constexpr int kProviderKindCount = 4;

// The kind of index 0..3, none for any other index.
std::optional<ProviderKind> provider_kind_from_index(int index) noexcept;

// True when the service translates `source` into `target`. `fixed_voice` (Doubao speaks with a
// preset voice) matters for Doubao only. For Gemini, `zh` and `pt` are read as `zh-Hans` and
// `pt-BR`.
bool provider_accepts_pair(ProviderKind kind, bool fixed_voice, std::string_view source,
                           std::string_view target) noexcept;

// Accepted from a to b and from b to a (a meeting pair runs both directions).
bool provider_accepts_pair_both_ways(ProviderKind kind, bool fixed_voice, std::string_view a,
                                     std::string_view b) noexcept;

// The languages the meeting choice offers for a service, in display order. The first two are
// always `en` and a Chinese code.
std::span<const std::string_view> meeting_language_codes(ProviderKind kind,
                                                         bool fixed_voice) noexcept;

// A pair the service accepts both ways: the pair itself when it already works (with Gemini's
// `zh`/`pt` rewritten), else the source is kept when the service lists it (the Chinese code
// otherwise) and the target becomes the first of: the old target, `en`, the Chinese code, the
// listed codes in order, that pairs with it.
LanguagePair repair_meeting_pair(ProviderKind kind, bool fixed_voice, const LanguagePair& pair);

// The service whose rules the meeting choice follows: with personal keys the `provider` setting
// ("qwen", "gemini", "openai"; any other text is Doubao), in managed mode always Qwen.
ProviderKind meeting_provider_kind(bool personal_key_mode, std::string_view provider) noexcept;

// True when the `doubao_voice` setting is one of Doubao's two preset voice types.
bool is_fixed_doubao_voice(std::string_view doubao_voice) noexcept;

// The meeting pair after choosing `chosen` on `side` (0: the user's own language, the source;
// 1: the other side's, the target). Choosing the language that stands on the other side
// exchanges the two. None when the side is neither 0 nor 1, the codes form no pair, or the
// service cannot run the new pair both ways.
std::optional<LanguagePair> meeting_pair_after_choice(ProviderKind kind, bool fixed_voice,
                                                      const LanguagePair& current, int side,
                                                      std::string_view chosen);

}  // namespace zorvel::languages
