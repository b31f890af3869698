#pragma once
// The meeting language lists of the main window as plain data. The interface code writes each
// field to the main-window property of the same name, in the order of the fields below, each list
// as a new list model.

#include <cstdint>
#include <string>
#include <vector>

#include "zorvel/languages/language_pair.hpp"
#include "zorvel/languages/provider_rules.hpp"

namespace zorvel::languages {

struct MeetingLanguageLists {
  bool meeting_languages_ready = true;
  // Row of the pair's source code in the list, -1 when absent.
  std::int32_t meeting_source_index = -1;
  // Row of the pair's target code in the list, -1 when absent.
  std::int32_t language_index = -1;
  // Position of meeting_source_index within meeting_source_choice_rows, 0 when not found.
  std::int32_t meeting_source_choice_index = 0;
  // Position of language_index within meeting_target_choice_rows, 0 when not found.
  std::int32_t meeting_target_choice_index = 0;
  // Vertical offset of each row in logical pixels.
  std::vector<double> meeting_language_row_offsets;
  std::string meeting_source_code;
  std::string meeting_target_code;
  // Display name of each row in the interface language.
  std::vector<std::string> meeting_language_labels;
  std::vector<bool> meeting_source_choice_flags;
  std::vector<bool> meeting_target_choice_flags;
  std::vector<MeetingLanguageRow> meeting_language_options;
  // Rows that may be chosen on the user's side / the other side, ascending.
  std::vector<std::int32_t> meeting_source_choice_rows;
  std::vector<std::int32_t> meeting_target_choice_rows;
};

// Builds the lists for a service and the current pair. `english_ui` is the interface language
// (read once by the caller): it picks the labels and so the row heights.
MeetingLanguageLists build_meeting_language_lists(ProviderKind kind, bool fixed_voice,
                                                  const LanguagePair& pair, bool english_ui);

}  // namespace zorvel::languages
