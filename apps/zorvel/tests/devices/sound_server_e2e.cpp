// The whole program while the user's sound server stops and starts again under it: a private
// PulseAudio server of this test alone (the test session that other tests share is never
// touched), restarted once while the program is idle and once during a live session.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "devices/audio_devices.hpp"
#include "devices/device_labels.hpp"

#include "command_support.hpp"
#include "pulse_session.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::find_item;
using testing::test_startup_options;
using testing::text;

bool devices_ready(ui::MainWindow& w) {
  return w.get_sound_server_reachable() && w.get_mic_ready() && w.get_source_ready() && w.get_speaker_ready() &&
         w.get_audio_route_ready() && !w.get_virtual_devices_missing();
}

std::string device_state(ui::MainWindow& w) {
  return "reachable " + std::to_string(w.get_sound_server_reachable()) + ", microphone " +
         std::to_string(w.get_mic_ready()) + ", source " + std::to_string(w.get_source_ready()) + ", speaker " +
         std::to_string(w.get_speaker_ready()) + ", route " + std::to_string(w.get_audio_route_ready()) +
         ", virtual devices missing " + std::to_string(w.get_virtual_devices_missing()) + ", notice " +
         text(w.get_notice_text());
}

// Starts a session as the user does and waits for its first caption.
void run_session_until_caption(ui::MainWindow& w, const PrivateHome& home) {
  w.set_translating(true);
  w.invoke_start_translation();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return w.get_session_live(); }))
      << text(w.get_status_text()) << " / " << text(w.get_notice_text());
  auto spoken = testing::speak_into_microphone(home);
  ASSERT_TRUE(testing::pump_until(2 * zorvel::testing::kPatience, [&] {
    const auto rows = w.get_transcript_rows();
    return rows && !rows->empty();
  })) << text(w.get_notice_text());
  EXPECT_TRUE(spoken.get());
}

// Idle: the loss is shown on the device rows and the virtual-device cards, and once the server is
// back the devices, the virtual devices and readiness return by themselves and a session works.
// Live: the session ends with the reason in its banner and its captions on screen and on disk;
// after the server's return a new session works, still without restarting the program.
TEST(SoundServer, StopsAndStartsIdleAndLiveAndTheProgramRecovers) {
  PrivateHome home;
  home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n" +
                      std::string(testing::kTestCables));
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  testing::FakeServices services;
  services.sign_in(home);
  StartupOptions options = test_startup_options();
  options.sessions = std::make_shared<testing::EchoSessions>(services.qwen_url());
  std::optional<testing::ScopedEnv> key(std::in_place, "ZORVEL_DASHSCOPE_API_KEY", "sk-echo-test");
  auto app = Application::start(options);
  key.reset();
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  w.quick_window()->show();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return testing::account_known(w) && devices_ready(w); }))
      << device_state(w);

  // --- idle ---
  server.stop();
  ASSERT_TRUE(testing::pump_until(5s, [&] { return !w.get_sound_server_reachable(); })) << device_state(w);
  w.set_english_ui(true);
  w.set_current_page(0);
  testing::pump(300ms);
  QQuickItem* mic_field = find_item(w.quick_window()->contentItem(), QStringLiteral("ReadyMicField"));
  ASSERT_NE(mic_field, nullptr);
  // Nothing is known of the devices without the server: the field names the server.
  EXPECT_EQ(mic_field->property("label").toString().toStdString(), "System sound server not reachable");
  w.set_english_ui(false);
  EXPECT_EQ(text(w.get_notice_text()), kSoundServerUnreachableNotice) << "one sentence says why, not each device's error";
  QQuickItem* mic_mark = find_item(w.quick_window()->contentItem(), QStringLiteral("ReadyMicRowMark"));
  ASSERT_NE(mic_mark, nullptr);
  EXPECT_FALSE(mic_mark->property("ok").toBool()) << "no ready mark without the server";

  const auto back_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return devices_ready(w); })) << device_state(w);
  const auto recovered_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back_from).count();
  std::printf("sound server back to devices ready: %lld ms\n", static_cast<long long>(recovered_ms));
  EXPECT_LT(recovered_ms, 5000) << "the backoff's longest wait is 2 s";
  EXPECT_NE(text(w.get_notice_text()), kSoundServerUnreachableNotice) << "the notice goes with the server's return";
  run_session_until_caption(w, home);
  if (HasFatalFailure()) return;

  // --- live ---
  const auto rows_before = w.get_transcript_rows()->size();
  server.stop();
  ASSERT_TRUE(testing::pump_until(5s, [&] { return !w.get_translating(); })) << device_state(w);
  testing::pump(1s);  // the devices' own losses follow; the banner keeps its reason
  EXPECT_EQ(w.get_session_status_code(), static_cast<int>(SessionStatusCode::ConnectionFailed));
  EXPECT_TRUE(w.get_session_lost_sound_server());
  EXPECT_EQ(text(w.get_notice_text()), kSoundServerLostNotice);
  ASSERT_TRUE(w.get_transcript_rows());
  EXPECT_EQ(w.get_transcript_rows()->size(), rows_before) << "the captions stay on screen";
  QQuickItem* banner = find_item(w.quick_window()->contentItem(), QStringLiteral("ConnectionErrorBannerTitle"));
  ASSERT_NE(banner, nullptr) << "a banner shows";
  EXPECT_EQ(banner->property("text").toString().toStdString(), "无法连接到 系统声音服务");
  w.set_english_ui(true);
  testing::pump(100ms);
  EXPECT_EQ(banner->property("text").toString().toStdString(), "Couldn't connect to the system sound server");
  QQuickItem* message = find_item(w.quick_window()->contentItem(), QStringLiteral("ConnectionErrorBannerMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->property("text").toString().toStdString(),
            "Translation stopped; captions so far are kept. Start again once the system sound server is back.");
  w.set_english_ui(false);
  std::vector<Session> sessions;
  ASSERT_TRUE(testing::pump_until(5s, [&] {
    sessions = testing::archived_sessions(home);
    return sessions.size() == 1 && sessions[0].ended_at && !sessions[0].captions.empty();
  })) << "the ended session is saved with its captions\n"
      << testing::archive_listing(home);

  ASSERT_TRUE(server.start());
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return devices_ready(w); })) << device_state(w);
  EXPECT_EQ(text(w.get_notice_text()), kSoundServerBackNotice)
      << "the banner still says why the session ended, and that the server is back";
  testing::pump(100ms);
  banner = find_item(w.quick_window()->contentItem(), QStringLiteral("ConnectionErrorBannerTitle"));
  ASSERT_NE(banner, nullptr) << "the banner stays until a new start";
  EXPECT_EQ(banner->property("text").toString().toStdString(), "系统声音服务已恢复");
  run_session_until_caption(w, home);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(w.get_session_lost_sound_server());
  EXPECT_TRUE((*app)->exit());
  sessions = testing::archived_sessions(home);
  ASSERT_EQ(sessions.size(), 2u) << testing::archive_listing(home);
  for (const auto& session : sessions) {
    EXPECT_TRUE(session.ended_at);
    EXPECT_FALSE(session.captions.empty());
  }
}

}  // namespace
}  // namespace zorvel::app
