// The reference-audio page on the private PulseAudio test session, through its handlers and its
// poll: speech played into the microphone becomes the clip, a short Qwen recording is refused
// and the earlier clip stays, the length limit ends a recording by itself, and the preview is
// heard on the speakers' monitor until a second press stops it.

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "pulse_session.hpp"
#include "reference_test_support.hpp"
#include "voice_test_support.hpp"

#include "zorvel/audio/controller.hpp"

#include <QRegularExpression>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app::testing {
namespace {

using Code = ReferenceAudioErrorCode;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::shell_output;

// Collects what a capture stream hears, as mono.
struct MonitorRecorder {
  // Guards `samples`, which the stream's callback appends to while the test thread reads its size
  // and level.
  std::mutex mutex;
  std::vector<float> samples;
  // The returned sink holds a bare pointer to this recorder, so the recorder has to stay alive
  // until the stream that calls the sink is closed.
  audio::BlockSink sink() {
    return [this](audio::CaptureBlock b) {
      std::lock_guard lock(mutex);
      // Samples are interleaved, so stepping by the channel count keeps the first channel alone: a
      // stereo block of 8 samples gives indexes 0, 2, 4 and 6.
      for (std::size_t i = 0; i < b.samples.size(); i += b.channels) samples.push_back(b.samples[i]);
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return samples.size();
  }
  // RMS of what was heard after the first `from` samples.
  double level_since(std::size_t from) {
    std::lock_guard lock(mutex);
    // A mark at or past the end counts as silence. A test that expects silence must therefore wait
    // for samples beyond its mark first, or it would pass on nothing.
    if (samples.size() <= from) return 0.0;
    return zorvel::testing::rms(std::span(samples).subspan(from));
  }
};

class ReferenceAudioPulse : public VoiceWindowTest {
 protected:
  // This static function hides the base's, which the framework then no longer calls by itself,
  // hence the explicit call.
  static void SetUpTestSuite() {
    zorvel::testing::ensure_pulse_environment();
    VoiceWindowTest::SetUpTestSuite();
  }
  void SetUp() override {
    VoiceWindowTest::SetUp();
    auto started = audio::audio_controller();
    ASSERT_TRUE(started) << started.error();
    controller = *started;
    DeviceChoices choices;
    // Row 0 is the "off" row, so index 1 selects the test microphone.
    choices.mic_rows = {audio::MicOff{}, audio::MicDevice{"ZorvelMicrophone", "Microphone"}};
    choices.mic_index = 1;
    choices.output_rows = {{"default", "默认"}, {"uid:ZorvelSpeakers", "Speakers"}};
    choices.output_index = 1;
    *devices.borrow() = choices;
  }
  void TearDown() override {
    // A thread still joinable when the vector is destroyed would terminate the process, so the
    // players are joined first. The page is empty when a fatal failure in SetUp skipped the test
    // body, because `install` runs only there; TearDown is still called then.
    for (auto& player : players) player.join();
    if (page.page) {
      window->invoke_reference_stop();
      page.page->threads.wait();
    }
    VoiceWindowTest::TearDown();
  }

  void install(ReferenceAudioIo io = {}) {
    // The tests advance the page themselves through `poll_until`; the last argument is an hour,
    // far longer than any of them runs.
    page = install_reference_callbacks(*window, devices, std::move(io), std::chrono::hours(1));
  }
  void open_page(bool doubao) {
    // The voice set is chosen before the page opens, because it decides whether Qwen's limits on
    // rate and length apply to a clip.
    window->set_voice_tools_doubao(doubao);
    window->set_reference_audio_open(true);
    window->invoke_open_reference_recorder();
  }
  std::filesystem::path speech(const std::string& name, const std::string& text) {
    const auto path = root / name;
    shell_output("espeak-ng -w " + path.string() + " '" + text + "'");
    return path;
  }
  // Plays a WAV file into the microphone feed on a thread of its own.
  void play_into_microphone(const std::filesystem::path& path) {
    // The path is captured by value because the thread outlives this call; TearDown joins it.
    players.emplace_back([path] { shell_output("paplay --device=ZorvelMicFeed " + path.string()); });
  }
  // The page is recording and the microphone delivers audio (`clip_held`: a clip stays held).
  void start_recording(bool clip_held = false) {
    // A held clip keeps `ready` set through both phases, so both expected flag sets take it from
    // `clip_held`. The press itself must show the working flags, before any poll; the recording
    // flags come with a later poll. Waiting for 200 ms of elapsed audio then proves that the
    // stream delivers, not just that it was opened.
    PageFlags working = kWorking;
    PageFlags recording = kRecording;
    working.ready = recording.ready = clip_held;
    window->invoke_reference_record_toggle();
    EXPECT_EQ(flags_of(*window), working);
    ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == recording; }));
    ASSERT_TRUE(poll_until(page, *window, [&] { return page.page->state.recording->status().elapsed_ms >= 200; }));
  }
  // Reads 0 while no recording is held, so a wait on a minimum length cannot pass before the start
  // or after the finish.
  std::uint64_t elapsed() { return page.page->state.recording ? page.page->state.recording->status().elapsed_ms : 0; }
  // A page that holds a finished clip also reads false here, so this waits for the running work to
  // end and says nothing about its outcome; callers check the flags and the code afterwards.
  bool settle() { return poll_until(page, *window, [&] { return !window->get_reference_has_audio(); }); }

  std::shared_ptr<audio::AudioController> controller;
  UiShared<DeviceChoices> devices;
  ReferenceAudioInstall page;
  std::vector<std::thread> players;
};

TEST_F(ReferenceAudioPulse, RecordedSpeechBecomesTheClip) {
  install();
  const auto wav = speech("speech.wav", "The quick brown fox jumps over the lazy dog.");
  open_page(false);
  EXPECT_EQ(flags_of(*window), kIdle);
  start_recording();
  if (HasFatalFailure()) return;
  play_into_microphone(wav);
  // 4.5 s lies well above Qwen's minimum of 3 s, and the clip's duration is compared with the same
  // figure below.
  ASSERT_TRUE(poll_until(page, *window, [&] { return elapsed() >= 4'500; }));
  EXPECT_NE(utf8(window->get_reference_duration_text()), "00:00");
  window->invoke_reference_record_toggle();
  EXPECT_EQ(flags_of(*window), kWorking);
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kReady);
  EXPECT_EQ(window->get_reference_state(), 0);
  // A recorded clip has no file name to show, unlike a chosen one.
  EXPECT_EQ(window->get_reference_file_text(), QString());
  const QRegularExpression detail(QStringLiteral("^\\d+\\.\\d\\d s · 24000 Hz · PCM16 mono$"));
  EXPECT_TRUE(detail.match(window->get_reference_detail_text()).hasMatch()) << utf8(window->get_reference_detail_text());
  const auto clip = page.page->take_reference_clip(false);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->rate, 24'000u);
  EXPECT_GE(clip->duration_ms, 4'500u);
  EXPECT_GT(clip->peak, 0.1f) << "the speech is in it";
  const auto finished = page.page->finished_clip(false);
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(finished->recorded);
  EXPECT_EQ(finished->script, kReferenceScriptZh);
}

TEST_F(ReferenceAudioPulse, ShortQwenRecordingIsRefusedAndTheEarlierClipStays) {
  install();
  const auto file = root / "earlier.wav";
  // 4 s at 24 kHz passes the Qwen checks, so the page holds a valid clip before the recording
  // starts.
  write_tone_wav(file, 24'000, 4.0);
  open_page(false);
  window->invoke_export_reference_audio();
  window->set_reference_file_dialog_open(false);
  window->invoke_reference_file_chosen(QString::fromStdString(file.string()));
  ASSERT_TRUE(settle());
  ASSERT_EQ(flags_of(*window), kReady);
  const auto earlier = page.page->take_reference_clip(false);

  start_recording(true);
  if (HasFatalFailure()) return;
  play_into_microphone(speech("short.wav", "Hello there."));
  // The stop has to fall between 2 s and 3 s of recording: at 3 s the clip would be long enough
  // for Qwen and would replace the earlier one.
  ASSERT_TRUE(poll_until(page, *window, [&] { return elapsed() >= 2'000; }));
  window->invoke_reference_record_toggle();
  ASSERT_TRUE(settle());
  EXPECT_EQ(window->get_reference_state(), static_cast<int>(Code::QwenTooShort));
  EXPECT_EQ(flags_of(*window), kReady);
  EXPECT_EQ(utf8(window->get_reference_file_text()), "earlier.wav");
  // Compares pointers: the page must still hold the very same clip object, not an equal copy.
  EXPECT_EQ(page.page->take_reference_clip(false), earlier);
}

TEST_F(ReferenceAudioPulse, TheLengthLimitFinishesTheRecordingUnpressed) {
  ReferenceAudioIo io;
  // A three-second limit stands in for the sixty seconds of a real recording.
  io.start_recording = [c = controller](std::string_view key) {
    return audio::start_reference_recording(*c, key, {.limit_seconds = 3});
  };
  install(std::move(io));
  open_page(true);
  start_recording();
  if (HasFatalFailure()) return;
  play_into_microphone(speech("long.wav", "Voice cloning needs a clean reference clip, read aloud slowly and clearly."));
  // No second press is made, so the ready flags can only come from the limit. The text below
  // follows from it: 3 s at 24,000 Hz is 72,000 samples, shown as "3.00 s".
  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kReady; }));
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(utf8(window->get_reference_detail_text()), "3.00 s · 24000 Hz · PCM16 mono");
}

TEST_F(ReferenceAudioPulse, PreviewIsHeardAndASecondPressStopsIt) {
  install();
  open_page(true);
  window->invoke_export_reference_audio();
  window->set_reference_file_dialog_open(false);
  window->invoke_reference_file_chosen(QString::fromStdString(speech("preview.wav", "This is how your voice will sound.").string()));
  ASSERT_TRUE(settle());
  ASSERT_EQ(flags_of(*window), kReady);

  MonitorRecorder monitor;
  // PulseAudio gives each sink a monitor source that carries what the sink plays, so opening it as
  // an input hears the preview.
  auto listen = controller->open_stream(audio::DeviceSelector::by_id("ZorvelSpeakers.monitor"),
                                        audio::DeviceDirection::Input, monitor.sink(), std::nullopt);
  ASSERT_TRUE(listen) << listen.error();
  // Audio must be flowing before a mark is taken. These 4,800 samples also keep `size() - 2'400`
  // further down from wrapping below zero.
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor.size() >= 4'800; }));

  // Played to its end: previewing, then ready again.
  const std::size_t before = monitor.size();
  window->invoke_reference_playback();
  EXPECT_EQ(flags_of(*window), kWorkingWithClip);
  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kPreviewing; }));
  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kReady; }));
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_GT(monitor.level_since(before), 0.01) << "the clip was heard";

  // A second press stops it at once.
  window->invoke_reference_playback();
  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kPreviewing; }));
  // The previewing flags alone don't prove sound, so this waits until the latest 2,400 samples are
  // audible; otherwise the silence checked after the stop would prove nothing.
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor.level_since(monitor.size() - 2'400) > 0.01; }));
  window->invoke_reference_playback();
  EXPECT_EQ(flags_of(*window), kReady);
  // The mark is taken only after the page's threads have ended, so none of them can still be
  // playing past it.
  page.page->threads.wait();
  const std::size_t stopped = monitor.size();
  // The first 4,800 samples after the mark may hold sound already on its way to the monitor and
  // are skipped. Waiting for 9,600 leaves at least 4,800 to measure.
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor.size() >= stopped + 9'600; }));
  EXPECT_LT(monitor.level_since(stopped + 4'800), 0.001) << "nothing plays after the stop";
  listen->close();
}

TEST_F(ReferenceAudioPulse, AMicrophoneThatCannotBeOpenedWritesNine) {
  install();
  // The row is a normal device row, so a key is found and the job starts; the failure comes from
  // opening the device and arrives through the poll, hence `settle`. The off row is refused in the
  // handler itself.
  devices.borrow()->mic_rows[1] = audio::MicDevice{"ZorvelNoSuchMicrophone", "Gone"};
  open_page(false);
  window->invoke_reference_record_toggle();
  ASSERT_TRUE(settle());
  EXPECT_EQ(window->get_reference_state(), static_cast<int>(Code::NoMicrophone));
  EXPECT_EQ(flags_of(*window), kIdle);
}

}  // namespace
}  // namespace zorvel::app::testing
