/*
 * Checks build_meeting_language_lists, which turns a provider, the fixed voice flag, the current
 * pair and the interface language into parallel lists and the indices that point into them.
 * Literal cases pin labels, offsets and choices for a few pairs. The last test then rebuilds the
 * choice lists from the option rows for each provider and compares, so that no field can drift
 * from the others.
 */
#include "zorvel/languages/meeting_language_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "print_helpers.hpp"

namespace zorvel::languages {
namespace {

// value() throws on text that does not parse, so a mistyped direction fails the test at once
// instead of yielding an empty pair.
LanguagePair pair_of(std::string_view direction) { return LanguagePair::parse(direction).value(); }

TEST(MeetingLanguageLists, DoubaoFixedVoiceZhEn) {
  const auto lists =
      build_meeting_language_lists(ProviderKind::Doubao, true, LanguagePair::zh_en(), false);
  EXPECT_TRUE(lists.meeting_languages_ready);
  ASSERT_EQ(lists.meeting_language_options.size(), 2u);
  // The last two numbers are source_row and target_row. Each repeats the row's own position,
  // because with a fixed voice zh and en can both stand on either side.
  EXPECT_EQ(lists.meeting_language_options[0],
            (MeetingLanguageRow{"中文", "zh", "Chinese", "中文", 0, 0}));
  EXPECT_EQ(lists.meeting_language_options[1],
            (MeetingLanguageRow{"英语", "en", "English", "English", 1, 1}));
  EXPECT_EQ(lists.meeting_source_index, 0);
  EXPECT_EQ(lists.language_index, 1);
  EXPECT_EQ(lists.meeting_source_choice_rows, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(lists.meeting_target_choice_rows, (std::vector<std::int32_t>{0, 1}));
  // The choice indices count within the choice rows, not within the options. They agree here only
  // because the rows are {0, 1}; with rows {0, 1, 4}, choice index 2 would mean option 4.
  EXPECT_EQ(lists.meeting_source_choice_index, 0);
  EXPECT_EQ(lists.meeting_target_choice_index, 1);
  EXPECT_EQ(lists.meeting_source_code, "zh");
  EXPECT_EQ(lists.meeting_target_code, "en");
  EXPECT_EQ(lists.meeting_language_labels, (std::vector<std::string>{"中文", "英语"}));
}

TEST(MeetingLanguageLists, LabelsAndRowOffsetsFollowTheInterfaceLanguage) {
  const auto chinese =
      build_meeting_language_lists(ProviderKind::Doubao, false, LanguagePair::zh_en(), false);
  ASSERT_EQ(chinese.meeting_language_labels.size(), 8u);
  EXPECT_EQ(chinese.meeting_language_labels[0], "中文");
  EXPECT_EQ(chinese.meeting_language_labels[1], "英语");
  EXPECT_EQ(chinese.meeting_language_labels[2], "葡萄牙语");
  // Offsets depend on the label language: the second row starts at 74 here but at 89 with English
  // labels, so labels and offsets have to be taken from the same build.
  EXPECT_EQ(std::vector<double>(chinese.meeting_language_row_offsets.begin(),
                                chinese.meeting_language_row_offsets.begin() + 4),
            (std::vector<double>{34, 74, 165, 220}));

  const auto english =
      build_meeting_language_lists(ProviderKind::Doubao, false, LanguagePair::zh_en(), true);
  EXPECT_EQ(english.meeting_language_labels[0], "Chinese");
  EXPECT_EQ(std::vector<double>(english.meeting_language_row_offsets.begin(),
                                english.meeting_language_row_offsets.begin() + 3),
            (std::vector<double>{34, 89, 165}));
}

TEST(MeetingLanguageLists, ChoiceRowsFollowThePair) {
  const auto lists =
      build_meeting_language_lists(ProviderKind::Doubao, false, pair_of("ja->zh"), false);
  // Returns a copy of the row for a code. The code must be in the list, since the search result is
  // dereferenced directly.
  auto row = [&](std::string_view code) {
    return *std::find_if(lists.meeting_language_options.begin(),
                         lists.meeting_language_options.end(),
                         [&](const MeetingLanguageRow& r) { return r.code == code; });
  };
  const MeetingLanguageRow de = row("de");
  EXPECT_NE(de.source_row, -1);  // de works both ways with zh
  EXPECT_EQ(de.target_row, -1);  // de and ja cannot pair
  // en pairs both ways with zh and with ja, so it can replace either side and carries its own
  // position, 1, in both fields.
  const MeetingLanguageRow en = row("en");
  EXPECT_EQ(en.source_row, 1);
  EXPECT_EQ(en.target_row, 1);
  // The current languages are offered on the opposite side (choosing them exchanges the two).
  EXPECT_NE(row("zh").source_row, -1);
  EXPECT_NE(row("ja").target_row, -1);
}

TEST(MeetingLanguageLists, PairOutsideTheListGivesNoRow) {
  const auto lists =
      build_meeting_language_lists(ProviderKind::OpenAi, false, pair_of("ar->ko"), false);
  // ar is not in this list, so the source has no row. The choice index still falls back to 0,
  // which means that only -1 in meeting_source_index tells that nothing in the list matches.
  EXPECT_EQ(lists.meeting_source_index, -1);
  EXPECT_EQ(lists.language_index, 8);
  EXPECT_EQ(lists.meeting_source_choice_index, 0);
}

// The fields agree with each other for every service and voice flag, over the pairs that have one
// of the list's first three codes on either side (every code meets both sides that way), in both
// interface languages in turn.
TEST(MeetingLanguageLists, FieldsAreConsistentForEveryServiceAndPair) {
  int count = 0;
  for (int index = 0; index < kProviderKindCount; ++index) {
    const ProviderKind kind = *provider_kind_from_index(index);
    for (bool fixed : {false, true}) {
      if (fixed && kind != ProviderKind::Doubao) continue;  // the flag is Doubao's only
      const auto codes = meeting_language_codes(kind, fixed);
      for (std::size_t si = 0; si < codes.size(); ++si) {
        for (std::size_t ti = 0; ti < codes.size(); ++ti) {
          // Keeps the run short: with 8 codes, 25 of the 64 combinations have both positions at 3
          // or above, leaving 39.
          if (si >= 3 && ti >= 3) continue;
          const std::string_view source = codes[si], target = codes[ti];
          // The counter also advances for combinations skipped just below, so which interface
          // language a pair gets depends on its place in the loops.
          const bool english = (count++ % 2) == 1;
          {
            const auto pair = LanguagePair::from_codes(source, target);
            if (!pair || !provider_accepts_pair_both_ways(kind, fixed, source, target)) continue;
            SCOPED_TRACE(std::to_string(index) + (fixed ? " fixed " : " ") + pair->to_direction());
            const auto lists = build_meeting_language_lists(kind, fixed, *pair, english);
            const std::size_t n = codes.size();
            // The sizes are asserted first because the loop below indexes all of these lists with
            // the same i.
            ASSERT_EQ(lists.meeting_language_options.size(), n);
            ASSERT_EQ(lists.meeting_language_labels.size(), n);
            ASSERT_EQ(lists.meeting_language_row_offsets.size(), n);
            ASSERT_EQ(lists.meeting_source_choice_flags.size(), n);
            ASSERT_EQ(lists.meeting_target_choice_flags.size(), n);
            std::vector<std::int32_t> source_rows, target_rows;
            for (std::size_t i = 0; i < n; ++i) {
              const MeetingLanguageRow& row = lists.meeting_language_options[i];
              const auto here = static_cast<std::int32_t>(i);
              EXPECT_EQ(row.code, codes[i]);
              EXPECT_EQ(lists.meeting_language_labels[i], english ? row.name_en : row.name_zh);
              // A row number is the position in the whole list, never a count of the offered rows,
              // so the only values allowed are -1 and i.
              EXPECT_TRUE(row.source_row == -1 || row.source_row == here);
              EXPECT_TRUE(row.target_row == -1 || row.target_row == here);
              EXPECT_EQ(lists.meeting_source_choice_flags[i], row.source_row != -1);
              EXPECT_EQ(lists.meeting_target_choice_flags[i], row.target_row != -1);
              // A side offers exactly the codes that work opposite the other side's language.
              EXPECT_EQ(row.source_row != -1,
                        codes[i] == target ||
                            provider_accepts_pair_both_ways(kind, fixed, codes[i], target));
              if (row.source_row != -1) source_rows.push_back(here);
              if (row.target_row != -1) target_rows.push_back(here);
              if (i > 0) {
                EXPECT_GT(lists.meeting_language_row_offsets[i],
                          lists.meeting_language_row_offsets[i - 1]);
              }
            }
            EXPECT_EQ(lists.meeting_source_choice_rows, source_rows);
            EXPECT_EQ(lists.meeting_target_choice_rows, target_rows);
            // Asserted before use as a subscript, since -1 would index far outside codes.
            ASSERT_GE(lists.meeting_source_index, 0);
            ASSERT_GE(lists.language_index, 0);
            EXPECT_EQ(codes[lists.meeting_source_index], source);
            EXPECT_EQ(codes[lists.language_index], target);
            EXPECT_EQ(source_rows.at(lists.meeting_source_choice_index),
                      lists.meeting_source_index);
            EXPECT_EQ(target_rows.at(lists.meeting_target_choice_index), lists.language_index);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorvel::languages
