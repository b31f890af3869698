// A two-way session of the whole program that starts while the virtual microphone is missing
// from its private PulseAudio server: only the listen direction runs, the control bar tells the
// user in both languages that "my speech" waits for the virtual microphone, speech gets no
// caption; once the virtual microphone is back the speak direction starts by itself, speech gets
// its caption and its translated audio plays into the virtual microphone.

// The async toolkit comes first: Qt's macros shadow some of its names.
#include "startup/live_home.hpp"

#include "startup/app_harness.hpp"
#include "startup/private_pulse.hpp"
#include "voices/voice_e2e_support.hpp"

#include "tone.hpp"
#include "zorvel/audio/controller.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::VirtualDeviceServer;
using testing::pump_until;
using testing::shown_text;
using testing::text;
using zorvel::testing::kPatience;

constexpr std::string_view kWaiting = "我说未开始：虚拟麦克风不可用，恢复后自动开始";
constexpr std::string_view kWaitingEnglish =
    "My speech has not started: the virtual microphone is unavailable. It starts when it is back.";

// What a capture stream on a sink's monitor hears, as mono.
struct MonitorRecording {
  std::mutex mutex;
  std::vector<float> samples;
  std::optional<audio::AudioStream> stream;

  std::expected<void, std::string> start(const std::string& monitor) {
    auto controller = audio::audio_controller();
    if (!controller) return std::unexpected(controller.error());
    auto opened = (*controller)->open_stream(
        audio::DeviceSelector::by_id(monitor), audio::DeviceDirection::Input,
        audio::BlockSink([this](audio::CaptureBlock b) {
          std::lock_guard lock(mutex);
          for (std::size_t i = 0; i < b.samples.size(); i += b.channels) samples.push_back(b.samples[i]);
        }),
        std::nullopt);
    if (!opened) return std::unexpected(std::move(opened.error().text));
    stream.emplace(std::move(*opened));
    return {};
  }
  double level() {
    std::lock_guard lock(mutex);
    return zorvel::testing::rms(samples);
  }
};

std::size_t caption_rows(ui::MainWindow& w) {
  const auto rows = w.get_transcript_rows();
  return rows ? rows->size() : 0;
}

TEST(WaitingDirection, SpeakMissingAtStartIsToldAndStartsWhenTheVirtualMicrophoneIsBack) {
  VirtualDeviceServer server;
  ASSERT_TRUE(server.started());
  server.unload({"ZorvelVirtualMic"});
  PrivateHome home;
  home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n" +
                      std::string(testing::kTestCables));
  testing::FakeServices services;
  services.sign_in(home);
  StartupOptions options = testing::test_startup_options();
  options.sessions = std::make_shared<testing::EchoSessions>(services.qwen_url());
  options.keys_from_environment = [] {
    providers::ProviderKeys keys;
    keys.dashscope_api_key = "sk-echo-test";
    return keys;
  };
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow& quick = *w.quick_window();
  quick.show();
  ASSERT_TRUE(pump_until(kPatience, [&] {
    return testing::account_known(w) && w.get_mic_ready() && w.get_source_ready() && w.get_audio_route_ready();
  })) << "signed in " << w.get_signed_in() << ", microphone " << w.get_mic_ready() << ", source "
      << w.get_source_ready();
  EXPECT_TRUE(w.get_virtual_devices_missing());

  // Start: the listen direction runs alone, and the hint under the start button says why.
  w.set_translating(true);
  w.invoke_start_translation();
  EXPECT_EQ(text(w.get_notice_text()), kWaiting);
  ASSERT_TRUE(pump_until(kPatience, [&] { return w.get_session_live(); }))
      << text(w.get_status_text()) << " / " << text(w.get_notice_text());
  EXPECT_EQ(services.qwen.connections(), 1u) << "one provider session: the listen direction";
  EXPECT_EQ(shown_text(quick, "LiveControlBarHint"), kWaiting);
  w.set_english_ui(true);
  EXPECT_TRUE(pump_until(2s, [&] { return shown_text(quick, "LiveControlBarHint") == kWaitingEnglish; }))
      << shown_text(quick, "LiveControlBarHint");
  w.set_english_ui(false);

  // Speech while the virtual microphone is missing gets no caption. The echo service captions
  // what it hears 400 ms after the speech ends; 800 ms more is room for a loaded machine.
  auto unheard = testing::speak_into_microphone(home);
  ASSERT_TRUE(pump_until(kPatience, [&] { return unheard.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(unheard.get());
  testing::pump(1200ms);
  EXPECT_EQ(caption_rows(w), 0u);
  EXPECT_EQ(services.qwen.connections(), 1u);

  // The virtual microphone comes back (the user runs the setup script): Speak starts by itself.
  const std::string made = server.setup_virtual_devices();
  ASSERT_TRUE(pump_until(kPatience, [&] { return services.qwen.connections() == 2u; }))
      << made << "\nnotice " << text(w.get_notice_text());
  EXPECT_TRUE(pump_until(2s, [&] { return w.get_notice_text().isEmpty(); })) << text(w.get_notice_text());
  // The ready panel's mark follows the device catalogue, whose new listing may land after Speak
  // has already opened the device again (on a busy machine, seconds later).
  EXPECT_TRUE(pump_until(kPatience, [&] { return !w.get_virtual_devices_missing(); }));

  MonitorRecording heard;
  ASSERT_TRUE(heard.start("ZorvelVirtualMic.monitor"));
  auto spoken = testing::speak_into_microphone(home);
  EXPECT_TRUE(pump_until(2 * kPatience, [&] {
    const auto rows = w.get_transcript_rows();
    return rows && !rows->empty() && rows->front().mine;
  })) << "captions " << caption_rows(w) << ", notice " << text(w.get_notice_text());
  EXPECT_TRUE(spoken.get());
  EXPECT_TRUE(pump_until(kPatience, [&] { return heard.level() > 0.01; }))
      << "level on the virtual microphone " << heard.level();
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
