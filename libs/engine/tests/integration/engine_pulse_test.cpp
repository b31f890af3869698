// The two-way engine end to end on the PulseAudio test session, against the Qwen fake in echo
// mode over TLS: speech made with espeak-ng is played into a direction's capture device, goes
// out on that direction's session, comes back as speech and captions, plays on the direction's
// output device (measured on its monitor) and the captions reach the window.
//
//   Speak:  ZorvelMicFeed -> ZorvelMicrophone -> session -> ZorvelVirtualMic (.monitor measured)
//   Listen: ZorvelMeetingBus (.monitor captured) -> session -> ZorvelSpeakers (.monitor measured)
//
// Null-sink capture streams deliver their first audio late (about two seconds), so every step
// waits for what it needs, and every wait is bounded.

#include "pulse_session.hpp"
#include "tone.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/engine/engine_loop.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::engine {
namespace {

using namespace std::chrono_literals;
using audio::DeviceDirection;
using audio::DeviceSelector;

using zorvel::testing::ensure_pulse_environment;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;

// Channel 0 of every block a capture stream delivered, in order.
struct Recorder {
  std::mutex mutex;
  std::vector<float> mono;
  std::size_t blocks = 0;
  audio::BlockSink sink() {
    return [this](audio::CaptureBlock b) {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < b.samples.size(); i += b.channels) mono.push_back(b.samples[i]);
      ++blocks;
    };
  }
  std::size_t block_count() {
    std::lock_guard lock(mutex);
    return blocks;
  }
  std::vector<float> samples_from(std::size_t first_sample) {
    std::lock_guard lock(mutex);
    if (first_sample >= mono.size()) return {};
    return {mono.begin() + static_cast<std::ptrdiff_t>(first_sample), mono.end()};
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return mono.size();
  }
};

// Milliseconds of 20 ms windows louder than `level` (RMS) in 48,000 Hz samples.
std::size_t loud_ms(const std::vector<float>& samples, double level) {
  std::size_t windows = 0;
  for (std::size_t start = 0; start + 960 <= samples.size(); start += 960) {
    if (zorvel::testing::rms(std::span(samples).subspan(start, 960)) > level) ++windows;
  }
  return windows * 20;
}

struct Window final : EngineWindow {
  mutable std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<ReadyNotice> ready;
  std::vector<std::pair<std::uint64_t, TranscriptUpdate>> captions;
  void post_direction_failure(std::string text, std::array<std::uint64_t, 2>) override {
    std::lock_guard l(mutex);
    failures.push_back(std::move(text));
  }
  void post_direction_ready(Direction d, std::uint64_t g) override {
    std::lock_guard l(mutex);
    ready.push_back({g, d});
  }
  void post_caption(std::uint64_t g, TranscriptUpdate u) override {
    std::lock_guard l(mutex);
    captions.emplace_back(g, std::move(u));
  }
  void post_session_status(Direction, std::uint64_t, std::string m) override {
    std::lock_guard l(mutex);
    failures.push_back("status: " + m);
  }
  template <typename F>
  auto read(F f) const {
    std::lock_guard l(mutex);
    return f(*this);
  }
};

// Real Qwen sessions aimed at the fake.
struct Sessions final : SessionSource {
  std::string url;
  std::expected<providers::SessionOptions, EngineError> resolve_session_voice(ProviderKind,
                                                                              const providers::ProviderKeys&) override {
    providers::SessionOptions options;
    options.endpoint_override = url;
    return options;
  }
  std::expected<std::unique_ptr<providers::ProviderSession>, EngineError> make_session(
      ProviderKind kind, const providers::ProviderKeys& keys, const providers::SessionOptions& options) override {
    return providers::start_provider_session(kind, keys, options);
  }
};

// The devices of one direction on the test session.
struct Route {
  const char* name;
  Direction direction;
  const char* feed;     // the sink the test plays speech into
  const char* capture;  // what the direction captures
  const char* output;   // where its translated speech plays
  const char* monitor;  // where that is measured
};

void PrintTo(const Route& route, std::ostream* os) { *os << route.name; }

const Route kRoutes[] = {
    {"Speak", Direction::Speak, "ZorvelMicFeed", "ZorvelMicrophone", "ZorvelVirtualMic", "ZorvelVirtualMic.monitor"},
    {"Listen", Direction::Listen, "ZorvelMeetingBus", "ZorvelMeetingBus.monitor", "ZorvelSpeakers",
     "ZorvelSpeakers.monitor"},
};

// Runs a fixed command line (test-owned words and paths, no outside input); true on exit 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class EnginePulse : public ::testing::TestWithParam<Route> {
 protected:
  static void SetUpTestSuite() { ensure_pulse_environment(); }

  void SetUp() override {
    pki.trust();
    server.set_script(fakes::qwen_echo_script());
    sessions->url = server.url("/api-ws/v1/realtime", "localhost");
    keys.dashscope_api_key = "sk-echo-test";
    auto c = audio::audio_controller();
    ASSERT_TRUE(c) << c.error();
    controller = *c;
    auto [mtx, mrx] = base::channel<audio::CaptureBlock>(128);
    mic = std::move(mtx);
    mic_rx = std::move(mrx);
  }

  void TearDown() override {
    for (auto& s : streams) s.close();
    streams.clear();
    runtime.reset();
  }

  void start_loop() {
    EngineLoopInputs in{channel.commands,
                        channel.commands.subscribe(),
                        std::move(channel.receiver),
                        std::move(mic_rx),
                        listen_capture,
                        window,
                        nullptr,
                        nullptr,
                        sessions,
                        [] { return true; },
                        [this] { return keys; }};
    runtime = std::move(*base::RuntimeThread::start("engine-pulse-test"));
    loop = runtime->spawn(run_engine_loop(std::move(in)));
  }

  // Opens an input stream; waits for its first block (null-sink sources start late).
  void open_input(const std::string& device, audio::BlockSink sink, const std::function<std::size_t()>& delivered) {
    auto in = controller->open_stream(DeviceSelector::by_id(device), DeviceDirection::Input, std::move(sink),
                                      std::nullopt);
    ASSERT_TRUE(in) << device << ": " << in.error();
    streams.push_back(std::move(*in));
    ASSERT_TRUE(eventually(kPatience, [&] { return delivered() > 0; })) << device << " delivered no audio";
  }

  std::shared_ptr<audio::PlaybackQueue> speak_queue = audio::playback_queue(audio::kDirectionQueueCapacity);
  std::shared_ptr<audio::PlaybackQueue> listen_queue = audio::playback_queue(audio::kDirectionQueueCapacity);
  SessionCommandChannel channel = session_command_channel(32, audio::PlaybackProducer(speak_queue),
                                                          audio::PlaybackProducer(listen_queue));
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeWsServer server{{.tls = true, .pki = &pki}};
  providers::ProviderKeys keys;
  std::shared_ptr<audio::AudioController> controller;
  std::vector<audio::AudioStream> streams;
  base::Sender<audio::CaptureBlock> mic;
  base::Receiver<audio::CaptureBlock> mic_rx;
  std::shared_ptr<CaptureSender> listen_capture = std::make_shared<CaptureSender>();
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
  std::unique_ptr<base::RuntimeThread> runtime;
  base::TaskHandle<void> loop;
  // Written by the capture threads until TearDown closes the streams, so they outlive the test
  // body, whichever way it ends.
  Recorder monitor;
  std::atomic<std::size_t> captured{0};
};

TEST_P(EnginePulse, SpeechGoesOutAndComesBackAsSpeechAndCaptions) {
  const Route route = GetParam();
  const std::string dir = ::testing::TempDir() + "zorvel-engine-pulse-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string wav = dir + "/speech.wav";
  ASSERT_TRUE(run("espeak-ng -w '" + wav + "' 'Good morning. This sentence travels through the translation engine.'"));

  // The monitor of the output device, then the output stream fed by the direction's queue.
  ASSERT_NO_FATAL_FAILURE(open_input(route.monitor, monitor.sink(), [&] { return monitor.block_count(); }));
  auto queue = route.direction == Direction::Speak ? speak_queue : listen_queue;
  auto out = audio::open_output_stream_request(controller, DeviceSelector::by_id(route.output),
                                               audio::PlaybackConsumer{queue});
  ASSERT_TRUE(out) << out.error();
  streams.push_back(std::move(*out));

  // The direction's capture: the microphone feeds the loop, a Listen source the shared slot.
  audio::BlockSink capture_sink;
  if (route.direction == Direction::Speak) {
    capture_sink = [this](audio::CaptureBlock b) {
      ++captured;
      (void)mic.try_send(std::move(b));
    };
  } else {
    capture_sink = [this](audio::CaptureBlock b) {
      ++captured;
      const auto at = b.captured_at;
      (void)listen_capture->try_send(DriveBlock{std::move(b.samples), b.channels, 1, b.rate}, at);
    };
  }
  ASSERT_NO_FATAL_FAILURE(open_input(route.capture, std::move(capture_sink), [&] { return captured.load(); }));

  start_loop();
  ASSERT_EQ(channel.commands.send(StartCommand{languages::LanguagePair::zh_en(), route.direction,
                                               ProviderKind::QwenLiveTranslate})
                .result,
            CommandSendResult::Sent);
  const std::uint64_t generation = channel.commands.generation(route.direction)->current();
  ASSERT_TRUE(eventually(kPatience, [&] { return window->read([](const Window& w) { return !w.ready.empty(); }); }))
      << "the session did not start";
  EXPECT_EQ(window->read([](const Window& w) { return w.ready.front(); }), (ReadyNotice{generation, route.direction}));

  // Before the speech the output device is silent (the fake echoes only utterances).
  std::this_thread::sleep_for(300ms);
  const std::size_t before = monitor.size();
  EXPECT_EQ(loud_ms(monitor.samples_from(0), 0.01), 0u);

  ASSERT_TRUE(run(std::string("paplay --device=") + route.feed + " '" + wav + "'"));
  const auto final_translated = [&] {
    return window->read([](const Window& w) {
      return std::any_of(w.captions.begin(), w.captions.end(), [](const auto& c) {
        return c.second.translated && c.second.update_kind == kTranscriptFinal;
      });
    });
  };
  ASSERT_TRUE(eventually(kPatience, final_translated)) << "no final translated caption";
  // The echoed speech plays on the output device.
  ASSERT_TRUE(eventually(kPatience, [&] { return loud_ms(monitor.samples_from(before), 0.02) >= 1000; }))
      << "the translated speech did not reach " << route.monitor << " (loud ms "
      << loud_ms(monitor.samples_from(before), 0.02) << ")";

  const auto captions = window->read([](const Window& w) { return w.captions; });
  const std::vector<std::pair<std::uint64_t, TranscriptUpdate>> expected = {
      {generation, TranscriptUpdate{route.direction, "hello", false, kTranscriptFinal}},
      {generation, TranscriptUpdate{route.direction, "你好", true, 0}},
      {generation, TranscriptUpdate{route.direction, "你好", true, kTranscriptFinal}},
  };
  ASSERT_GE(captions.size(), expected.size());
  EXPECT_EQ(std::vector(captions.begin(), captions.begin() + 3), expected);
  EXPECT_TRUE(window->read([](const Window& w) { return w.failures.empty(); }));

  // Stop: the session is finished and closed, and nothing fails.
  ASSERT_EQ(channel.commands.send(StopCommand{route.direction}).result, CommandSendResult::Sent);
  EXPECT_TRUE(server.wait_for_ended(1, kPatience));
  EXPECT_TRUE(window->read([](const Window& w) { return w.failures.empty(); }));
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Directions, EnginePulse, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::engine
