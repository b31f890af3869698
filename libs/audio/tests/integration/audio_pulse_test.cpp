// The audio core against the private PulseAudio test session: the pulse backend, device lists,
// opening and closing streams by id and by name, 20 ms capture blocks of a tone, a tone played
// through a playback queue, prebuffering and underruns, and a device unloaded under an open
// stream.

#include "command_support.hpp"
#include "pulse_controller_test.hpp"
#include "pulse_session.hpp"
#include "tone.hpp"
#include "zorvel/audio/controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using Dir = DeviceDirection;

using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::shell_output;

// Lines of a command's output (trailing line breaks already removed).
std::size_t count_lines(const std::string& text) {
  return text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Plays `seconds` of a sine into a sink with pacat, on its own thread. A pacat that gives up
// (a server that does not answer in time) fails the write instead of ending the test with
// SIGPIPE. The server holds 200 ms of it ahead: with 20 ms, a pacat kept off the cores that
// long on a busy machine left gaps in the tone (125 ms of them in one of nine 4-second tones
// on PipeWire, two busy loops per core), which the tests then found in what they captured.
std::thread play_tone(const std::string& sink, double frequency, double seconds, double amplitude) {
  std::signal(SIGPIPE, SIG_IGN);
  return std::thread([=] {
    const auto tone = zorvel::testing::sine_s16(frequency, 48000, seconds, amplitude);
    FILE* pipe = ::popen(("pacat --playback --device=" + sink +
                          " --rate=48000 --channels=1 --format=s16le --latency-msec=200")
                             .c_str(),
                         "w");
    if (!pipe) return;
    std::fwrite(tone.data(), sizeof(int16_t), tone.size(), pipe);
    ::pclose(pipe);
  });
}

// Collects blocks from a capture worker.
struct BlockCollector {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<CaptureBlock> blocks;
  BlockSink sink() {
    return [this](CaptureBlock b) {
      std::lock_guard lock(mutex);
      blocks.push_back(std::move(b));
      arrived.notify_all();
    };
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return blocks.size() >= n; });
  }
  // Waits until `heard` holds for channel 0 of the blocks so far.
  template <class Pred>
  bool wait_until_heard(Pred heard, std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] {
      std::vector<float> samples;
      for (const auto& b : blocks)
        for (std::size_t i = 0; i < b.samples.size(); i += b.channels) samples.push_back(b.samples[i]);
      return heard(samples);
    });
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return blocks.size();
  }
  // Channel 0 of every block, in order.
  std::vector<float> mono() {
    std::lock_guard lock(mutex);
    std::vector<float> out;
    for (const auto& b : blocks)
      for (std::size_t i = 0; i < b.samples.size(); i += b.channels) out.push_back(b.samples[i]);
    return out;
  }
};

// The loudest half second of `samples`.
std::span<const float> loudest_window(const std::vector<float>& samples, std::size_t window = 24000) {
  double best = -1.0;
  std::size_t best_start = 0;
  for (std::size_t start = 0; start + window <= samples.size(); start += window / 4) {
    const double level = zorvel::testing::rms(std::span(samples).subspan(start, window));
    if (level > best) best = level, best_start = start;
  }
  return std::span(samples).subspan(best_start, std::min(window, samples.size()));
}

// True once `samples` hold a sound and, after it, a quarter second of quiet (20 ms windows):
// the whole of a played sound has come through, however far the capture lags the player.
bool sound_has_come_and_gone(const std::vector<float>& samples) {
  constexpr std::size_t kWindow = 960, kQuietWindows = 12;
  bool heard = false;
  std::size_t quiet = 0;
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
    const double level = zorvel::testing::rms(std::span(samples).subspan(start, kWindow));
    if (level > 0.1) {
      heard = true;
      quiet = 0;
    } else if (heard && level < 0.01 && ++quiet >= kQuietWindows) {
      return true;
    }
  }
  return false;
}

constexpr std::array<double, 6> kCandidates{250.0, 440.0, 500.0, 1000.0, 2000.0, 4000.0};

using AudioPulse = PulseControllerTest;

TEST_F(AudioPulse, OneControllerOnThePulseBackend) {
  std::shared_ptr<AudioController> a, b;
  std::thread t1([&] { a = audio_controller().value_or(nullptr); });
  std::thread t2([&] { b = audio_controller().value_or(nullptr); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, controller);
  EXPECT_EQ(b, controller);
  EXPECT_EQ(controller->backend(), "pulse");

  auto other = cubeb_backend("no-such-backend");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, BackendFailure::Kind::refused);
  EXPECT_EQ(other.error().text, "cubeb context: no-such-backend backend unavailable (libcubeb offered pulse)");
}

TEST_F(AudioPulse, ListsTheSessionDevices) {
  auto inputs = controller->list_devices(Dir::Input, ListingWait::ForAnswer);
  auto outputs = controller->list_devices(Dir::Output, ListingWait::ForAnswer);
  ASSERT_TRUE(inputs) << inputs.error();
  ASSERT_TRUE(outputs) << outputs.error();
  auto find = [](const std::vector<AudioDeviceInfo>& list, std::string_view id) -> const AudioDeviceInfo* {
    for (const auto& d : list)
      if (d.id == id) return &d;
    return nullptr;
  };
  const AudioDeviceInfo* speakers = find(*outputs, "ZorvelSpeakers");
  ASSERT_NE(speakers, nullptr);
  EXPECT_EQ(speakers->label, "ZorvelSpeakers");
  EXPECT_EQ(speakers->rate, 48000u);
  EXPECT_EQ(speakers->channels, 2u);
  EXPECT_TRUE(speakers->is_default);
  EXPECT_EQ(speakers->direction, Dir::Output);
  for (const char* sink : {"ZorvelMicFeed", "ZorvelVirtualMic", "ZorvelMeetingBus"}) {
    ASSERT_NE(find(*outputs, sink), nullptr) << sink;
    EXPECT_FALSE(find(*outputs, sink)->is_default) << sink;
  }
  const AudioDeviceInfo* mic = find(*inputs, "ZorvelMicrophone");
  ASSERT_NE(mic, nullptr);
  EXPECT_TRUE(mic->is_default);
  EXPECT_EQ(mic->channels, 1u);
  EXPECT_NE(find(*inputs, "ZorvelMeetingBus.monitor"), nullptr);
}

TEST_F(AudioPulse, OpensAndClosesStreamsByIdAndByName) {
  const auto sink_inputs = [] { return count_lines(shell_output("pactl list short sink-inputs")); };
  const auto source_outputs = [] { return count_lines(shell_output("pactl list short source-outputs")); };
  const std::size_t playing = sink_inputs(), recording = source_outputs();

  for (const DeviceSelector& selector :
       {DeviceSelector::by_id("ZorvelMicrophone"), DeviceSelector::by_name("ZorvelMicrophone")}) {
    SCOPED_TRACE(selector_debug_text(selector));
    auto in = controller->open_stream(selector, Dir::Input, BlockSink([](CaptureBlock) {}), std::nullopt);
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(in->device().id, "ZorvelMicrophone");
    EXPECT_EQ(in->rate(), 48000u);
    EXPECT_EQ(in->channels(), 1u);
    EXPECT_EQ(source_outputs(), recording + 1);
    in->close();
    EXPECT_EQ(source_outputs(), recording);
  }
  for (const DeviceSelector& selector :
       {DeviceSelector::by_id("ZorvelMeetingBus"), DeviceSelector::by_name("ZorvelMeetingBus")}) {
    SCOPED_TRACE(selector_debug_text(selector));
    auto queue = playback_queue(kDirectionQueueCapacity);
    auto out = open_output_stream_request(controller, selector, PlaybackConsumer{queue});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->channels(), 2u);
    EXPECT_EQ(queue->output_format(), (OutputFormat{2, 48000, 2}));
    auto latency = out->output_latency();
    EXPECT_TRUE(latency) << latency.error();
    EXPECT_EQ(sink_inputs(), playing + 1);
    EXPECT_TRUE(eventually(kPatience, [&] { return out->status()->current_state() == StreamState::Started; }));
    EXPECT_FALSE(out->has_ended());
    out->close();
    out->close();
    EXPECT_EQ(sink_inputs(), playing);
    EXPECT_EQ(out->output_latency(), std::unexpected(std::string("audio stream closed")));
  }
  auto missing = controller->open_stream(DeviceSelector::by_name("NoSuchDevice"), Dir::Input,
                                         BlockSink([](CaptureBlock) {}), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "selected device unavailable: Name(\"NoSuchDevice\")");
}

TEST_F(AudioPulse, CapturesAToneInContiguousTwentyMillisecondBlocks) {
  BlockCollector collected;
  auto in = controller->open_stream(DeviceSelector::by_id("ZorvelMicrophone"), Dir::Input,
                                    collected.sink(), std::nullopt);
  ASSERT_TRUE(in) << in.error();
  auto player = play_tone("ZorvelMicFeed", 1000.0, 1.5, 0.5);
  // The player finishes when the sink has taken the tone; the capture of it can come well
  // after that on a starved server, so the test waits for what it measures: the whole tone
  // and quiet after it, and at least two seconds of blocks.
  EXPECT_TRUE(collected.wait_until_heard(sound_has_come_and_gone)) << "the tone was not captured whole";
  EXPECT_TRUE(collected.wait_for(100));  // two seconds
  player.join();
  const CaptureStats& stats = *in->capture_stats();
  EXPECT_EQ(stats.dropped_frames.load(), 0u);
  EXPECT_EQ(stats.discontinuities.load(), 0u);
  in->close();

  {
  std::lock_guard lock(collected.mutex);
  ASSERT_GE(collected.blocks.size(), 100u);
  std::uint64_t next = collected.blocks.front().first_frame;
  for (const CaptureBlock& block : collected.blocks) {
    ASSERT_EQ(block.samples.size(), 960u);
    ASSERT_EQ(block.rate, 48000u);
    ASSERT_EQ(block.first_frame, next) << "no discontinuity between blocks";
    next += 960;
  }
  for (std::size_t i = 1; i < collected.blocks.size(); ++i) {
    EXPECT_LE(collected.blocks[i - 1].captured_at, collected.blocks[i].captured_at);
  }
  }
  const std::vector<float> samples = collected.mono();
  const auto window = loudest_window(samples);
  EXPECT_NEAR(zorvel::testing::rms(window), 0.5 / std::sqrt(2.0), 0.05);
  EXPECT_EQ(zorvel::testing::dominant_of(window, kCandidates, 48000), 1000.0);
}

TEST_F(AudioPulse, QueuedTonePlaysOnTheSinkAtItsFrequencyAndLevel) {
  BlockCollector monitor;
  auto in = controller->open_stream(DeviceSelector::by_id("ZorvelSpeakers.monitor"), Dir::Input,
                                    monitor.sink(), std::nullopt);
  ASSERT_TRUE(in) << in.error();
  auto queue = playback_queue(kDirectionQueueCapacity);
  auto out = open_output_stream_request(controller, DeviceSelector::by_id("ZorvelSpeakers"), PlaybackConsumer{queue});
  ASSERT_TRUE(out) << out.error();

  PlaybackProducer producer{queue};
  const auto format = producer.output_format();
  ASSERT_TRUE(format);
  const auto tone = zorvel::testing::s16_to_float(zorvel::testing::sine_s16(440.0, 48000, 1.5, 0.4));
  ASSERT_EQ(producer.push_if_generation(tone, format->generation), tone.size());
  EXPECT_TRUE(eventually(kPatience, [&] { return out->status()->played_frames.load() == tone.size(); }));
  EXPECT_TRUE(monitor.wait_for(monitor.size() + 10));
  in->close();
  out->close();

  const std::vector<float> samples = monitor.mono();
  const auto window = loudest_window(samples);
  EXPECT_NEAR(zorvel::testing::rms(window), 0.4 / std::sqrt(2.0), 0.04);
  EXPECT_EQ(zorvel::testing::dominant_of(window, kCandidates, 48000), 440.0);
}

TEST_F(AudioPulse, PrebufferHoldsPlaybackBackThenCountsTheUnderrun) {
  auto queue = playback_queue(kDirectionQueueCapacity);
  auto out = open_output_stream_request(controller, DeviceSelector::by_id("ZorvelMeetingBus"), PlaybackConsumer{queue});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(queue->prebuffer_threshold(), 48000u);
  const StreamStatus& status = *out->status();

  // Half a second queued: less than the one-second threshold, so it waits one second of
  // output time before it plays.
  queue->push_samples(std::vector<float>(24000, 0.25f));
  const std::uint64_t requested_at_push = status.requested_frames.load();
  ASSERT_TRUE(eventually(kPatience, [&] { return status.played_frames.load() > 0; }));
  const std::uint64_t requested_at_start = status.requested_frames.load();
  EXPECT_GE(requested_at_start - requested_at_push, 48000u - 4800u);
  EXPECT_EQ(queue->underrun_frames(), 0u);

  ASSERT_TRUE(eventually(kPatience, [&] { return status.played_frames.load() == 24000 && queue->underrun_frames() > 0; }));
  EXPECT_TRUE(queue->is_empty());
  EXPECT_FALSE(queue->primed());
  const std::uint64_t underrun = queue->underrun_frames();
  std::this_thread::sleep_for(200ms);  // a silent queue counts no further underrun
  EXPECT_EQ(queue->underrun_frames(), underrun);
  EXPECT_EQ(status.played_frames.load(), 24000u);
  out->close();
}

TEST_F(AudioPulse, UnloadedDeviceEndsItsStreamsInsteadOfMovingThem) {
  zorvel::testing::TemporaryModule temp(zorvel::testing::null_sink_arguments("ZorvelTemporary"));
  ASSERT_FALSE(temp.module.empty());
  ASSERT_TRUE(eventually(kPatience, [&] { return lists(Dir::Output, "ZorvelTemporary"); }));

  auto queue = playback_queue(kDirectionQueueCapacity);
  queue->set_prebuffer(0);
  auto out = open_output_stream_request(controller, DeviceSelector::by_id("ZorvelTemporary"), PlaybackConsumer{queue});
  ASSERT_TRUE(out) << out.error();
  queue->set_prebuffer(0);
  BlockCollector temp_monitor;
  auto in = controller->open_stream(DeviceSelector::by_id("ZorvelTemporary.monitor"), Dir::Input,
                                    temp_monitor.sink(), std::nullopt);
  ASSERT_TRUE(in) << in.error();
  const auto tone = zorvel::testing::s16_to_float(zorvel::testing::sine_s16(1000.0, 48000, 10.0, 0.5));
  queue->push_samples(tone);
  ASSERT_TRUE(eventually(kPatience, [&] { return out->status()->played_frames.load() > 4800; }));

  temp.unload();
  ASSERT_TRUE(eventually(kPatience, [&] { return out->has_ended() && in->has_ended(); }));
  EXPECT_EQ(out->status()->current_state(), StreamState::DeviceChanged);
  EXPECT_EQ(in->status()->current_state(), StreamState::DeviceChanged);

  // Whatever the server did with the orphaned stream, nothing more of the tone is played.
  const std::uint64_t played = out->status()->played_frames.load();
  BlockCollector speakers;
  auto listen = controller->open_stream(DeviceSelector::by_id("ZorvelSpeakers.monitor"), Dir::Input,
                                        speakers.sink(), std::nullopt);
  ASSERT_TRUE(listen) << listen.error();
  EXPECT_TRUE(speakers.wait_for(25));
  EXPECT_EQ(out->status()->played_frames.load(), played);
  const auto heard = speakers.mono();
  EXPECT_LT(zorvel::testing::rms(heard), 0.01) << "the lost stream was not moved to the default sink";
  listen->close();
  in->close();
  out->close();
}


// Time from starting parec on `source` until it has written one 20 ms block (960 frames of
// 48 kHz mono float), or nullopt when it wrote nothing within the patience.
std::optional<std::chrono::duration<double, std::milli>> parec_first_block(const std::string& source) {
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(("exec parec --device=" + source +
                        " --raw --format=float32le --channels=1 --rate=48000 --latency-msec=10")
                           .c_str(),
                       "r");
  if (!pipe) return std::nullopt;
  std::vector<float> block(960);
  const std::size_t got = std::fread(block.data(), sizeof(float), block.size(), pipe);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ::pclose(pipe);  // parec ends on the broken pipe once it writes again
  if (got < block.size()) return std::nullopt;
  return elapsed;
}

TEST_F(AudioPulse, CaptureOpenedDuringSpeechDeliversItsFirstBlockAtOnce) {
  // A tone is already playing into the microphone when the stream opens. The test server's null
  // sinks render up to two seconds ahead while nothing asks for less, and the first recorder
  // after such a stretch (parec as much as ours) waits until that has passed; a probe stream
  // that hears the tone first makes the measured opens meet the server as a live microphone.
  // The tone's player keeps 200 ms queued, and the sink follows its smallest stream's latency:
  // a silent stream with 20 ms keeps the sink rendering in short steps while every open is
  // measured. Without it the sink rendered in steps of about 100 ms: parec's first block came
  // after 100 ms most times but 26 ms now and then, against 34 ms for ours.
  FILE* pacer = ::popen("exec pacat --playback --device=ZorvelMicFeed --rate=48000 --channels=1 --format=s16le"
                        " --latency-msec=20",
                        "w");
  ASSERT_NE(pacer, nullptr);
  auto player = play_tone("ZorvelMicFeed", 1000.0, 4.0, 0.5);
  {
    BlockCollector probe;
    auto heard = controller->open_stream(DeviceSelector::by_id("ZorvelMicrophone"), Dir::Input, probe.sink(), std::nullopt);
    ASSERT_TRUE(heard) << heard.error();
    ASSERT_TRUE(eventually(kPatience, [&] {
      const auto samples = probe.mono();
      return samples.size() >= 960 && zorvel::testing::rms(std::span(samples).last(960)) > 0.3;
    }));
    heard->close();
  }

  // Five opens of each, taken in turn, compared by their medians. On a busy machine a single
  // time of either is as much the scheduler's as the stream's, and with the best of each one
  // lucky turn of parec's set the bar for every open of ours. A first block held back by
  // buffering delays every open of ours, and so the median too.
  using Millis = std::chrono::duration<double, std::milli>;
  std::vector<Millis> parec_times;
  std::vector<Millis> our_times;
  std::vector<float> first;
  for (int round = 0; round < 5; ++round) {
    const auto parec = parec_first_block("ZorvelMicrophone");
    ASSERT_TRUE(parec) << "parec recorded nothing";
    parec_times.push_back(*parec);

    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<std::chrono::steady_clock::time_point> first_at;
    const auto opened_at = std::chrono::steady_clock::now();
    auto in = controller->open_stream(DeviceSelector::by_id("ZorvelMicrophone"), Dir::Input,
                                      BlockSink([&](CaptureBlock block) {
                                        std::lock_guard lock(mutex);
                                        if (first_at) return;
                                        first_at = std::chrono::steady_clock::now();
                                        first = std::move(block.samples);
                                        arrived.notify_all();
                                      }),
                                      std::nullopt);
    ASSERT_TRUE(in) << in.error();
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(arrived.wait_for(lock, kPatience, [&] { return first_at.has_value(); }));
    }
    in->close();
    const Millis ours = *first_at - opened_at;
    std::printf("first block after %.1f ms (parec: %.1f ms)\n", ours.count(), parec->count());
    EXPECT_LT(ours.count(), 150.0);
    our_times.push_back(ours);
  }
  player.join();
  ::pclose(pacer);

  auto median = [](std::vector<Millis> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  };
  EXPECT_LE(median(our_times).count(), 1.2 * median(parec_times).count());
  // The whole first block is the tone: no part of it is silence.
  ASSERT_EQ(first.size(), 960u);
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    EXPECT_NEAR(zorvel::testing::rms(std::span(first).subspan(quarter * 240, 240)), 0.5 / std::sqrt(2.0), 0.05) << quarter;
  }
  EXPECT_EQ(zorvel::testing::dominant_of(first, kCandidates, 48000), 1000.0);
}

}  // namespace
}  // namespace zorvel::audio
