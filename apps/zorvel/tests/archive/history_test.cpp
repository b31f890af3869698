#include "archive/history.hpp"
#include "archive/text_units.hpp"
#include "zorvel/base/text_case.hpp"

#include "archive_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::FixedZone;
using testing::TempFolder;
using testing::utc;
using testing::write_text;

Session meeting(std::string id, UtcNanoseconds start, std::vector<Caption> captions = {{true, "你好", "Hello", 0}}) {
  Session session;
  session.mode = "meeting";
  session.source_code = "zh";
  session.target_code = "en";
  session.id = std::move(id);
  session.started_at = start;
  session.ended_at = start + 12min;
  session.provider = "豆包同声传译";
  session.direction = "中文 ⇄ English";
  session.captions = std::move(captions);
  return session;
}

// An archive loaded from files of the given sessions.
class HistoryTest : public ::testing::Test {
 protected:
  void load(const std::vector<Session>& sessions) {
    for (const Session& session : sessions) write_text(folder / (session.id + ".json"), serialize_session(session));
    auto loaded = load_archive(folder.path());
    ASSERT_TRUE(loaded);
    archive = *loaded;
  }
  std::vector<std::string> ids(const std::vector<HistoryRow>& rows) {
    std::vector<std::string> result;
    for (const HistoryRow& row : rows) result.push_back(row.id);
    return result;
  }
  std::vector<HistoryRow> list(std::string_view query, bool english = false, std::size_t limit = SIZE_MAX) {
    auto view = archive->view();
    return list_history_rows(view, query, english, clock, limit);
  }

  TempFolder folder;
  FixedZone zone;
  HistoryClock clock{utc(2025, 3, 14, 12, 0, 0), &zone};
  std::shared_ptr<SessionArchive> archive;
};

TEST(SessionTitle, ComesFromTheFirstCaptionWithText) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<std::string> originals;
    const char* chinese;
    const char* english;
  };
  const std::string fifty = "这是一个很长的句子" + std::string(41, 'x');
  const std::vector<Case> cases = {
      {"36 characters of a 50-character original", "meeting", {fifty},
       "这是一个很长的句子xxxxxxxxxxxxxxxxxxxxxxxxxxx", "这是一个很长的句子xxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"a blank first caption is passed over", "meeting", {"  ", "\t 第二句 \n"}, "第二句", "第二句"},
      {"all captions blank", "meeting", {" ", ""}, "未命名会话", "Untitled session"},
      {"no captions", "meeting", {}, "未命名会话", "Untitled session"},
      {"venue without text", "venue", {}, "会场口译 · 未命名会话", "Venue interpretation · Untitled session"},
      {"venue with text", "venue", {"Bonjour"}, "会场口译 · Bonjour", "Venue interpretation · Bonjour"},
  };
  for (const Case& c : cases) {
    Session session;
    session.mode = c.mode;
    for (const std::string& original : c.originals) session.captions.push_back({true, original, "", 0});
    EXPECT_EQ(session_title(session, false), c.chinese) << c.name;
    EXPECT_EQ(session_title(session, true), c.english) << c.name;
  }
}

TEST(DayLabel, FollowsTheLocalDateAcrossMidnightAndADaylightSavingChange) {
  FixedZone zone;  // UTC+1, UTC+2 from 2025-03-30T01:00Z
  struct Case {
    const char* name;
    UtcNanoseconds start, now;
    const char* chinese;
    const char* english;
  };
  const Case cases[] = {
      {"same local day", utc(2025, 3, 14, 0, 30, 0), utc(2025, 3, 14, 22, 0, 0), "今天", "Today"},
      {"23:50 yesterday seen after midnight", utc(2025, 3, 13, 22, 50, 0), utc(2025, 3, 13, 23, 10, 0), "昨天",
       "Yesterday"},
      {"two days back", utc(2025, 3, 4, 22, 50, 0), utc(2025, 3, 6, 23, 10, 0), "3月4日", "Mar 04"},
      // 22:30Z is 00:30 on the 31st in summer time (23:30 on the 30th at the winter offset).
      {"summer time moves the start to the next day", utc(2025, 3, 30, 22, 30, 0), utc(2025, 3, 31, 10, 0, 0),
       "今天", "Today"},
      {"late on the day of the change", utc(2025, 3, 29, 22, 30, 0), utc(2025, 3, 30, 21, 59, 0), "昨天",
       "Yesterday"},
      {"a date in another year shows no year", utc(2024, 12, 5, 9, 0, 0), utc(2025, 3, 14, 9, 0, 0), "12月5日",
       "Dec 05"},
  };
  for (const Case& c : cases) {
    Session session = meeting("x", c.start);
    const HistoryClock clock{c.now, &zone};
    EXPECT_EQ(session_day_label(session, false, clock), c.chinese) << c.name;
    EXPECT_EQ(session_day_label(session, true, clock), c.english) << c.name;
  }
}

TEST(Subtitle, ShowsLocalTimeWholeMinutesAndTheProvider) {
  FixedZone zone;
  const HistoryClock clock{utc(2025, 3, 14, 12, 0, 0), &zone};
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> length;  // none: never finished
    std::uint64_t last_caption_ms;
    bool running;
    const char* chinese;
  };
  const Case cases[] = {
      {"59 seconds", 59s, 0, false, "09:30 · 1 分钟 · 豆包同声传译"},
      {"119 seconds", 119s, 0, false, "09:30 · 1 分钟 · 豆包同声传译"},
      {"120 seconds", 120s, 0, false, "09:30 · 2 分钟 · 豆包同声传译"},
      {"never finished ends at its last caption", std::nullopt, 600'500, false, "09:30 · 10 分钟 · 豆包同声传译"},
      {"the running session lasts until now", std::nullopt, 60'000, true, "09:30 · 210 分钟 · 豆包同声传译"},
  };
  for (const Case& c : cases) {
    Session session = meeting("x", utc(2025, 3, 14, 8, 30, 0), {{true, "a", "b", c.last_caption_ms}});
    session.ended_at.reset();
    if (c.length) session.ended_at = session.started_at + *c.length;
    EXPECT_EQ(session_list_subtitle(session, false, false, clock, c.running), c.chinese) << c.name;
  }
  Session session = meeting("x", utc(2025, 3, 14, 8, 30, 0));
  EXPECT_EQ(session_list_subtitle(session, false, true, clock),
            "今天 09:30 · 12 分钟 · 豆包同声传译 · 中文 ↔ English");
  EXPECT_EQ(session_list_subtitle(session, true, true, clock),
            "Today 09:30 · 12 min · Doubao Interpreter · 中文 ↔ English");
}

// The service is named in the interface's language, whatever language it was stored in.
TEST(Subtitle, NamesTheServiceInTheInterfacesLanguage) {
  FixedZone zone;
  const HistoryClock clock{utc(2025, 3, 14, 12, 0, 0), &zone};
  struct Case {
    const char* stored;
    const char* chinese;
    const char* english;
  };
  const Case cases[] = {
      {"Zorvel 服务", "Zorvel 服务", "Zorvel service"},
      {"豆包同声传译", "豆包同声传译", "Doubao Interpreter"},
      {"千问 Live", "千问 Live", "Qwen Live"},
      {"Gemini Live", "Gemini Live", "Gemini Live"},
      {"OpenAI Realtime", "OpenAI Realtime", "OpenAI Realtime"},
  };
  for (const Case& c : cases) {
    Session session = meeting("x", utc(2025, 3, 14, 8, 30, 0));
    session.provider = c.stored;
    EXPECT_EQ(session_list_subtitle(session, false, false, clock), fmt::format("09:30 · 12 分钟 · {}", c.chinese));
    EXPECT_EQ(session_list_subtitle(session, true, false, clock), fmt::format("09:30 · 12 min · {}", c.english));
    EXPECT_EQ(session_list_subtitle(session, true, true, clock),
              fmt::format("Today 09:30 · 12 min · {} · 中文 ↔ English", c.english));
  }
}

TEST_F(HistoryTest, SearchMatchesTitlesAndCaptionsIgnoringCase) {
  load({
      meeting("a", utc(2025, 3, 14, 9, 0, 0), {{true, "hello world", "你好世界", 0}}),
      meeting("b", utc(2025, 3, 14, 8, 0, 0), {{false, "Straße", "GRÜN", 0}}),
      meeting("c", utc(2025, 3, 13, 8, 0, 0), {{true, " ", "", 0}}),
      meeting("empty", utc(2025, 3, 14, 10, 0, 0), {}),
  });
  struct Case {
    const char* query;
    bool english;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"HELLO", false, {"a"}},
      {"  ", false, {"a", "b", "c"}},
      {"", false, {"a", "b", "c"}},
      {"grün", false, {"b"}},
      {"世界", false, {"a"}},
      {"untitled", true, {"c"}},
      {"untitled", false, {}},
      {"未命名", false, {"c"}},
      {"world\n你好", false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(list(c.query, c.english)), c.ids) << c.query;
}

TEST_F(HistoryTest, TypingOnFindsWhatTheLongerQueryMatchesAfterCaptionsChange) {
  load({meeting("old", utc(2025, 3, 14, 9, 0, 0), {{true, "budget review", "预算", 0}})});
  const std::string live = archive->begin_meeting("豆包同声传译", "中文 ⇄ English", "zh", "en");
  const std::vector<CaptionListRow> first = {{"the plan", "计划", true}};
  ASSERT_TRUE(archive->sync_captions(live, first));
  // Typing "bu", "bud": the running session misses both.
  EXPECT_EQ(ids(list("bu")), (std::vector<std::string>{"old"}));
  EXPECT_EQ(ids(list("bud")), (std::vector<std::string>{"old"}));
  // Its captions change: the next, longer query looks at it again.
  const std::vector<CaptionListRow> second = {{"the plan", "计划", true}, {"a budget", "预算", true}};
  ASSERT_TRUE(archive->sync_captions(live, second));
  EXPECT_EQ(ids(list("budg")), (std::vector<std::string>{live, "old"}));
  // A miss in one interface language says nothing of the other's titles.
  EXPECT_EQ(ids(list("untitled", false)), (std::vector<std::string>{}));
  load({meeting("blank", utc(2025, 3, 14, 8, 0, 0), {{true, " ", "", 0}})});
  EXPECT_EQ(ids(list("untitled", false)), (std::vector<std::string>{}));
  EXPECT_EQ(ids(list("untitled s", true)), (std::vector<std::string>{"blank"}));
  EXPECT_EQ(ids(list("untitled", false)), (std::vector<std::string>{}));
  // Deleting characters widens the search again.
  EXPECT_EQ(ids(list("unti", true)), (std::vector<std::string>{"blank"}));
}

// The search texts are prepared text by text (by the file readers for loaded sessions, by the
// search for a running one); a search must find exactly what the whole joined text lower-cased
// at once would find, also where a text needs the full case rules.
TEST_F(HistoryTest, SearchFindsWhatTheWholeLowerCasedTextContains) {
  const std::vector<std::vector<Caption>> sessions = {
      {{true, "Budget REVIEW", "预算审查", 0}},
      {{false, "ΟΔΟΣ", "Straße", 0}, {true, "İstanbul", "ＡＢＣ！", 0}},
      {{true, "ΣΑΣ", "σας ΚΑΙ", 0}},
      {{true, "\xff broken", "ÜNÏCODE ÉTÉ", 0}},
      {{true, "", "", 0}, {true, "中文 AND English？", "mixed", 0}},
  };
  std::vector<Session> files;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    files.push_back(meeting(fmt::format("s{}", i), utc(2025, 3, 14, 9, static_cast<int>(i), 0), sessions[i]));
  }
  load(files);
  // The same captions in a running session, copied in after the load.
  const std::string live = archive->begin_meeting("豆包同声传译", "中文 ⇄ English", "zh", "en");
  std::vector<CaptionListRow> live_rows;
  for (const auto& captions : sessions) {
    for (const Caption& caption : captions) live_rows.push_back({caption.original, caption.translation, caption.mine});
  }
  ASSERT_TRUE(archive->sync_captions(live, live_rows));
  // The sessions as the archive holds them (a file keeps broken UTF-8 as U+FFFD).
  std::vector<Session> all;
  {
    auto view = archive->view();
    for (const ArchivedSession& entry : view.sessions()) all.push_back(entry.session);
  }
  ASSERT_EQ(all.size(), sessions.size() + 1);

  for (const std::string query : {"budget review", "οδος", "ς", "σας", "istanbul", "i̇stanbul", "abc！", "straße",
                                  "ünïcode été", "and english？", "\xef\xbf\xbd", "e\nm", "ΚΑΙ", "r"}) {
    for (const bool english : {false, true}) {
      // Reference: every text joined into one, lower-cased as a whole.
      std::set<std::string> expected;
      for (const Session& session : all) {
        std::string joined;
        for (const Caption& caption : session.captions) joined += caption.original + "\n" + caption.translation + "\n";
        const std::string prepared = prepare_search_query(query);
        const bool in_text = query.find('\n') == std::string::npos && base::unicode_lowercase(joined).contains(prepared);
        if (in_text || base::unicode_lowercase(session_title(session, english)).contains(prepared)) expected.insert(session.id);
      }
      const auto rows = ids(list(query, english));
      EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), expected) << query << (english ? " (English)" : "");
    }
  }
}

// A caption text longer than the limit is held cut, but searched whole: words past the cut are
// found in the original and in the translation; a query never runs from one text into the next.
TEST_F(HistoryTest, ALongCaptionIsSearchedWhole) {
  std::string long_original;
  while (char_count(long_original) <= 2 * kCaptionTextLimit) long_original += "会议记录 ";
  long_original += "Quarterly FORECAST";
  std::string long_translation(3 * kCaptionTextLimit, 'x');
  long_translation += " 结尾的词";
  load({meeting("long", utc(2025, 3, 14, 9, 0, 0), {{true, long_original, long_translation, 0}, {true, "next", "下一", 0}}),
        meeting("short", utc(2025, 3, 14, 8, 0, 0), {{true, "forecast", "预测", 0}})});
  {
    auto view = archive->view();
    ASSERT_LT(view.find("long")->session.captions[0].original.size(), long_original.size()) << "held cut";
  }
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"quarterly forecast", {"long"}},
      {"forecast", {"long", "short"}},
      {"结尾的词", {"long"}},
      {"记录 quarterly", {"long"}},
      {"结尾的词\nnext", {}},
      {"结尾的词next", {}},
      {"forecastxxx", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(list(c.query)), c.ids) << c.query;
}

TEST_F(HistoryTest, DayHeadingsFollowTheFilteredList) {
  load({
      meeting("t1", utc(2025, 3, 14, 11, 0, 0), {{true, "alpha", "", 0}}),
      meeting("t2", utc(2025, 3, 14, 10, 0, 0), {{true, "beta", "", 0}}),
      meeting("y1", utc(2025, 3, 13, 10, 0, 0), {{true, "beta", "", 0}}),
      meeting("y2", utc(2025, 3, 13, 9, 0, 0), {{true, "gamma", "", 0}}),
  });
  const auto all = list("");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].day_label, "今天");
  EXPECT_TRUE(all[0].starts_day);
  EXPECT_FALSE(all[1].starts_day);
  EXPECT_TRUE(all[2].starts_day);
  EXPECT_EQ(all[2].day_label, "昨天");
  EXPECT_FALSE(all[3].starts_day);
  EXPECT_EQ(all[0].subtitle, "12:00 · 12 分钟 · 豆包同声传译");
  EXPECT_EQ(all[0].title, "alpha");

  const auto filtered = list("beta");
  ASSERT_EQ(ids(filtered), (std::vector<std::string>{"t2", "y1"}));
  EXPECT_TRUE(filtered[0].starts_day) << "the first listed row of today";
  EXPECT_TRUE(filtered[1].starts_day);
  EXPECT_EQ(ids(list("", false, 3)), (std::vector<std::string>{"t1", "t2", "y1"}));
}

TEST_F(HistoryTest, RecordViewShowsEveryCaptionWithItsLocalTimeAndLanguages) {
  Session two_way = meeting("m", utc(2025, 3, 14, 8, 0, 0),
                            {{true, "你好", "Hello", 0}, {false, "Fine", "好", 65'000}});
  two_way.direction = "English ⇄ 中文";
  Session venue = meeting("v", utc(2025, 3, 14, 7, 0, 0), {{true, "Bonjour", "你好", 1'000}});
  venue.mode = "venue";
  venue.source_code = "AUTO";
  load({two_way, venue});
  auto view = archive->view();
  auto record = history_record(view, "m", true, clock);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, "你好");
  EXPECT_EQ(record->meta, "Today 09:00 · 12 min · Doubao Interpreter · English ↔ 中文");
  EXPECT_TRUE(record->is_english);
  ASSERT_EQ(record->rows.size(), 2u);
  EXPECT_EQ(record->rows[0], (RecordRow{"你好", "zh", "en", "09:00:00", "Hello", true, false}));
  EXPECT_EQ(record->rows[1], (RecordRow{"Fine", "en", "zh", "09:01:05", "好", false, false}));

  auto venue_record = history_record(view, "v", false, clock);
  ASSERT_TRUE(venue_record);
  EXPECT_FALSE(venue_record->is_english);
  EXPECT_EQ(venue_record->rows[0], (RecordRow{"Bonjour", "AUTO", "en", "08:00:01", "你好", true, true}));
  EXPECT_FALSE(history_record(view, "gone", false, clock));
}

TEST(RecordRows, AnOffsetThatWouldOverflowKeepsTheStartTime) {
  FixedZone zone;
  Session session = meeting("m", utc(2025, 3, 14, 8, 0, 0),
                            {{true, "a", "b", UINT64_MAX}, {true, "c", "d", 0}, {true, "e", "f", 999}});
  const auto rows = build_record_rows(session, zone);
  EXPECT_EQ(rows[0].time, "09:00:00");
  EXPECT_EQ(rows[1].time, "09:00:00");
  EXPECT_EQ(rows[2].time, "09:00:00");
}

}  // namespace
}  // namespace zorvel::app
