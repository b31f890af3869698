/*
 * Builds the data of a meeting's language picker: a row for each code the provider offers, with
 * its label, vertical offset and whether it may be chosen as source or target beside the current
 * pair. The provider rules supply both the codes and the pair checks. Row numbers are positions in
 * that code list and tie together the rows, choice lists and selected indices.
 */
#include "zorvel/languages/meeting_language_lists.hpp"

#include <algorithm>

namespace zorvel::languages {
namespace {

// Row layout of the language picker, in logical pixels.
constexpr double kFirstRowOffset = 34;
constexpr double kGapBeforeThirdRow = 36;
constexpr double kSingleNameRowHeight = 40;  // the label is the native name: one line
constexpr double kTwoNameRowHeight = 55;     // label and native name: two lines

// Gives 0 for a missing value as well as for the first one, so an unlisted language (row -1) or an
// empty list still yields a non-negative index, and the caller can't tell these cases apart.
std::int32_t position_of(const std::vector<std::int32_t>& list, std::int32_t value) {
  const auto found = std::find(list.begin(), list.end(), value);
  return found == list.end() ? 0 : static_cast<std::int32_t>(found - list.begin());
}

}  // namespace

MeetingLanguageLists build_meeting_language_lists(ProviderKind kind, bool fixed_voice,
                                                  const LanguagePair& pair, bool english_ui) {
  const std::span<const std::string_view> codes = meeting_language_codes(kind, fixed_voice);
  const std::string_view source = pair.source();
  const std::string_view target = pair.target();

  MeetingLanguageLists lists;
  lists.meeting_source_code = std::string(source);
  lists.meeting_target_code = std::string(target);
  lists.meeting_language_options.reserve(codes.size());
  lists.meeting_language_labels.reserve(codes.size());
  lists.meeting_language_row_offsets.reserve(codes.size());

  double y = kFirstRowOffset;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string_view code = codes[i];
    const auto row_number = static_cast<std::int32_t>(i);
    // The current target is let through explicitly because the provider check refuses equal codes;
    // choosing it as source swaps the pair. With zh to en, the en row is thus a valid source
    // choice.
    const bool as_source =
        code == target || provider_accepts_pair_both_ways(kind, fixed_voice, code, target);
    const bool as_target =
        code == source || provider_accepts_pair_both_ways(kind, fixed_voice, code, source);
    // Every code of a meeting list is catalogued.
    MeetingLanguageRow row =
        meeting_language_row(code, as_source ? row_number : -1, as_target ? row_number : -1)
            .value();

    std::string label = english_ui ? row.name_en : row.name_zh;
    // Added once, the gap shifts all later rows too. A one-line row followed by a two-line row
    // gives offsets 34, 74 and 74 + 55 + 36 = 165.
    if (i == 2) y += kGapBeforeThirdRow;
    lists.meeting_language_row_offsets.push_back(y);
    y += label == row.name_native ? kSingleNameRowHeight : kTwoNameRowHeight;

    if (as_source) lists.meeting_source_choice_rows.push_back(row_number);
    if (as_target) lists.meeting_target_choice_rows.push_back(row_number);
    lists.meeting_source_choice_flags.push_back(as_source);
    lists.meeting_target_choice_flags.push_back(as_target);
    // The moves come last because the height test above still reads both the label and the row.
    lists.meeting_language_labels.push_back(std::move(label));
    lists.meeting_language_options.push_back(std::move(row));
  }

  auto row_of = [&](std::string_view code) -> std::int32_t {
    const auto found = std::find(codes.begin(), codes.end(), code);
    return found == codes.end() ? -1 : static_cast<std::int32_t>(found - codes.begin());
  };
  lists.meeting_source_index = row_of(source);
  lists.language_index = row_of(target);
  lists.meeting_source_choice_index =
      position_of(lists.meeting_source_choice_rows, lists.meeting_source_index);
  lists.meeting_target_choice_index =
      position_of(lists.meeting_target_choice_rows, lists.language_index);
  return lists;
}

}  // namespace zorvel::languages
