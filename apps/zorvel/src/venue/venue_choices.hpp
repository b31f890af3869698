#pragma once
// The pure rules behind the venue page: which provider is in effect, which languages each
// provider offers and how they are labelled, how one user choice is applied and what it repairs,
// how the languages of a start are resolved, when the languages may be swapped, the service
// title of an archived venue session, how a stored device choice is found, and the provider
// options of a venue session.
//
// Nothing here touches the window or a thread. In managed access the hosted relay serves only
// Qwen, so every list, check and resolution works on the effective record
// (effective_venue_settings), whatever provider is stored.

#include "settings/settings.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/engine_error.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::app {

inline constexpr std::string_view kUnknownVenueServiceText = "unknown venue translation service";
inline constexpr std::string_view kVenueCombinationText = "the selected venue language/voice combination cannot produce speech";
inline constexpr std::string_view kInvalidVenueChoiceText = "invalid venue choice";
inline constexpr std::string_view kDoubaoVoiceHiddenText = "saved Doubao voice is hidden";
inline constexpr std::string_view kManagedVoiceIdText = "personal voice ids are unavailable in managed mode";

// The source row of the services that detect the spoken language.
inline constexpr std::string_view kAutoSourceId = "auto";

// What apply_venue_choice's kind selects.
enum class VenueChoiceKind : int { Input = 0, Speaker = 1, Provider = 2, Source = 3, Target = 4, Voice = 5 };

// The languages of a venue start, codes in the provider's form.
struct VenueLanguages {
  std::string target;
  std::optional<std::string> source;  // Doubao only
  std::uint8_t flag = 0;              // always 0 for a venue session
  base::ProviderKind kind = base::ProviderKind::DoubaoAst;
  friend bool operator==(const VenueLanguages&, const VenueLanguages&) = default;
};

// A copy of `venue`; in managed access its provider is "qwen".
VenueSettings effective_venue_settings(bool managed, const VenueSettings& venue);

// "qwen" 3, "gemini" 1, "openai" 2, any other text 0 (Doubao).
base::ProviderKind venue_provider_kind(const VenueSettings& venue) noexcept;

// The target and source codes the record's provider offers, in page order (callers pass the
// effective record).
std::vector<std::string> venue_target_languages(const VenueSettings& venue);
std::vector<std::string> venue_source_languages(const VenueSettings& venue);

// Gemini reads a target "zh" as "zh-Hans" and "pt" as "pt-BR"; other codes and providers unchanged.
std::string venue_target_for_provider(const VenueSettings& venue, std::string_view target);

// The page label of a code in the interface language.
std::string venue_language_label(std::string_view code, bool english);

// The languages of a start (on the effective record), or one of the two texts above.
std::expected<VenueLanguages, std::string> resolve_venue_languages(const VenueSettings& venue);

// Applies one choice (kind 0 to 5, the chosen row's id) and repairs the languages after a
// provider, source or voice choice. A refused choice leaves the record unchanged.
std::expected<void, std::string> apply_venue_choice(VenueSettings& venue, int kind, std::string value, bool managed);

// The new (source, target) when the languages may be swapped, else none.
std::optional<std::pair<std::string, std::string>> venue_swap_languages(const VenueSettings& venue, bool managed);

// The provider text recorded with an archived venue session (the stored provider, not the
// effective one).
std::string venue_service_title(bool managed, const VenueSettings& venue);

// The device a stored "default" or "uid:<id>" choice designates in `devices`, or none.
std::optional<audio::DeviceDescriptor> find_venue_device(const audio::DescriptorList& devices,
                                                         const std::optional<std::string>& default_id,
                                                         std::string_view choice);

// A copy of `settings` whose five voice fields are the venue's.
Settings settings_with_venue_voice(const VenueSettings& venue, const Settings& settings);

// The provider options of a venue session (its voice resolved), or the voice error.
std::expected<providers::SessionOptions, base::EngineError> venue_session_options(bool managed,
                                                                                 const VenueSettings& venue,
                                                                                 const Settings& settings,
                                                                                 const providers::ProviderKeys& keys);

}  // namespace zorvel::app
