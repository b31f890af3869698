// The reference-audio window of the whole program on the PulseAudio test session, reached from
// the settings page through the voice library: recording speech played into the test
// microphone shows a moving time and level, stopping shows the processing row and then the
// clip's details, the preview button reads "停止试听" while the clip plays and flips back when it
// ends, and a two-second recording for a Qwen voice is refused with its notice.

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voice_e2e_support.hpp"

#include "command_support.hpp"

#include <QRegularExpression>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::click;
using testing::PrivateHome;
using testing::pump_until;
using testing::shown_item;
using testing::shown_text;
using zorvel::testing::shell_output;

class ReferenceAudioE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n");
    auto started = Application::start(testing::program_with_qwen_key());
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    w = &app->window();
    quick = w->quick_window();
    quick->show();

    // Settings, audio page, "管理千问克隆音色", then "准备参考音频".
    w->set_settings_open(true);
    w->set_settings_tab(1);
    click(*quick, testing::steady_item(*quick, "ManageQwenVoicesButton", 10s));
    click(*quick, testing::steady_item(*quick, "VoiceLibraryReferenceButton", 10s));
    ASSERT_NE(testing::steady_item(*quick, "ReferenceAudioContinueButton", 10s), nullptr);
    ASSERT_TRUE(pump_until(10s, [&] { return button("ReferenceAudioRecordButton")->isEnabled(); }))
        << "the test microphone is ready";
    EXPECT_EQ(shown_item(*quick, "MicrophoneUnavailableNotice"), nullptr);
  }
  void TearDown() override {
    for (auto& player : players) player.join();
    if (app) {
      w->set_reference_audio_open(false);
      EXPECT_TRUE(app->exit());
    }
  }

  QQuickItem* button(const char* name) {
    QQuickItem* found = shown_item(*quick, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  std::string caption(const char* name) { return button(name)->property("text").toString().toStdString(); }

  // Speech from espeak-ng played into the test microphone's feed on a thread of its own.
  void speak_into_microphone(const std::string& text) {
    const auto wav = home.root() / ("speech-" + std::to_string(players.size()) + ".wav");
    shell_output("espeak-ng -w " + wav.string() + " '" + text + "'");
    players.emplace_back([wav] { shell_output("paplay --device=ZorvelMicFeed " + wav.string()); });
  }

  // Records until the shown time reads `until` ("mm:ss"); collects every time text and level
  // width shown on the way.
  void record_until(const std::string& until, std::set<std::string>& times, std::set<int>& widths) {
    click(*quick, button("ReferenceAudioRecordButton"));
    ASSERT_TRUE(pump_until(10s, [&] { return shown_item(*quick, "RecordingIndicator") != nullptr; }));
    EXPECT_EQ(caption("ReferenceAudioRecordButton"), "停止录制");
    ASSERT_TRUE(pump_until(20s, [&] {
      const std::string time = shown_text(*quick, "RecordingText");
      times.insert(time);
      if (QQuickItem* fill = shown_item(*quick, "RecordingLevelFill")) widths.insert(static_cast<int>(fill->width()));
      return time == "正在录制 · " + until;
    })) << shown_text(*quick, "RecordingText");
  }

  PrivateHome home;
  std::unique_ptr<Application> app;
  ui::MainWindow* w = nullptr;
  QQuickWindow* quick = nullptr;
  std::vector<std::thread> players;
};

TEST_F(ReferenceAudioE2e, RecordedSpeechShowsTimeLevelAndDetailsAndItsPreviewFlipsTheButton) {
  speak_into_microphone("The quick brown fox jumps over the lazy dog. Voice cloning needs a clean clip.");
  std::set<std::string> times;
  std::set<int> widths;
  record_until("00:04", times, widths);
  if (HasFatalFailure()) return;
  // The time moves second by second (a busy machine may hold a poll back past one of them).
  EXPECT_GE(times.size(), 3u) << "the time moves";
  EXPECT_TRUE(times.contains("正在录制 · 00:00") || times.contains("正在录制 · 00:01"));
  widths.erase(0);
  EXPECT_GE(widths.size(), 2u) << "the level moves with the speech";
  for (const int width : widths) EXPECT_LE(width, 120);

  click(*quick, button("ReferenceAudioRecordButton"));
  EXPECT_EQ(shown_text(*quick, "ReferenceProcessingText"), "正在处理参考音频…");
  EXPECT_EQ(shown_item(*quick, "RecordingIndicator"), nullptr);
  ASSERT_TRUE(pump_until(15s, [&] { return shown_item(*quick, "RecordedAudioItem") != nullptr && !w->get_reference_has_audio(); }));
  EXPECT_EQ(shown_item(*quick, "ReferenceProcessingIndicator"), nullptr);
  EXPECT_EQ(shown_text(*quick, "RecordedAudioTitle"), "录制的音频");
  const QString detail = QString::fromStdString(shown_text(*quick, "RecordedAudioDetail"));
  const auto shape = QRegularExpression(QStringLiteral("^(\\d+)\\.\\d\\d s · 24000 Hz · PCM16 mono$")).match(detail);
  ASSERT_TRUE(shape.hasMatch()) << detail.toStdString();
  EXPECT_GE(shape.captured(1).toInt(), 4) << detail.toStdString();
  EXPECT_EQ(shown_item(*quick, "ReferenceAudioErrorNotice"), nullptr);
  EXPECT_EQ(caption("ReferenceAudioRecordButton"), "重新录制");
  EXPECT_EQ(caption("ReferenceAudioContinueButton"), "继续创建音色");

  // The preview plays the clip to its end, then the button reads as before.
  EXPECT_EQ(caption("ReferenceAudioPreviewButton"), "原音试听");
  click(*quick, button("ReferenceAudioPreviewButton"));
  ASSERT_TRUE(pump_until(10s, [&] { return caption("ReferenceAudioPreviewButton") == "停止试听"; }));
  EXPECT_FALSE(button("ReferenceAudioRecordButton")->isEnabled());
  ASSERT_TRUE(pump_until(20s, [&] { return caption("ReferenceAudioPreviewButton") == "原音试听"; }));
  EXPECT_EQ(shown_item(*quick, "ReferenceAudioErrorNotice"), nullptr);
  EXPECT_TRUE(shown_item(*quick, "RecordedAudioItem") != nullptr);
}

TEST_F(ReferenceAudioE2e, ATwoSecondRecordingIsTooShortForAQwenVoice) {
  speak_into_microphone("Hello there, this is short.");
  std::set<std::string> times;
  std::set<int> widths;
  record_until("00:02", times, widths);
  if (HasFatalFailure()) return;
  click(*quick, button("ReferenceAudioRecordButton"));
  ASSERT_TRUE(pump_until(15s, [&] { return shown_item(*quick, "ReferenceAudioErrorNotice") != nullptr; }));
  EXPECT_EQ(testing::notice_text(*quick, "ReferenceAudioErrorNotice"), "千问参考音频至少需要 3 秒");
  EXPECT_EQ(shown_item(*quick, "RecordedAudioItem"), nullptr);
  EXPECT_EQ(caption("ReferenceAudioRecordButton"), "开始录制");
}

}  // namespace
}  // namespace zorvel::app
