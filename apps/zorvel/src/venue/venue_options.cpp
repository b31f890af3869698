/*
 * Turns the settings and the device catalogue into plain data for the venue page, then copies that
 * data into the window. build_venue_options works with two views of the venue settings: the stored
 * ones give the chosen devices and source language, while the effective ones, which depend on
 * `managed`, give the provider, the language lists and the voices. Rows and selected positions
 * come out of the same call, so each index belongs to the rows next to it. show_venue_options
 * reads nothing but the finished VenueOptions.
 */
#include "venue/venue_options.hpp"

#include "venue/venue_choices.hpp"
#include "venue/voice_options.hpp"
#include "window/qt_text.hpp"

#include "zorvel/ui/main_window.hpp"

#include <string_view>
#include <tuple>
#include <utility>

namespace zorvel::app {
namespace {

// The order is part of the contract: build_venue_options uses the numeric value of the provider
// kind as the position in these rows, so this list and that enum have to stay in step.
constexpr std::array<std::string_view, 4> kVenueProviderNames{"doubao", "gemini", "openai", "qwen"};

// The rows of a language picker: one per code the provider offers.
std::vector<ChoiceRow> language_rows(const std::vector<std::string>& codes, bool english) {
  std::vector<ChoiceRow> rows;
  for (const std::string& code : codes) rows.push_back({code, venue_language_label(code, english)});
  return rows;
}

// The voice picker of the provider in effect (the venue's own voice fields), with its selected row.
std::pair<std::vector<ChoiceRow>, int> voice_rows(const Settings& settings, const VenueSettings& effective,
                                                  bool managed, bool english) {
  // A copy, so clearing the clones below leaves the caller's settings as they are.
  Settings voice = settings_with_venue_voice(effective, settings);
  // The clone selections have to go before build_voice_options runs, because both the rows and the
  // selected index are derived from this copy.
  if (managed) {
    voice.selected_qwen_clone.clear();
    voice.selected_doubao_clone.clear();
  }
  const VoiceOptions voices = build_voice_options(voice, english);
  // Pairs ids and labels by position, so `labels` must be at least as long as `ids`.
  const auto listed = [](const std::vector<std::string>& ids, const std::vector<std::string>& labels, int index) {
    std::vector<ChoiceRow> rows;
    for (std::size_t i = 0; i < ids.size(); ++i) rows.push_back({ids[i], labels[i]});
    return std::pair{std::move(rows), index};
  };
  switch (venue_provider_kind(effective)) {
    case base::ProviderKind::DoubaoAst: return listed(voices.doubao_ids, voices.doubao_labels, voices.doubao_index);
    case base::ProviderKind::QwenLiveTranslate: return listed(voices.qwen_ids, voices.qwen_labels, voices.qwen_index);
    // Providers without a voice list here get a single "@default" row, selected at index 0, so the
    // picker is not empty.
    default:
      return {std::vector<ChoiceRow>{{"@default", venue_page_text(english, "服务默认音色", "Service default voice")}}, 0};
  }
}

}  // namespace

VenueOptions build_venue_options(const Settings& settings, const std::optional<audio::VenueDeviceCatalog>& catalog,
                                 bool managed, bool english) {
  VenueOptions view;
  const VenueSettings& stored = settings.venue;
  const VenueSettings effective = effective_venue_settings(managed, stored);
  // Gives the two references below something that outlives them when there is no catalogue,
  // without copying the lists when there is one.
  static const audio::DescriptorList kNone;
  const audio::DescriptorList& inputs = catalog ? catalog->inputs : kNone;
  const audio::DescriptorList& outputs = catalog ? catalog->outputs : kNone;
  const std::optional<std::string> default_input = catalog ? catalog->default_input : std::nullopt;
  const std::optional<std::string> default_output = catalog ? catalog->default_output : std::nullopt;
  const base::ProviderKind kind = venue_provider_kind(effective);

  view.rows[0] = build_device_options(inputs, default_input, stored.input, english);
  view.rows[1] = build_device_options(outputs, default_output, stored.output, english);
  for (std::string_view name : kVenueProviderNames) view.rows[2].push_back({std::string(name), std::string(name)});
  view.rows[3] = language_rows(venue_source_languages(effective), english);
  view.rows[4] = language_rows(venue_target_languages(effective), english);
  // The target to show comes from the effective provider and the stored choice together, and may
  // be a language the provider does not list.
  const std::string target = venue_target_for_provider(effective, stored.target_language);
  // A target outside the list gets a marked row of its own at the end, so target_index below is
  // not -1. With three languages offered, the extra row is at position 3 and is the one selected.
  if (choice_row_position(view.rows[4], target) < 0) {
    view.rows[4].push_back({target, venue_page_text(english, "当前语种不可用", "Unavailable target") + " · " +
                                        venue_language_label(target, english)});
  }
  std::tie(view.rows[5], view.voice_index) = voice_rows(settings, effective, managed, english);

  // Not -1 for either device picker: build_device_options adds a row for a stored choice that no
  // connected device matches.
  view.input_index = choice_row_position(view.rows[0], stored.input);
  view.speaker_index = choice_row_position(view.rows[1], stored.output);
  view.provider_index = static_cast<int>(kind);
  // The stored source language selects a row for this one provider kind; the others stay on the
  // first row. A stored code that is not among the rows gives -1.
  view.source_index =
      kind == base::ProviderKind::DoubaoAst ? choice_row_position(view.rows[3], stored.source_language) : 0;
  view.target_index = choice_row_position(view.rows[4], target);
  // Without a matching device the defaults remain: not available, with an empty label.
  if (auto device = find_venue_device(inputs, default_input, stored.input)) {
    view.input_available = true;
    view.input_label = device->name;
  }
  if (auto device = find_venue_device(outputs, default_output, stored.output)) {
    view.speaker_available = true;
    view.speaker_label = device->name;
  }
  view.languages_valid = resolve_venue_languages(effective).has_value();
  view.voice_valid = venue_swap_languages(stored, managed).has_value();
  return view;
}

// Sets the row lists before the indexes, so that an index is applied to the list it was computed
// for and not to the previous one.
void show_venue_options(ui::MainWindow& window, const VenueOptions& options) {
  window.set_venue_input_options(choice_row_labels(options.rows[0]));
  window.set_venue_speaker_options(choice_row_labels(options.rows[1]));
  window.set_venue_source_language_options(choice_row_labels(options.rows[3]));
  window.set_venue_target_language_options(choice_row_labels(options.rows[4]));
  window.set_venue_voice_options(choice_row_labels(options.rows[5]));
  window.set_venue_input_index(options.input_index);
  window.set_venue_speaker_index(options.speaker_index);
  window.set_venue_provider_index(options.provider_index);
  window.set_venue_source_language_index(options.source_index);
  window.set_venue_target_language_index(options.target_index);
  window.set_venue_voice_index(options.voice_index);
  window.set_venue_input_available(options.input_available);
  window.set_venue_speaker_available(options.speaker_available);
  window.set_venue_input_label(qt_text(options.input_label));
  window.set_venue_speaker_label(qt_text(options.speaker_label));
  window.set_venue_languages_valid(options.languages_valid);
  window.set_venue_voice_valid(options.voice_valid);
}

}  // namespace zorvel::app
