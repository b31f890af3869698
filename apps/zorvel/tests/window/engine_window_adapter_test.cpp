#include "window/engine_window_adapter.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using engine::Direction;

// A real window facade on the offscreen platform, its interface event loop, and the two
// direction counters. Reports are made on a worker thread, as the engine thread makes them.
class EngineWindowAdapterTest : public ::testing::Test {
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
    loop = std::make_unique<ui::UiEventLoop>();
    window = ui::MainWindow::make();
    window->on_stop_translation([this] { ++stop_calls; });
  }
  void TearDown() override {
    drain();
    loop.reset();
  }

  EngineWindowAdapter adapter(EngineWindowAdapter::Hooks hooks = {}) {
    return EngineWindowAdapter(window->as_weak(), {speak, listen}, std::move(hooks));
  }
  template <typename F>
  void from_worker(F report) {
    std::thread worker(std::move(report));
    worker.join();
  }
  static void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  std::unique_ptr<ui::UiEventLoop> loop;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<base::Generation> speak = std::make_shared<base::Generation>(3);
  std::shared_ptr<base::Generation> listen = std::make_shared<base::Generation>(5);
  int stop_calls = 0;
};

TEST_F(EngineWindowAdapterTest, ReadyMarksTheSessionLiveOnlyWhenCurrentAndTranslating) {
  auto a = adapter();
  struct Case {
    const char* name;
    bool translating;
    Direction direction;
    std::uint64_t generation;
    bool live;
  };
  const Case cases[] = {
      {"current speak", true, Direction::Speak, 3, true},
      {"current listen", true, Direction::Listen, 5, true},
      {"overtaken start", true, Direction::Speak, 2, false},
      {"other direction's number", true, Direction::Listen, 3, false},
      {"no longer translating", false, Direction::Speak, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->set_session_live(false);
    window->set_status_text("before");
    window->set_session_status_code(1);
    window->set_translating(c.translating);
    from_worker([&] { a.post_direction_ready(c.direction, c.generation); });
    EXPECT_FALSE(window->get_session_live());  // nothing happens before the interface thread runs it
    drain();
    EXPECT_EQ(window->get_session_live(), c.live);
    EXPECT_EQ(window->get_status_text().toStdString(), c.live ? std::string(kSessionStartedStatus) : "before");
    EXPECT_EQ(window->get_session_status_code(), c.live ? 0 : 1);
  }
}

TEST_F(EngineWindowAdapterTest, FailureShowsOnlyWhileBothCountersHoldTheirValues) {
  int follow_ups = 0;
  EngineWindowAdapter::Hooks hooks;
  hooks.after_failure = [&](ui::MainWindow&) { ++follow_ups; };
  auto a = adapter(std::move(hooks));
  window->set_translating(true);
  window->set_session_status_code(1);

  from_worker([&] { a.post_direction_failure("我说：boom", {3, 4}); });  // listen moved on
  drain();
  EXPECT_TRUE(window->get_translating());
  EXPECT_EQ(window->get_session_status_code(), 1);
  EXPECT_EQ(follow_ups, 0);

  from_worker([&] { a.post_direction_failure("我说：boom", {3, 5}); });
  drain();
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(window->get_status_text().toStdString(), kConnectionFailedStatus);
  EXPECT_EQ(window->get_session_status_code(), 2);  // the interface shows the failure by this code
  EXPECT_EQ(window->get_notice_text().toStdString(), "我说：boom");
  EXPECT_EQ(follow_ups, 1);
}

TEST_F(EngineWindowAdapterTest, ACounterThatMovesAfterPostingDropsTheReport) {
  auto a = adapter();
  window->set_translating(true);
  from_worker([&] { a.post_session_status(Direction::Listen, 5, "余额不足"); });
  listen->bump();  // a newer start of Listen before the interface thread gets to it
  drain();
  EXPECT_EQ(stop_calls, 0);
  EXPECT_TRUE(window->get_translating());
  EXPECT_TRUE(window->get_notice_text().isEmpty());
}

TEST_F(EngineWindowAdapterTest, SessionStatusStopsTheSessionWithTheMessage) {
  auto a = adapter();
  window->set_translating(true);
  window->set_session_status_code(1);
  from_worker([&] { a.post_session_status(Direction::Speak, 3, "请配置个人密钥"); });
  drain();
  EXPECT_EQ(stop_calls, 1);
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(window->get_status_text().toStdString(), kAccessCheckFailedStatus);
  EXPECT_EQ(window->get_session_status_code(), 0);
  EXPECT_EQ(window->get_notice_text().toStdString(), "请配置个人密钥");
}

TEST_F(EngineWindowAdapterTest, CaptionsReachTheSinkByTheirDirectionsCounter) {
  std::vector<engine::TranscriptUpdate> shown;
  EngineWindowAdapter::Hooks hooks;
  hooks.captions = [&](ui::MainWindow&, const engine::TranscriptUpdate& u) { shown.push_back(u); };
  auto a = adapter(std::move(hooks));
  const engine::TranscriptUpdate listen_final{Direction::Listen, "hello", true, engine::kTranscriptFinal};
  const engine::TranscriptUpdate speak_delta{Direction::Speak, "你好", false, 0};
  from_worker([&] {
    a.post_caption(5, listen_final);
    a.post_caption(3, speak_delta);
    a.post_caption(3, listen_final);  // Listen's counter holds 5
  });
  drain();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], listen_final);
  EXPECT_EQ(shown[1], speak_delta);

  // Without a sink captions are dropped.
  auto bare = adapter();
  from_worker([&] { bare.post_caption(5, listen_final); });
  drain();
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(EngineWindowAdapterTest, DueLevelReportsReachTheLevelBar) {
  int blocks = 0;
  EngineWindowAdapter::Hooks hooks;
  hooks.mic_level = [&](const audio::CaptureBlock&) -> std::optional<EngineWindowAdapter::MicLevel> {
    if (++blocks % 2 == 1) return std::nullopt;  // not due yet
    return EngineWindowAdapter::MicLevel{"麦克风输入 -23 dBFS", 0.6f};
  };
  auto a = adapter(std::move(hooks));
  audio::CaptureBlock block;
  from_worker([&] { a.mic_block(block); });
  drain();
  EXPECT_TRUE(window->get_mic_probe_text().isEmpty());
  from_worker([&] { a.mic_block(block); });
  drain();
  EXPECT_EQ(window->get_mic_probe_text().toStdString(), "麦克风输入 -23 dBFS");
  EXPECT_FLOAT_EQ(window->get_mic_level(), 0.6f);
}

TEST_F(EngineWindowAdapterTest, NothingHappensWithoutWindowOrEventLoop) {
  auto a = adapter();
  std::weak_ptr<ui::MainWindow> watched = window;
  from_worker([&] { a.post_session_status(Direction::Speak, 3, "gone"); });
  window.reset();  // the window closes before the report runs
  drain();
  EXPECT_TRUE(watched.expired());  // the queued report did not keep it alive
  EXPECT_EQ(stop_calls, 0);

  window = ui::MainWindow::make();
  window->set_translating(true);
  auto b = adapter();
  loop.reset();  // no event loop: the report is dropped at once
  from_worker([&] { b.post_session_status(Direction::Speak, 3, "late"); });
  loop = std::make_unique<ui::UiEventLoop>();
  drain();
  EXPECT_TRUE(window->get_translating());
  EXPECT_TRUE(window->get_notice_text().isEmpty());
}

}  // namespace
}  // namespace zorvel::app
