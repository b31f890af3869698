#include "archive/caption_rows.hpp"
#include "archive/text_units.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using languages::LanguagePair;

CaptionEvent append(std::string text, CaptionSide side = CaptionSide::Source) {
  return {std::move(text), side, CaptionKind::Append};
}
CaptionEvent final_of(std::string text, CaptionSide side = CaptionSide::Source) {
  return {std::move(text), side, CaptionKind::Final};
}

// One raw row of a direction, both sides final.
void utterance(ChatLog& log, std::size_t direction, const LanguagePair& pair, const std::string& source,
               const std::string& translation, const std::string& time = "10:00:00") {
  start_chat_row(log, direction, pair, final_of(source), time);
  start_chat_row(log, direction, pair, final_of(translation, CaptionSide::Translation), time);
}

std::vector<std::pair<std::string, std::string>> pairs_of(const std::string& split, const std::string& other) {
  const std::u32string s = to_u32(split), o = to_u32(other);
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& [a, b] : caption_pairs(s, o)) result.emplace_back(to_utf8(a), to_utf8(b));
  return result;
}

std::size_t chars(const std::string& text) { return to_u32(text).size(); }

TEST(CaptionPairs, SplitsSentencesAndCutsThePartnerAtTheNearestSentenceEnd) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string split, other;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"two sentences meet the full stop after three characters", "Hello there. How are you?", "你好。你好吗？",
       {{"Hello there.", "你好。"}, {" How are you?", "你好吗？"}}},
      {"a point followed by a digit does not end a sentence", "Version 3.5 is out.", "版本 3.5 发布了。",
       {{"Version 3.5 is out.", "版本 3.5 发布了。"}}},
      // The first target, 4, meets the only candidate, 10; the second target, 9, lies behind
      // that cut without a candidate after it: an empty partner, and the last piece takes the rest.
      {"a target behind the previous cut gets an empty partner", "Hello there. How are you? Fine.",
       "你好啊你好吗我很好。谢谢", {{"Hello there.", "你好啊你好吗我很好。"}, {" How are you?", ""}, {" Fine.", "谢谢"}}},
      {"without a candidate the target itself is the cut", "One. Two.", "一二三四", {{"One.", "一"}, {" Two.", "二三四"}}},
      {"an empty split side is one piece", "", "整段译文。", {{"", "整段译文。"}}},
      {"full-width marks always cut", "第一句。第二句！", "First. Second!", {{"第一句。", "First."}, {"第二句！", " Second!"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pairs_of(c.split, c.other), c.expected) << c.name;
  }
}

TEST(CaptionPairs, BoundsEachSideTo512CharactersInProportion) {
  const auto pairs = pairs_of(std::string(1200, 'a'), std::string(300, 'b'));
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  for (const auto& [a, b] : pairs) sizes.emplace_back(a.size(), b.size());
  EXPECT_EQ(sizes, (std::vector<std::pair<std::size_t, std::size_t>>{{512, 128}, {512, 128}, {176, 44}}));
}

TEST(NearestSentenceEnd, TakesOnlyMarksInsideTheTextAndPrefersTheEarlierOfEqualDistances) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A mark at the very end is never a candidate.
  EXPECT_EQ(nearest_sentence_end(U"你好。再见？", 0, 6, kNone, kNone), (std::pair<std::size_t, std::size_t>{3, 3}));
  // Candidates at 2 and 6, target 4: the earlier wins.
  EXPECT_EQ(nearest_sentence_end(U"a.bcd.ef", 0, 4, kNone, kNone), (std::pair<std::size_t, std::size_t>{2, 2}));
  // Candidates at or before the start do not count.
  EXPECT_EQ(nearest_sentence_end(U"a.bcd.ef", 2, 0, kNone, kNone), (std::pair<std::size_t, std::size_t>{6, 6}));
  EXPECT_EQ(nearest_sentence_end(U"abc", 0, 1, 7, 9), (std::pair<std::size_t, std::size_t>{7, 9}));
}

TEST(ChatLogFiling, FinalsPairTheSidesOfOneUtteranceWhateverTheirOrder) {
  ChatLog log;
  const auto pair = LanguagePair::zh_en();
  EXPECT_FALSE(start_chat_row(log, 0, pair, append(""), "09:00:00")) << "an empty append opens no row";
  EXPECT_TRUE(log.rows.empty());

  start_chat_row(log, 0, pair, append("甲"), "09:00:01");
  // A final with empty text keeps the text and advances the cursor.
  start_chat_row(log, 0, pair, final_of(""), "09:00:02");
  start_chat_row(log, 0, pair, append("乙"), "09:00:03");
  start_chat_row(log, 0, pair, {"A", CaptionSide::Translation, CaptionKind::Replace}, "09:00:04");
  start_chat_row(log, 0, pair, {"A1", CaptionSide::Translation, CaptionKind::Final}, "09:00:05");
  start_chat_row(log, 0, pair, {"B", CaptionSide::Translation, CaptionKind::Final}, "09:00:06");

  ASSERT_EQ(log.rows.size(), 2u);
  EXPECT_EQ(log.rows[0].source, "甲");
  EXPECT_EQ(log.rows[0].translation, "A1");
  EXPECT_EQ(log.rows[0].time, "09:00:01");
  EXPECT_TRUE(log.rows[0].source_final);
  EXPECT_EQ(log.rows[1].source, "乙");
  EXPECT_EQ(log.rows[1].translation, "B");
  EXPECT_EQ(log.rows[1].time, "09:00:03");
  EXPECT_FALSE(log.rows[1].source_final);
}

// A service that sends without end for one utterance (appends, replacements or a final far
// longer than speech): the log keeps the whole side, and so do the archive's rows; the live rows
// draw its first kCaptionTextLimit characters, cut between user-perceived characters (never
// inside a flag, a family emoji or a letter with its marks), then "…". The next utterance
// starts afresh.
TEST(ChatLogFiling, ASideKeepsItsWholeTextAndIsDrawnUpToTheLimitBetweenClusters) {
  constexpr std::size_t kLimit = kCaptionTextLimit;
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string flag = "\U0001F1E9\U0001F1EA";                               // DE: two regional indicators
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";     // five scalar values
  const std::string accented = "e\u0301\u0302";                                   // e, two combining marks
  struct Case {
    const char* name;
    std::vector<CaptionEvent> events;
    std::string whole;
    std::string drawn;
  };
  const std::vector<Case> cases = {
      {"appends past the limit", {append(repeat("字", kLimit - 1)), append("ab"), append("c")},
       repeat("字", kLimit - 1) + "abc", repeat("字", kLimit - 1) + "a…"},
      {"one huge append", {append(repeat("a", 3 * kLimit))}, repeat("a", 3 * kLimit), repeat("a", kLimit) + "…"},
      {"a replacement", {append("x"), {repeat("😀", kLimit + 1), CaptionSide::Source, CaptionKind::Replace}},
       repeat("😀", kLimit + 1), repeat("😀", kLimit) + "…"},
      {"a final", {append("x"), final_of(repeat("é", 2 * kLimit))}, repeat("é", 2 * kLimit), repeat("é", kLimit) + "…"},
      {"exactly the limit", {append(repeat("b", kLimit - 3)), append("字字字")}, repeat("b", kLimit - 3) + "字字字",
       repeat("b", kLimit - 3) + "字字字"},
      {"a flag across the limit", {append(repeat("a", kLimit - 1) + flag + "z")}, repeat("a", kLimit - 1) + flag + "z",
       repeat("a", kLimit - 1) + "…"},
      {"a flag ending at the limit", {append(repeat("a", kLimit - 2) + flag + "z")},
       repeat("a", kLimit - 2) + flag + "z", repeat("a", kLimit - 2) + flag + "…"},
      {"flags from an odd start", {append("a" + repeat(flag, kLimit / 2 + 3))}, "a" + repeat(flag, kLimit / 2 + 3),
       "a" + repeat(flag, kLimit / 2 - 1) + "…"},
      {"a family across the limit", {append(repeat("a", kLimit - 3) + family)}, repeat("a", kLimit - 3) + family,
       repeat("a", kLimit - 3) + "…"},
      {"combining marks across the limit", {append(repeat("a", kLimit - 2) + accented + "z")},
       repeat("a", kLimit - 2) + accented + "z", repeat("a", kLimit - 2) + "…"},
      {"a mark right after the limit", {append(repeat("a", kLimit) + "\u0301z")}, repeat("a", kLimit) + "\u0301z",
       repeat("a", kLimit - 1) + "…"},
  };
  const auto joined_sources = [](const std::vector<ChatDisplayRow>& rows) {
    std::string text;
    for (const ChatDisplayRow& row : rows) text += row.source;  // Chinese is joined without blanks
    return text;
  };
  for (const Case& c : cases) {
    ChatLog log;
    for (const CaptionEvent& event : c.events) start_chat_row(log, 0, LanguagePair::zh_en(), event, "10:00:00");
    ASSERT_EQ(log.rows.size(), 1u) << c.name;
    EXPECT_EQ(log.rows[0].source, c.whole) << c.name;
    EXPECT_EQ(joined_sources(update_chat_rows(log.rows, 1, true)), c.drawn) << c.name;
    std::string archived;
    for (const CaptionListRow& row : snapshot_chat_rows(log)) archived += row.source;
    EXPECT_EQ(archived, c.whole) << c.name;
    start_chat_row(log, 0, LanguagePair::zh_en(), final_of(""), "10:00:01");
    start_chat_row(log, 0, LanguagePair::zh_en(), append("next"), "10:00:01");
    EXPECT_EQ(log.rows.back().source, "next") << c.name;
  }
}

TEST(DisplayRows, GatherSentencesOfOneSpeakerIntoBubbles) {
  struct Case {
    const char* name;
    std::function<void(ChatLog&)> fill;
    std::vector<std::tuple<std::string, std::string, bool>> expected;  // source, translation, mine
  };
  const auto en_zh = LanguagePair::en_zh();
  const auto zh_en = LanguagePair::zh_en();
  const std::vector<Case> cases = {
      {"English sentences join with a blank, Chinese without",
       [&](ChatLog& log) { utterance(log, 0, en_zh, "Hello there. How are you?", "你好。你好吗？"); },
       {{"Hello there. How are you?", "你好。你好吗？", true}}},
      {"two speak rows merge, a listen row never joins them",
       [&](ChatLog& log) {
         utterance(log, 0, zh_en, "你好。", "Hello.");
         utterance(log, 0, zh_en, "再见。", "Bye.");
         utterance(log, 1, zh_en, "Thanks.", "谢谢。");
       },
       {{"你好。再见。", "Hello. Bye.", true}, {"Thanks.", "谢谢。", false}}},
      {"a 1,200-character source against 300 characters gives three bubbles",
       [&](ChatLog& log) { utterance(log, 0, en_zh, std::string(1200, 'a'), std::string(300, 'b')); },
       {{std::string(512, 'a'), std::string(128, 'b'), true},
        {std::string(512, 'a'), std::string(128, 'b'), true},
        {std::string(176, 'a'), std::string(44, 'b'), true}}},
      {"a venue row is mine, split on the translation, AUTO counted as spaced",
       [&](ChatLog& log) {
         start_venue_chat_row(log, "AUTO", "zh", final_of("hello. world"), "10:00:00");
         start_venue_chat_row(log, "AUTO", "zh", final_of("你好。世界。", CaptionSide::Translation), "10:00:00");
       },
       {{"hello. world", "你好。世界。", true}}},
  };
  for (const Case& c : cases) {
    ChatLog log;
    c.fill(log);
    std::vector<std::tuple<std::string, std::string, bool>> got;
    for (const ChatDisplayRow& row : update_chat_rows(log.rows, log.rows.size(), false)) {
      got.emplace_back(row.source, row.translation, row.flags.mine);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(DisplayRows, LiveListKeepsTheNewest200WhileTheSnapshotKeepsAll) {
  ChatLog log;
  const auto pair = LanguagePair::zh_en();
  for (int i = 0; i < 201; ++i) utterance(log, static_cast<std::size_t>(i % 2), pair, std::to_string(i), "t");
  const auto live = update_chat_rows(log.rows, log.rows.size(), true);
  ASSERT_EQ(live.size(), 200u);
  EXPECT_EQ(live.front().source, "1");
  EXPECT_EQ(live.back().source, "200");
  EXPECT_EQ(snapshot_chat_rows(log).size(), 201u);

  auto [rows, times] = caption_list_rows(update_chat_rows(log.rows, 3, false));
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(rows[1], (CaptionListRow{"1", "t", false}));
  auto [no_rows, no_times] = caption_list_rows({});
  EXPECT_TRUE(no_rows.empty());
  EXPECT_TRUE(no_times.empty());
}

// A random stream of events of both directions (growing deltas, replacements, finals, long
// texts, Chinese and English, marks and blanks): the incremental rows equal the rows computed
// from scratch after every event, and every raw row's pairs cover both texts exactly once.
TEST(DisplayRows, IncrementalRowsEqualRowsFromScratchOverARandomStream) {
  const std::vector<std::string> fragments = {
      "Hello", " there.", " How are you?", "Fine", ". ", "3.5", "你好", "。", "谢谢！", "我很好", "？", " ", "  ",
      "long sentence without end ", "最后", "!", "...", "\u3000", "Ünïcödé ", std::string(300, 'x'),
      std::string(200, 'y') + ".", "中文句子很长很长" + std::string(90, 'z')};
  for (unsigned seed : {1u, 7u, 42u}) {
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (const auto& pair : {LanguagePair::zh_en(), LanguagePair::en_zh()}) {
      ChatLog log;
      ChatRowTracker tracker;
      for (int step = 0; step < 600; ++step) {
        CaptionEvent event;
        const std::size_t count = pick(3);
        for (std::size_t i = 0; i < count; ++i) event.text += fragments[pick(fragments.size())];
        event.side = pick(2) == 0 ? CaptionSide::Source : CaptionSide::Translation;
        const std::size_t kind = pick(10);
        event.kind = kind < 6 ? CaptionKind::Append : kind < 8 ? CaptionKind::Replace : CaptionKind::Final;
        const auto touched = start_chat_row(log, pick(2), pair, event, "12:00:00");
        const auto change = tracker.update(log, touched);
        const auto scratch = update_chat_rows(log.rows, log.rows.size(), false);
        ASSERT_EQ(change.size, scratch.size()) << "seed " << seed << " step " << step;
        for (std::size_t i = 0; i < scratch.size(); ++i) {
          ASSERT_EQ(tracker.row(i), scratch[i]) << "seed " << seed << " step " << step << " row " << i;
        }
      }
      for (const ChatRow& raw : log.rows) {
        const std::u32string split = to_u32(raw.flags.source_is_english ? raw.source : raw.translation);
        const std::u32string other = to_u32(raw.flags.source_is_english ? raw.translation : raw.source);
        std::u32string split_again, other_again;
        for (const auto& [a, b] : caption_pairs(split, other)) {
          EXPECT_LE(a.size(), kBubbleCharLimit);
          EXPECT_LE(b.size(), kBubbleCharLimit);
          split_again += a;
          other_again += b;
        }
        EXPECT_EQ(split_again, split);
        EXPECT_EQ(other_again, other);
      }
      for (const ChatDisplayRow& row : update_chat_rows(log.rows, log.rows.size(), false)) {
        EXPECT_LE(chars(row.source), kBubbleCharLimit);
        EXPECT_LE(chars(row.translation), kBubbleCharLimit);
      }
    }
  }
}

}  // namespace
}  // namespace zorvel::app
