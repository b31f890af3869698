// Live-session notices on the real window: the capture host's failure and interruption, current
// or overtaken, from a host that really fails or exits; and the history rebuild after a failed
// connection.

#include "session/notices.hpp"
#include "startup/capture_notice.hpp"

#include "../devices/device_fixture.hpp"
#include "command_support.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace zorvel::app::testing {
namespace {

using zorvel::testing::eventually;
using zorvel::testing::kPatience;

class Notices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_gui_application(); }
  void SetUp() override {
    loop = std::make_unique<ui::UiEventLoop>();
    window = ui::MainWindow::make();
    window->set_source_ready(true);
  }
  void TearDown() override {
    drain();
    loop.reset();
  }
  static void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // Runs the interface loop until `done` or the patience runs out.
  bool until(const std::function<bool()>& done) {
    return eventually(kPatience, [&] {
      drain();
      return done();
    });
  }

  std::unique_ptr<ui::UiEventLoop> loop;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<base::Generation> requests = std::make_shared<base::Generation>(6);

  // The capture links' notice poster as start-up builds it.
  std::function<void(audio::CaptureNotice, std::uint64_t)> poster() {
    return [handle = window->as_weak(), requests = requests](audio::CaptureNotice notice, std::uint64_t request) {
      post_capture_notice(handle, requests, notice, request);
    };
  }
};

TEST_F(Notices, CaptureNoticesOfTheCurrentRequestOnly) {
  struct Case {
    const char* name;
    audio::CaptureNotice notice;
    std::uint64_t request;
    std::string shown;
    bool source_ready;
  };
  const Case cases[] = {
      {"failed", audio::CaptureNotice::Failed, 6, "对方音频采集失败；请重新选择来源或检查录制权限", true},
      {"interrupted", audio::CaptureNotice::Interrupted, 6, "对方音频采集已中断；请重新选择来源", false},
      {"overtaken failure", audio::CaptureNotice::Failed, 5, "", true},
      {"overtaken interruption", audio::CaptureNotice::Interrupted, 5, "", true},
  };
  auto post = poster();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->set_notice_text("");
    window->set_source_ready(true);
    std::thread reader([&] { post(c.notice, c.request); });
    reader.join();
    drain();
    EXPECT_EQ(text(window->get_notice_text()), c.shown);
    EXPECT_EQ(window->get_source_ready(), c.source_ready);
  }
}

TEST_F(Notices, ANoticeAfterTheWindowClosedIsDropped) {
  auto post = poster();
  window.reset();
  std::thread reader([&] { post(audio::CaptureNotice::Interrupted, 6); });
  reader.join();
  drain();  // nothing to crash on
}

// A stand-in capture host: a shell script of fixed lines in a temporary folder.
struct ScriptHost {
  TempFolder folder;
  std::filesystem::path path;
  explicit ScriptHost(const std::string& body) : path(folder.path() / "host.sh") {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
  }
};

struct NullListenSender final : audio::ListenBlockSender {
  audio::ListenSendResult try_send(audio::ListenBlock, std::optional<base::Clock::time_point>, const base::Generation*,
                                   std::uint64_t) override {
    return audio::ListenSendResult::Sent;
  }
};

audio::CaptureContext capture_context(const std::shared_ptr<base::Generation>& requests,
                                      std::function<void(audio::CaptureNotice, std::uint64_t)> post) {
  audio::ListenCaptureLinks links{std::make_shared<NullListenSender>(),
                                  [](const base::Generation&, std::uint64_t) {}, std::move(post)};
  return {requests, requests->current(), std::make_shared<std::atomic<bool>>(false), std::move(links)};
}

TEST_F(Notices, AHostThatExitsInterruptsTheSource) {
  ScriptHost host("printf '{\"sampleRate\":48000}\\n' >&2\nprintf 'abcd'\nsleep 1\nexit 0");
  auto child = audio::start_capture_host(host.path, audio::ListenSourceSystem{}, ::getpid(),
                                         capture_context(requests, poster()));
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(until([&] { return !window->get_source_ready(); }));
  EXPECT_EQ(text(window->get_notice_text()), "对方音频采集已中断；请重新选择来源");
  child->stop();
}

TEST_F(Notices, AHostThatReportsAnErrorLeavesTheSourceReadyMark) {
  ScriptHost host(
      "printf '{\"sampleRate\":48000}\\n' >&2\n"
      "printf '{\"event\":\"error\",\"code\":\"capture_failed\",\"message\":\"no stream\"}\\n' >&2\n"
      "exec sleep 30");
  auto child = audio::start_capture_host(host.path, audio::ListenSourceSystem{}, ::getpid(),
                                         capture_context(requests, poster()));
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(until([&] { return !window->get_notice_text().isEmpty(); }));
  EXPECT_EQ(text(window->get_notice_text()), "对方音频采集失败；请重新选择来源或检查录制权限");
  EXPECT_TRUE(window->get_source_ready());
  child->stop();
}

// A failed connection rebuilds the history lists for the current search, unless overtaken.
TEST_F(Notices, ConnectionFailureRebuildsTheHistoryList) {
  std::vector<std::string> rebuilt;
  auto speak = std::make_shared<base::Generation>(3);
  auto listen = std::make_shared<base::Generation>(5);
  EngineWindowAdapter adapter(
      window->as_weak(), {speak, listen},
      {.captions = {},
       .after_failure = history_rebuild_after_failure(
           [&](ui::MainWindow&, const std::string& query) { rebuilt.push_back(query); }),
       .mic_level = {}});
  window->set_history_query("周会");
  window->set_translating(true);
  std::thread engine([&] {
    adapter.post_direction_failure("network down", {3, 4});  // Listen restarted meanwhile
    adapter.post_direction_failure("network down", {3, 5});
  });
  engine.join();
  drain();
  EXPECT_EQ(rebuilt, std::vector<std::string>{"周会"});
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(text(window->get_notice_text()), "network down");
}

}  // namespace
}  // namespace zorvel::app::testing
