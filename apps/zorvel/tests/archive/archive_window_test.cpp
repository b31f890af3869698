#include "archive/archive_startup.hpp"
#include "archive/archive_window.hpp"

#include "archive_test_support.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::FixedZone;
using testing::TempFolder;
using testing::utc;
using testing::write_text;

// The real window facade on the offscreen platform and an archive in a temporary folder.
class ArchiveWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zorvel_app_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives for the whole test program
  }

  void SetUp() override {
    window = ui::MainWindow::make();
    ArchiveOptions options;
    options.steady = &clock;
    auto loaded = load_archive(folder.path(), std::move(options));
    ASSERT_TRUE(loaded);
    archive = *loaded;
  }

  void add_file(const std::string& id, UtcNanoseconds start, const std::string& original,
                const std::string& subfolder = "") {
    Session session;
    session.mode = "meeting";
    session.id = id;
    session.started_at = start;
    session.ended_at = start + 5min;
    session.provider = "豆包同声传译";
    session.direction = "中文 ⇄ English";
    session.captions = {{true, original, "t", 0}};
    write_text(folder.path() / subfolder / (id + ".json"), serialize_session(session));
  }

  static std::vector<QString> ids(const ui::Rows<ui::SessionListRow>& rows) {
    std::vector<QString> result;
    for (const auto& row : *rows) result.push_back(row.record_id);
    return result;
  }

  TempFolder folder;
  base::ManualClock clock;
  FixedZone zone;
  HistoryClock history{utc(2025, 3, 14, 12, 0, 0), &zone};
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SessionArchive> archive;
};

TEST_F(ArchiveWindowTest, RecentRowsStayUnfilteredWhileTheHistoryFollowsTheQuery) {
  for (int i = 0; i < 7; ++i) {
    add_file("s" + std::to_string(i), utc(2025, 3, 14, 10, i, 0), i == 2 || i == 5 ? "match me" : "other");
  }
  auto loaded = load_archive(folder.path());
  ASSERT_TRUE(loaded);
  archive = *loaded;
  window->set_history_query(QStringLiteral("  MATCH "));
  refresh_history_from_window(*window, *archive, history);
  EXPECT_EQ(ids(window->get_recent_rows()),
            (std::vector<QString>{"s6", "s5", "s4", "s3", "s2"}));
  EXPECT_EQ(ids(window->get_history_rows()), (std::vector<QString>{"s5", "s2"}));
  const auto& first = window->get_history_rows()->front();
  EXPECT_EQ(first.day_label, QStringLiteral("今天"));
  EXPECT_EQ(first.subtitle, QStringLiteral("11:05 · 5 分钟 · 豆包同声传译"));
  EXPECT_TRUE(first.new_day);

  window->set_english_ui(true);
  refresh_history_list(*window, *archive, QString(), history);
  EXPECT_EQ(window->get_history_rows()->size(), 7u);
  EXPECT_EQ(window->get_history_rows()->front().subtitle, QStringLiteral("11:06 · 5 min · Doubao Interpreter"));
}

// A session of the hosted service: its rows and record name the service in the interface's
// language, and again in the other after each switch (the language change refreshes both).
TEST_F(ArchiveWindowTest, TheHostedServiceIsNamedInTheInterfacesLanguage) {
  Session session;
  session.mode = "meeting";
  session.id = "hosted";
  session.started_at = utc(2025, 3, 14, 14, 25, 0);
  session.ended_at = session.started_at + 1min;
  session.provider = "Zorvel 服务";
  session.direction = "中文 ⇄ English";
  session.captions = {{true, "你好", "Hello", 0}};
  write_text(folder.path() / "hosted.json", serialize_session(session));
  auto loaded = load_archive(folder.path());
  ASSERT_TRUE(loaded);
  archive = *loaded;
  struct Case {
    bool english;
    const char* subtitle;
    const char* meta;
  };
  const Case cases[] = {
      {true, "15:25 · 1 min · Zorvel service", "Today 15:25 · 1 min · Zorvel service · 中文 ↔ English"},
      {false, "15:25 · 1 分钟 · Zorvel 服务", "今天 15:25 · 1 分钟 · Zorvel 服务 · 中文 ↔ English"},
      {true, "15:25 · 1 min · Zorvel service", "Today 15:25 · 1 min · Zorvel service · 中文 ↔ English"},
  };
  for (const Case& c : cases) {
    window->set_english_ui(c.english);
    refresh_history_from_window(*window, *archive, history);
    ASSERT_TRUE(show_history_record(*window, *archive, QStringLiteral("hosted"), history));
    ASSERT_EQ(window->get_history_rows()->size(), 1u);
    ASSERT_EQ(window->get_recent_rows()->size(), 1u);
    EXPECT_EQ(window->get_history_rows()->front().subtitle, QString::fromUtf8(c.subtitle));
    EXPECT_EQ(window->get_recent_rows()->front().subtitle, QString::fromUtf8(c.subtitle));
    EXPECT_EQ(window->get_record_meta_text(), QString::fromUtf8(c.meta));
  }
}

TEST_F(ArchiveWindowTest, RecordViewFillsTheRecordPropertiesAndIgnoresUnknownIds) {
  add_file("rec", utc(2025, 3, 14, 9, 0, 0), "你好");
  auto loaded = load_archive(folder.path());
  ASSERT_TRUE(loaded);
  archive = *loaded;
  window->set_record_notice(QStringLiteral("old notice"));
  ASSERT_TRUE(show_history_record(*window, *archive, QStringLiteral("rec"), history));
  EXPECT_EQ(window->get_selected_record_id(), QStringLiteral("rec"));
  EXPECT_EQ(window->get_record_title(), QStringLiteral("你好"));
  EXPECT_EQ(window->get_record_meta_text(), QStringLiteral("今天 10:00 · 5 分钟 · 豆包同声传译 · 中文 ↔ English"));
  EXPECT_FALSE(window->get_record_is_english());
  ASSERT_EQ(window->get_record_rows()->size(), 1u);
  EXPECT_EQ(window->get_record_rows()->front().time_text, QStringLiteral("10:00:00"));
  EXPECT_TRUE(window->get_record_notice().isEmpty());

  ASSERT_TRUE(archive->delete_session("rec"));
  EXPECT_FALSE(show_history_record(*window, *archive, QStringLiteral("rec"), history));
  EXPECT_EQ(window->get_selected_record_id(), QStringLiteral("rec")) << "nothing changed";
}

engine::TranscriptUpdate update(engine::Direction direction, std::string text, bool translated, std::uint8_t kind) {
  return engine::TranscriptUpdate{direction, std::move(text), translated, kind};
}

// A live two-way session fed through the caption sink: the window's lists are the newest 200
// display rows with their speaker side, the partial text keeps the first time stamp, and the
// archive session holds every display row.
TEST_F(ArchiveWindowTest, LiveCaptionsFillTheWindowAndTheArchiveSession) {
  int tick = 0;
  auto captions = std::make_shared<MeetingCaptions>(archive, [&tick] {
    const int seconds = 5 * 60 + 7 + tick++;
    return fmt::format("09:{:02}:{:02}", seconds / 60 % 60, seconds % 60);
  });
  auto sink = captions->sink();
  const std::string id = archive->begin_meeting("p", "中文 ⇄ English", "zh", "en");
  captions->reset(id, languages::LanguagePair::zh_en());

  std::mt19937 random(5);
  for (int utterance = 0; utterance < 400; ++utterance) {
    const auto direction = utterance % 3 == 0 ? engine::Direction::Listen : engine::Direction::Speak;
    sink(*window, update(direction, "第", false, 0));
    sink(*window, update(direction, std::to_string(utterance) + "句。", false, 0));
    sink(*window, update(direction, "Sentence " + std::to_string(utterance) + ".", true, random() % 2 ? 1 : 2));
    sink(*window, update(direction, "", false, 2));
    sink(*window, update(direction, "", true, 2));
  }
  const auto all = update_chat_rows(captions->log().rows, captions->log().rows.size(), false);
  ASSERT_GT(all.size(), kLiveRowLimit);
  const auto shown = window->get_transcript_rows();
  const auto lines = window->get_transcript_lines();
  ASSERT_EQ(shown->size(), kLiveRowLimit);
  ASSERT_EQ(lines->size(), kLiveRowLimit);
  for (std::size_t i = 0; i < kLiveRowLimit; ++i) {
    const ChatDisplayRow& row = all[all.size() - kLiveRowLimit + i];
    EXPECT_EQ((*shown)[i].source_text.toStdString(), row.source) << i;
    EXPECT_EQ((*shown)[i].translated_text.toStdString(), row.translation) << i;
    EXPECT_EQ((*shown)[i].mine, row.flags.mine) << i;
    EXPECT_EQ((*lines)[i].toStdString(), row.time) << i;
  }
  EXPECT_EQ(window->get_transcript_partial_text(), QStringLiteral("09:05"));

  archive->finish_active();
  ASSERT_EQ(archive->flush(20'000ms), std::nullopt);
  auto file = parse_session(testing::read_text(folder / (id + ".json")));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->captions.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(file->captions[i].original, all[i].source);
    EXPECT_EQ(file->captions[i].translation, all[i].translation);
    EXPECT_EQ(file->captions[i].mine, all[i].flags.mine);
  }

  // A new session starts from an empty log; captions never reach the finished session.
  captions->reset(std::nullopt, languages::LanguagePair::en_zh());
  sink(*window, update(engine::Direction::Speak, "Hi.", false, 2));
  EXPECT_EQ(window->get_transcript_rows()->size(), 1u);
  EXPECT_TRUE(window->get_transcript_rows()->front().mine);
  EXPECT_EQ(archive->view().find(id)->session.captions.size(), all.size());
}

// A caption far longer than speech, with a flag where the drawing stops: the window draws its
// first kCaptionTextLimit characters without splitting the flag, then "…"; the archive session,
// its file and its export keep it whole, and captions after it are archived as before.
TEST_F(ArchiveWindowTest, ALongCaptionIsDrawnShortAndKeptWholeInTheRecordAndTheExport) {
  auto captions = std::make_shared<MeetingCaptions>(archive, [] { return std::string("09:00:00"); });
  auto sink = captions->sink();
  const std::string id = archive->begin_meeting("p", "中文 ⇄ English", "zh", "en");
  captions->reset(id, languages::LanguagePair::zh_en());
  std::string head;
  for (std::size_t i = 0; i + 1 < kCaptionTextLimit; ++i) head += "字";
  const std::string tail = "\U0001F1E9\U0001F1EA" + std::string("后面的话都在这里");
  for (std::size_t at = 0; at < head.size(); at += 3 * 500) sink(*window, update(engine::Direction::Speak, head.substr(at, 3 * 500), false, 0));
  sink(*window, update(engine::Direction::Speak, tail, false, 0));
  sink(*window, update(engine::Direction::Speak, "", false, 2));
  sink(*window, update(engine::Direction::Speak, "下一句。", false, 2));

  std::string drawn;
  for (const auto& row : *window->get_transcript_rows()) drawn += row.source_text.toStdString();
  EXPECT_EQ(drawn, head + "…" + "下一句。");
  const auto joined = [](const std::vector<Caption>& rows) {
    std::string text;
    for (const Caption& caption : rows) text += caption.original;
    return text;
  };
  EXPECT_EQ(joined(archive->view().find(id)->session.captions), head + tail + "下一句。");
  archive->finish_active();
  ASSERT_EQ(archive->flush(20'000ms), std::nullopt);
  auto file = parse_session(testing::read_text(folder / (id + ".json")));
  ASSERT_TRUE(file);
  EXPECT_EQ(joined(file->captions), head + tail + "下一句。");
  auto exported = archive->export_session(id, folder / "Downloads");
  ASSERT_TRUE(exported) << exported.error().text;
  EXPECT_NE(testing::read_text(*exported).find("后面的话都在这里"), std::string::npos);
}

// The live lists are brought up to date in place from the list shown one event earlier; after
// every event of a random stream they must equal the newest 200 display rows computed from
// scratch, and a list the window handed out must never change afterwards.
TEST_F(ArchiveWindowTest, LiveListsEqualTheRowsFromScratchAfterEveryEvent) {
  int tick = 0;
  auto captions = std::make_shared<MeetingCaptions>(nullptr, [&tick] {
    const int seconds = tick++;
    return fmt::format("10:{:02}:{:02}", seconds / 60 % 60, seconds % 60);
  });
  auto sink = captions->sink();
  captions->reset(std::nullopt, languages::LanguagePair::zh_en());
  const std::vector<std::string> pieces = {"好", "的。", "Yes", ". ", "再说一遍？", "Again?", "", "嗯"};
  std::mt19937 random(36);
  ui::Rows<ui::CaptionPairRow> held;
  std::vector<ui::CaptionPairRow> held_copy;
  for (int event = 0; event < 4500; ++event) {
    const auto direction = random() % 2 == 0 ? engine::Direction::Listen : engine::Direction::Speak;
    const bool translated = random() % 2 == 0;
    const auto kind = static_cast<std::uint8_t>(random() % 5 == 0 ? 1 : (random() % 4 == 0 ? 2 : 0));
    sink(*window, update(direction, pieces[random() % pieces.size()], translated, kind));

    const auto all = update_chat_rows(captions->log().rows, captions->log().rows.size(), true);
    const auto shown = window->get_transcript_rows();
    const auto lines = window->get_transcript_lines();
    if (all.empty() && !shown) continue;
    ASSERT_TRUE(shown && lines) << event;
    ASSERT_EQ(shown->size(), all.size()) << event;
    ASSERT_EQ(lines->size(), all.size()) << event;
    for (std::size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ((*shown)[i].source_text.toStdString(), all[i].source) << event << " row " << i;
      ASSERT_EQ((*shown)[i].translated_text.toStdString(), all[i].translation) << event << " row " << i;
      ASSERT_EQ((*shown)[i].mine, all[i].flags.mine) << event << " row " << i;
      ASSERT_EQ((*lines)[i].toStdString(), all[i].time) << event << " row " << i;
    }
    // Someone else keeps a list for a while: it stays as it was, and the next lists are built
    // without it.
    if (held) {
      ASSERT_EQ(*held, held_copy) << event;
    }
    if (event % 7 == 0) {
      held = shown;
      held_copy = *shown;
    } else if (event % 7 == 3) {
      held.reset();
    }
  }
  EXPECT_EQ(window->get_transcript_rows()->size(), kLiveRowLimit) << "the stream passed the cap";
}

TEST_F(ArchiveWindowTest, WriteFailuresOfABeginOrFinishReachTheRecordNotice) {
  std::vector<std::function<void()>> posted;
  auto notices = archive_failure_notices(window->as_weak(), [&](std::function<void()> closure) {
    posted.push_back(std::move(closure));
    return true;
  });
  ::testing::internal::CaptureStderr();
  notices(WriteFailure{WriteReason::Update, "x", "disk full"});
  notices(WriteFailure{WriteReason::Begin, "x", "disk full"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ZORVEL_ARCHIVE update failed: disk full\n"), std::string::npos);
  EXPECT_NE(log.find("ZORVEL_ARCHIVE begin failed: disk full\n"), std::string::npos);
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  // The user reads what happens to the captions, not the system's text with its file path.
  EXPECT_EQ(window->get_record_notice().toStdString(), kSessionSaveFailedText);
}

TEST_F(ArchiveWindowTest, StartUpListsTheSessionsOnceTheFilesAreReadOffTheInterfaceThread) {
  std::filesystem::create_directories(folder / "settings/sessions");
  add_file("kept", utc(2025, 3, 14, 9, 0, 0), "你好", "settings/sessions");
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  auto started = start_session_archive(*window, folder / "settings", [&](std::function<void()> closure) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(closure));
    return true;
  });
  ASSERT_TRUE(started.archive);
  ASSERT_TRUE(started.engine_archive);
  ASSERT_TRUE(started.archive->wait_loaded(20'000ms));
  // The load's completion is posted from the reading thread just after the load counts as done.
  const auto deadline = std::chrono::steady_clock::now() + 20'000ms;
  std::function<void()> completion;
  while (!completion && std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex);
      if (!posted.empty()) completion = posted.front();
    }
    if (!completion) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(completion) << "the loaded list is posted to the interface thread";
  completion();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(posted.size(), 1u);
  }
  EXPECT_EQ(ids(window->get_history_rows()), (std::vector<QString>{"kept"}));

  const std::string id = started.archive->begin_meeting("p", "d", "zh", "en");
  started.captions->reset(id, languages::LanguagePair::zh_en());
  started.hooks.captions(*window, update(engine::Direction::Speak, "你好。", false, 2));
  EXPECT_TRUE(started.finish_on_exit());
  EXPECT_EQ(parse_session(testing::read_text(folder / ("settings/sessions/" + id + ".json")))->captions.size(), 1u);
}

TEST_F(ArchiveWindowTest, StartUpWithoutAUsableFolderRunsWithoutAnArchive) {
  write_text(folder / "sessions", "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  auto started = start_session_archive(*window, folder.path(), [](std::function<void()>) { return true; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started.archive);
  EXPECT_FALSE(started.engine_archive);
  EXPECT_NE(log.find("ZORVEL_ARCHIVE unavailable: "), std::string::npos) << log;
  EXPECT_TRUE(window->get_record_notice().startsWith(QStringLiteral("会话记录不可用：")));
  started.hooks.captions(*window, update(engine::Direction::Speak, "你好", false, 0));
  EXPECT_EQ(window->get_transcript_rows()->size(), 1u) << "captions still show";
}

}  // namespace
}  // namespace zorvel::app
