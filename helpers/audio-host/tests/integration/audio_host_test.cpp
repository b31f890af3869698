// The capture host as the main program meets it: a real child process on the PulseAudio test
// session, its standard output and standard error read through pipes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <atomic>
#include <fstream>
#include <functional>
#include <span>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "command_support.hpp"
#include "stream_mixer.hpp"
#include "tone.hpp"
#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/platform/process.hpp"
#include "zorvel/platform/process_audio.hpp"

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zt = zorvel::testing;
namespace zp = zorvel::platform;
using namespace std::chrono_literals;

namespace {

const std::string kHost = ZORVEL_AUDIO_HOST_PATH;
const std::string kFormatLine =
    R"({"backend":"pulse-sink-input-monitor","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":48000})"
    "\n";
// What the host says of its recordings: their first delivery (and again after a stall), a stall.
const std::string kDeliveringLine = R"({"event":"delivering"})" "\n";
const std::string kStalledLine = R"({"event":"stalled"})" "\n";
constexpr std::size_t kSecondBytes = 96000;  // 48 kHz mono s16le

std::string error_line(const std::string& message) {
  return R"({"code":"capture_failed","event":"error","message":")" + message + "\"}\n";
}

// Standard error without the capture worker's statistics lines, which readers skip.
std::string event_lines(const std::string& err) {
  std::string out;
  std::size_t at = 0;
  while (at < err.size()) {
    const auto end = err.find('\n', at);
    const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (!line.starts_with("ZORVEL_CAPTURE ")) out += line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

int exit_code(std::optional<int> status) {
  if (!status) return -1000;
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  return -WTERMSIG(*status);
}

struct ListResult {
  int code = -1;
  std::string out, err;
};

ListResult run_list(const std::map<std::string, std::string>& env = {}) {
  zt::OutputCollector run;
  EXPECT_TRUE(run.start({kHost, "--list"}, zt::child_environment(env)));
  ListResult result;
  result.code = exit_code(run.wait_exit(zt::kPatience));
  result.out = run.out_bytes();
  result.err = run.err_text();
  return result;
}

std::optional<nlohmann::ordered_json> row_of(const std::string& list, pid_t pid) {
  const auto rows = nlohmann::ordered_json::parse(list);
  for (const auto& row : rows) {
    if (row.at("id") == "pid:" + std::to_string(pid)) return row;
  }
  return std::nullopt;
}

// Lists until `pid` owns an audio stream (its player has connected).
nlohmann::ordered_json wait_for_row(pid_t pid) {
  std::optional<nlohmann::ordered_json> row;
  const bool listed = zt::eventually(zt::kPatience, [&] {
    const auto list = run_list();
    if (list.code == 0) row = row_of(list.out, pid);
    return row.has_value();
  });
  if (listed) return *row;
  ADD_FAILURE() << "pid " << pid << " never showed up in the list";
  return {};
}

// The power of a tone at `hz` in a capture. The host reads each recording at the pace its sound
// server delivers it, and a server on a busy machine delivers a percent or two less than its rate
// for seconds on end (its graph misses cycles): the host then plays the recording that much slower,
// and its tones come out that much lower, up to the mixer's largest rate correction. So the
// power is the most found within that correction of `hz`, every half bin of the samples' length.
double power_near(std::span<const float> samples, double hz) {
  constexpr double spread = zorvel::audio_host::StreamMixer::kMaxRateCorrection;
  if (samples.empty()) return 0.0;
  const double step = 48000.0 / 2.0 / static_cast<double>(samples.size());
  double most = 0.0;
  for (double f = hz * (1.0 - spread); f <= hz * (1.0 + spread); f += step) {
    most = std::max(most, zt::tone_power(samples, f, 48000));
  }
  return most;
}

class AudioHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    zt::ensure_pulse_environment();
    dir_ = std::filesystem::temp_directory_path() / ("zorvel-audio-host-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    zt::write_tone_wav(dir_ / "440.wav", 440.0, 30.0);
    zt::write_tone_wav(dir_ / "660.wav", 660.0, 30.0);
    zt::write_tones_wav(dir_ / "440-then-660.wav", {{440.0, kHeadSeconds}, {660.0, kTailSeconds}});
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static std::filesystem::path tone(int hz) { return dir_ / (std::to_string(hz) + ".wav"); }

  std::vector<std::string> system_args() const {
    return {kHost, "--target", "system", "--exclude-pids", std::to_string(::getpid())};
  }
  std::vector<std::string> process_args(const nlohmann::ordered_json& row) const {
    const std::string id = row.at("id");
    return {kHost, "--target", id, "--exclude-pids", std::to_string(::getpid()),
            "--expected-exe", row.at("exe").get<std::string>(), "--expected-start",
            std::to_string(row.at("start_time").get<std::uint64_t>())};
  }

  // Starts the host with `args` and waits until it has announced its format.
  static void start_capture(zt::OutputCollector& run, const std::vector<std::string>& args) {
    ASSERT_TRUE(run.start(args, zt::child_environment()));
    ASSERT_TRUE(run.wait_for_err(kFormatLine, zt::kPatience)) << run.err_text();
  }

  // Whether `hz` sounds in the last half second of the capture once it holds at least
  // `min_samples` samples; waits for it up to the patience limit.
  static bool hears_tone(zt::OutputCollector& run, double hz, std::size_t min_samples) {
    return zt::eventually(zt::kPatience, [&] {
      run.wait_for_out_size(run.out_size() + 9600, 1s);
      const auto samples = run.samples();
      return samples.size() >= min_samples && power_near(std::span(samples).last(24000), hz) > 0.08;
    });
  }

  // Waits for the first loud 20 ms block, then returns 0.5 s of audio starting 0.1 s later.
  static std::vector<float> audio_after_onset(zt::OutputCollector& run) {
    const std::size_t block = 960;
    std::optional<std::size_t> onset;
    const auto deadline = std::chrono::steady_clock::now() + zt::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto samples = run.samples();
      for (std::size_t at = onset.value_or(0); !onset && at + block <= samples.size(); at += block) {
        if (zt::rms(std::span(samples).subspan(at, block)) > 0.05) onset = at;
      }
      if (onset && samples.size() >= *onset + 28800) {
        return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(*onset + 4800),
                                  samples.begin() + static_cast<std::ptrdiff_t>(*onset + 28800));
      }
      run.wait_for_out_size(samples.size() * 2 + 9600, 500ms);
    }
    ADD_FAILURE() << "no tone arrived; stderr: " << run.err_text();
    return {};
  }

  // A sound whose start can be told in the capture: 440 Hz first, then 660 Hz.
  static constexpr double kHeadSeconds = 0.4;
  static constexpr double kTailSeconds = 0.6;
  static inline std::filesystem::path dir_;
};

// Of the 10 ms blocks of `samples`, how many sound 440 Hz and how many 660 Hz, and which of
// the two the first loud one sounds.
struct HeardTones {
  double seconds_440 = 0.0;
  double seconds_660 = 0.0;
  double first = 0.0;  // 0: nothing loud
};

HeardTones heard_tones(std::span<const float> samples) {
  constexpr std::size_t block = 480;
  HeardTones heard;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    const auto part = samples.subspan(at, block);
    if (zt::rms(part) < 0.2) continue;  // a 0.5 full-scale sine has 0.35
    const double hz = zt::tone_power(part, 440.0, 48000) > zt::tone_power(part, 660.0, 48000) ? 440.0 : 660.0;
    if (heard.first == 0.0) heard.first = hz;
    (hz == 440.0 ? heard.seconds_440 : heard.seconds_660) += static_cast<double>(block) / 48000;
  }
  return heard;
}

TEST_F(AudioHost, ListWithoutDisplayShowsTheOwnersOfAudioStreams) {
  zt::TonePlayer outside(tone(440), true), child(tone(660), false);
  ASSERT_GT(outside.pid(), 0);
  ASSERT_GT(child.pid(), 0);
  const auto row = wait_for_row(outside.pid());
  wait_for_row(child.pid());

  const auto list = run_list();
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.err, "");
  ASSERT_FALSE(list.out.empty());
  EXPECT_EQ(list.out.back(), ']');  // no line break after the array
  EXPECT_EQ(nlohmann::ordered_json::parse(list.out).dump(), list.out) << "not compact, or keys out of order";

  // Ordered by pid, each process once; the test itself plays nothing and is not listed.
  const auto rows = nlohmann::ordered_json::parse(list.out);
  std::vector<std::uint64_t> pids;
  for (const auto& r : rows) pids.push_back(std::stoull(r.at("id").get<std::string>().substr(4)));
  EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
  EXPECT_EQ(std::adjacent_find(pids.begin(), pids.end()), pids.end());
  EXPECT_FALSE(row_of(list.out, ::getpid()));
  // A display that cannot be opened counts as no display.
  EXPECT_EQ(run_list({{"DISPLAY", ":4242"}}).out, list.out);

  // The row names the player: its image, its file name, the start time its identity holds.
  const auto identity = zp::process_identity(static_cast<zp::ProcessId>(outside.pid()));
  ASSERT_TRUE(identity.has_value()) << identity.error();
  EXPECT_EQ(row.at("exe"), identity->image_path);
  EXPECT_EQ(row.at("label"), std::filesystem::path(identity->image_path).filename().string());
  EXPECT_EQ(row.at("start_time"), identity->creation_time);
  EXPECT_EQ(row.at("active"), false);
  EXPECT_EQ(row.dump(), R"({"id":"pid:)" + std::to_string(outside.pid()) + R"(","label":")" +
                            row.at("label").get<std::string>() + R"(","exe":")" + identity->image_path +
                            R"(","start_time":)" + std::to_string(identity->creation_time) +
                            R"(,"active":false})");

  // A player that ended is no longer listed.
  const pid_t ended = outside.pid();
  outside.stop();
  EXPECT_TRUE(zt::eventually(zt::kPatience, [&] {
    const auto again = run_list();
    return again.code == 0 && !row_of(again.out, ended);
  }));
}

TEST_F(AudioHost, ListWithoutAudioServerFailsWithOneErrorLine) {
  const auto list = run_list({{"PULSE_SERVER", "unix:/nonexistent/zorvel-no-server"}});
  EXPECT_EQ(list.code, 1);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err, error_line("enumerate audio streams: Connection refused"));
}

TEST_F(AudioHost, ProcessCaptureCarriesTheTargetsToneOnly) {
  zt::TonePlayer target(tone(440), true), other(tone(660), true);
  ASSERT_GT(target.pid(), 0);
  ASSERT_GT(other.pid(), 0);
  const auto row = wait_for_row(target.pid());  // passed back unchanged
  wait_for_row(other.pid());

  zt::OutputCollector run;
  ASSERT_NO_FATAL_FAILURE(start_capture(run, process_args(row)));

  const auto audio = audio_after_onset(run);
  ASSERT_FALSE(audio.empty());
  const double target_power = power_near(audio, 440.0);
  const double other_power = power_near(audio, 660.0);
  EXPECT_GT(target_power, 0.08);  // a 0.5 full-scale sine gives 0.125
  EXPECT_LT(other_power, target_power * 1e-3);
  const std::array<double, 6> candidates{220, 330, 440, 550, 660, 880};
  EXPECT_EQ(zt::dominant_of(audio, candidates, 48000), 440.0);

  // Real-time pacing at 48,000 samples per second, measured once audio flows (the first audio
  // of a monitor stream can come seconds after the open).
  const auto started = std::chrono::steady_clock::now();
  const auto start_bytes = run.out_size();
  run.wait_for_out_size(start_bytes + 2 * kSecondBytes, zt::kPatience);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double rate = static_cast<double>(run.out_size() - start_bytes) / 2.0 / seconds;
  EXPECT_NEAR(rate, 48000.0, 48000.0 * 0.15);

  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 0);
  EXPECT_EQ(event_lines(run.err_text()), kFormatLine + kDeliveringLine);
  EXPECT_EQ(run.out_size() % 1920, 0u) << "a block was cut";
}

TEST_F(AudioHost, SystemCaptureLeavesOutTheExcludedTree) {
  zt::TonePlayer ours(tone(440), false), other(tone(660), true);
  ASSERT_GT(ours.pid(), 0);
  ASSERT_GT(other.pid(), 0);
  wait_for_row(ours.pid());
  wait_for_row(other.pid());

  zt::OutputCollector run;
  ASSERT_NO_FATAL_FAILURE(start_capture(run, system_args()));
  const auto audio = audio_after_onset(run);
  ASSERT_FALSE(audio.empty());
  const double other_power = power_near(audio, 660.0);
  EXPECT_GT(other_power, 0.08);
  // On failure: every stream the server plays with its owner, and the players running with their
  // parents, to tell the excluded player's own stream from another one at the same pitch.
  EXPECT_LT(power_near(audio, 440.0), other_power * 1e-3)
      << "excluded: " << ::getpid() << ", its player " << ours.pid() << "; the streams now:\n"
      << zt::shell_output("pactl list sink-inputs | grep -E 'Sink Input #|application.process.(id|host)|media.name'")
      << "processes:\n"
      << zt::shell_output("ps -eo pid,ppid,args | grep -E 'paplay|pacat|parec' | grep -v grep");

  // A stream that starts later is followed too.
  other.stop();
  zt::TonePlayer later(tone(440), true);
  ASSERT_GT(later.pid(), 0);
  EXPECT_TRUE(hears_tone(run, 440.0, 24000)) << "the later stream was not captured";
  ::kill(run.pid(), SIGINT);
  EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 0);
  EXPECT_EQ(event_lines(run.err_text()), kFormatLine + kDeliveringLine);
}

// A sound that starts while the capture runs reaches the PCM from its start, whichever the
// target: from a player that asks for no particular latency, which the sink mixes ahead of time
// (PulseAudio mixed its first two seconds before a recording could be opened). At most 150 ms of
// its start may be missing. It reaches the PCM to its end, whether the capture goes on after it or
// ends with the application that played it: the host hands on what the recording of a stream
// delivered before that stream was removed.
TEST_F(AudioHost, ASoundThatStartsDuringTheCaptureIsDeliveredFromItsStart) {
  const std::filesystem::path fifo = dir_ / "go";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct RemoveFifo {
    std::filesystem::path path;
    ~RemoveFifo() { std::filesystem::remove(path); }
  } remove_fifo{fifo};
  for (const bool system : {true, false}) {
    SCOPED_TRACE(system ? "the system" : "one application");
    // A capture of the application ends when it does.
    const std::string end_lines = system ? "" : error_line("selected process exited");
    // The player waits, outside the test's process tree, until the capture runs.
    auto player = zt::TonePlayer::held(dir_ / "440-then-660.wav", fifo);
    ASSERT_GT(player.pid(), 0);
    const auto identity = zp::process_identity(static_cast<zp::ProcessId>(player.pid()));
    ASSERT_TRUE(identity.has_value()) << identity.error();
    const nlohmann::ordered_json row{{"id", "pid:" + std::to_string(player.pid())},
                                     {"exe", identity->image_path},
                                     {"start_time", identity->creation_time}};
    zt::OutputCollector run;
    ASSERT_NO_FATAL_FAILURE(start_capture(run, system ? system_args() : process_args(row)));
    ASSERT_TRUE(run.wait_for_out_size(9600, zt::kPatience));  // capturing: silence flows
    const std::size_t from = run.out_size() / 2;

    std::ofstream(fifo) << "go\n";
    ASSERT_TRUE(player.wait_gone(zt::kPatience)) << "the player did not finish";
    if (system) {
      ASSERT_TRUE(run.wait_for_out_size(run.out_size() + kSecondBytes / 2, zt::kPatience));
      ::kill(run.pid(), SIGTERM);
    }
    EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), system ? 0 : 1);
    EXPECT_EQ(event_lines(run.err_text()), kFormatLine + kDeliveringLine + end_lines);
    const auto samples = run.samples();
    const auto heard = heard_tones(std::span(samples).subspan(from));
    EXPECT_EQ(heard.first, 440.0) << "the sound's start is missing";
    EXPECT_GE(heard.seconds_440, kHeadSeconds - 0.15) << "more than 150 ms of the start is missing";
    // Whole but for a 10 ms block at either edge of the tone, played up to the rate correction
    // faster than it was recorded.
    EXPECT_GE(heard.seconds_660, kTailSeconds * (1.0 - zorvel::audio_host::StreamMixer::kMaxRateCorrection) - 0.02)
        << "the end of the sound is missing";
  }
}

// The sink input that the process `pid` plays, as the server lists it now.
std::optional<zp::PlaybackStream> target_input(pid_t pid) {
  const auto inputs = zp::list_playback_streams();
  EXPECT_TRUE(inputs.has_value()) << inputs.error();
  if (!inputs) return std::nullopt;
  for (const auto& input : *inputs) {
    if (input.owner == static_cast<zp::ProcessId>(pid)) return input;
  }
  return std::nullopt;
}

TEST_F(AudioHost, FollowsAStreamMovedToAnotherSink) {
  zt::TonePlayer target(tone(440), true);
  ASSERT_GT(target.pid(), 0);
  const auto row = wait_for_row(target.pid());
  zt::OutputCollector run;
  ASSERT_NO_FATAL_FAILURE(start_capture(run, process_args(row)));
  ASSERT_FALSE(audio_after_onset(run).empty());

  const auto played = target_input(target.pid());
  ASSERT_TRUE(played);
  // The server may remember where an earlier stream of the same program was moved and start this
  // one there: move it to whichever of the two sinks it does not play on.
  const std::string bus = zt::shell_output("pactl list short sinks | awk '$2 == \"ZorvelMeetingBus\" {print $1}'");
  ASSERT_FALSE(bus.empty());
  const std::string destination = std::to_string(played->sink) == bus ? "ZorvelSpeakers" : "ZorvelMeetingBus";
  // WirePlumber 0.4 drops some move requests that the server acknowledged (4 in 10 in this
  // session, with no program recording the stream): the stream stays where it was and no target
  // is set for it. Ask again until the server lists the stream elsewhere.
  const auto moved = [&] {
    const auto now = target_input(target.pid());
    return now && now->sink != played->sink;
  };
  for (int attempt = 0; attempt < 10 && !moved(); ++attempt) {
    zt::OutputCollector move;
    ASSERT_TRUE(move.start({"pactl", "move-sink-input", std::to_string(played->index), destination},
                           zt::child_environment()));
    ASSERT_EQ(exit_code(move.wait_exit(zt::kPatience)), 0) << move.err_text();
    zt::eventually(1500ms, moved);
  }
  ASSERT_TRUE(moved()) << "the server never listed the stream on " << destination;

  // The tone goes on in the capture once the stream plays on the other sink.
  const auto moved_at = run.out_size() / 2;
  EXPECT_TRUE(hears_tone(run, 440.0, moved_at + 48000)) << "the moved stream was lost";
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 0);
}

bool on_pipewire() {
  const char* server = std::getenv("ZORVEL_SOUND_SERVER");
  return server != nullptr && std::string_view(server) == "pipewire";
}

// Cuts the recording of the target's stream off while the stream plays on: PulseAudio suspends
// the sink it plays on; PipeWire's pulse server keeps a suspended sink running while it is played
// on, so there the links from the stream to the host are taken away. Returns what
// let_the_recording_through needs: on PipeWire the port ids of the links taken away, one "output
// input" pair a line (the host has a node of its name on each sink's monitor too).
std::string cut_the_recording(const zp::PlaybackStream& played) {
  if (!on_pipewire()) {
    (void)zt::shell_output("pactl suspend-sink " + std::to_string(played.sink) + " 1");
    return {};
  }
  const std::string pw = "export PIPEWIRE_RUNTIME_DIR=\"$PULSE_RUNTIME_PATH\"; ";
  const std::string links = zt::shell_output(
      pw + "pw-link -lI | awk '$2 ~ /^paplay:output_/ {out = $1; next} $2 !~ /^[|]/ {out = \"\"} "
           "out != \"\" && $2 == \"|->\" && $4 ~ /^zorvel_audio_host:input_/ {print out, $3}'");
  (void)zt::shell_output(pw + "echo '" + links + "' | while read -r out in; do pw-link -d \"$out\" \"$in\"; done");
  return links;
}

void let_the_recording_through(const zp::PlaybackStream& played, const std::string& links) {
  if (!on_pipewire()) {
    (void)zt::shell_output("pactl suspend-sink " + std::to_string(played.sink) + " 0");
    return;
  }
  (void)zt::shell_output("export PIPEWIRE_RUNTIME_DIR=\"$PULSE_RUNTIME_PATH\"; echo '" + links +
                         "' | while read -r out in; do pw-link \"$out\" \"$in\"; done");
}

// A recording that the server stops feeding while its stream plays on is told once the limit has
// passed, and once more when it delivers again; the PCM goes on as silence all along.
TEST_F(AudioHost, TellsWhenItsRecordingsStopDeliveringAndWhenTheyDeliverAgain) {
  zt::TonePlayer target(tone(440), true);
  ASSERT_GT(target.pid(), 0);
  const auto row = wait_for_row(target.pid());
  zt::OutputCollector run;
  ASSERT_NO_FATAL_FAILURE(start_capture(run, process_args(row)));
  ASSERT_FALSE(audio_after_onset(run).empty());
  const auto played = target_input(target.pid());
  ASSERT_TRUE(played);

  struct LetThrough {  // the shared session's sink is never left suspended
    zp::PlaybackStream played;
    std::string links;
    bool cut = true;
    ~LetThrough() {
      if (cut) let_the_recording_through(played, links);
    }
  } let_through{*played, cut_the_recording(*played)};
  const auto cut_at = std::chrono::steady_clock::now();
  const auto pcm_at_cut = run.out_size();
  ASSERT_TRUE(run.wait_for_err(kStalledLine, zt::kPatience)) << run.err_text();
  EXPECT_GE(std::chrono::steady_clock::now() - cut_at, zorvel::audio::kCaptureStallLimit - 500ms)
      << "told before the limit";
  EXPECT_GE(run.out_size(), pcm_at_cut + 2 * kSecondBytes) << "the PCM goes on meanwhile";

  let_the_recording_through(*played, let_through.links);
  let_through.cut = false;
  ASSERT_TRUE(zt::eventually(zt::kPatience, [&] {
    return event_lines(run.err_text()).ends_with(kStalledLine + kDeliveringLine);
  })) << run.err_text();
  EXPECT_TRUE(hears_tone(run, 440.0, run.out_size() / 2 + 24000)) << "the tone is heard again";
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 0);
  EXPECT_EQ(event_lines(run.err_text()), kFormatLine + kDeliveringLine + kStalledLine + kDeliveringLine);
}

// On PipeWire a stream's links to the host can be cut and made again by name (pw-link
// "paplay:output_FL" "zorvel_audio_host:input_FL"): the host's only node there is its recording of
// the stream (it holds no sink's monitor open, which would be a node of the same name that such a
// link could reach instead), so the recording delivers again once the links are back.
TEST_F(AudioHost, AStreamRelinkedToTheHostByNameIsRecordedAgainOnPipeWire) {
  if (!on_pipewire()) GTEST_SKIP() << "links of the sound server's graph are PipeWire's";
  zt::TonePlayer target(tone(440), true);
  ASSERT_GT(target.pid(), 0);
  const auto row = wait_for_row(target.pid());
  zt::OutputCollector run;
  ASSERT_NO_FATAL_FAILURE(start_capture(run, process_args(row)));
  ASSERT_FALSE(audio_after_onset(run).empty());
  const std::string pw = "export PIPEWIRE_RUNTIME_DIR=\"$PULSE_RUNTIME_PATH\"; ";
  EXPECT_EQ(zt::shell_output(pw + "pw-link -i | grep -c '^zorvel_audio_host:'"), "2")
      << "the host's nodes:\n" << zt::shell_output(pw + "pw-link -i | grep '^zorvel_audio_host:'");

  const auto links_by_name = [&](const char* option) {
    (void)zt::shell_output(pw + "for ch in FL FR; do pw-link " + option +
                           " paplay:output_$ch zorvel_audio_host:input_$ch; done");
  };
  struct Relink {  // the stream is never left cut off
    std::function<void()> relink;
    bool cut = true;
    ~Relink() {
      if (cut) relink();
    }
  } relink{[&] { links_by_name(""); }};
  links_by_name("-d");
  ASSERT_TRUE(run.wait_for_err(kStalledLine, zt::kPatience)) << run.err_text();
  links_by_name("");
  relink.cut = false;
  ASSERT_TRUE(zt::eventually(zt::kPatience, [&] {
    return event_lines(run.err_text()).ends_with(kStalledLine + kDeliveringLine);
  })) << run.err_text();
  EXPECT_TRUE(hears_tone(run, 440.0, run.out_size() / 2 + 24000)) << "the tone is heard again";
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 0);
}

// Counts the loud samples of the blocks a capture hands on.
class LoudSamples final : public zorvel::audio::ListenBlockSender {
 public:
  zorvel::audio::ListenSendResult try_send(zorvel::audio::ListenBlock block, std::optional<std::chrono::steady_clock::time_point>,
                                           const zorvel::base::Generation*, std::uint64_t) override {
    for (const float sample : block.samples) loud += std::abs(sample) > 0.1f ? 1 : 0;
    return zorvel::audio::ListenSendResult::Sent;
  }
  std::atomic<std::uint64_t> loud{0};
};

// The program's side of a lasting stall, with the real host: a sink that records nothing for
// longer than hosts are started anew in (PulseAudio: the sink suspended). The stall is told once,
// and no host started anew ends it before it could tell that it stalls too (a host says so only
// kHostStallToldWithin after its format line); once the sink runs again the stall is over once,
// and the stream is heard. The hosts keep real time; the runtime's clock is real time moved on
// past the runtime's own wait between a stall told and a host started anew.
TEST_F(AudioHost, ALastingStallIsToldOnceWhileHostsAreStartedAnew) {
  if (on_pipewire()) GTEST_SKIP() << "PipeWire's pulse server keeps a suspended sink running while it is played on";
  namespace za = zorvel::audio;
  zt::TonePlayer target(tone(440), true);
  ASSERT_GT(target.pid(), 0);
  const auto row = wait_for_row(target.pid());
  const za::ListenSourceApp app{.start_time = row.at("start_time").get<std::uint64_t>(),
                                .exe = row.at("exe").get<std::string>(),
                                .label = "paplay",
                                .pid = static_cast<std::int32_t>(target.pid())};
  auto counter = std::make_shared<zorvel::base::Generation>(1);
  std::atomic<int> stops{0}, notices{0};
  za::SourceRuntimeConfig config;
  config.host = kHost;
  config.own_pid = static_cast<std::int32_t>(::getpid());
  auto sender = std::make_shared<LoudSamples>();
  config.links.sender = sender;
  config.links.stop_listen_if_current = [&](const zorvel::base::Generation&, std::uint64_t) { ++stops; };
  config.links.post_notice = [&](za::CaptureNotice, std::uint64_t) { ++notices; };
  za::SourceRuntime runtime(config, counter);
  ASSERT_TRUE(runtime.start(app, 1));

  // The runtime's clock, and whether it is to skip the wait before a host is started anew: it
  // does so at a look that hears the running host (so no look can find that host hung across
  // the skip).
  std::chrono::steady_clock::duration skipped{};
  bool skip_restart_wait = false;
  // The worker's looks, every 50 ms, for `limit` or until `done`; what they answered.
  int stalls = 0, returns = 0;
  const auto look_for = [&](std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && !done()) {
      if (skip_restart_wait && runtime.host_sent_since_last_look()) {
        skipped += za::kCaptureStallLimit;
        skip_restart_wait = false;
      }
      switch (runtime.look_at_capture(std::chrono::steady_clock::now() + skipped)) {
        case za::CaptureDelivery::Stalled:
          if (++stalls == 1) skip_restart_wait = true;
          break;
        case za::CaptureDelivery::Back: ++returns; break;
        case za::CaptureDelivery::Unchanged: break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return done();
  };
  ASSERT_TRUE(look_for(zt::kPatience, [&] { return sender->loud.load() > 4800; })) << "the tone never came";

  const auto played = target_input(target.pid());
  ASSERT_TRUE(played);
  struct LetThrough {
    zp::PlaybackStream played;
    bool cut = true;
    ~LetThrough() {
      if (cut) let_the_recording_through(played, {});
    }
  } let_through{*played};
  (void)cut_the_recording(*played);
  // Told after the host's limit; a host is started anew a limit later on the runtime's clock,
  // and it tells its own stall up to kHostStallToldWithin after it starts. The stall outlasts
  // that by 2 s.
  EXPECT_TRUE(look_for(zt::kPatience, [&] { return runtime.hosts_started_anew() >= 1; }))
      << "no host was started anew during the stall; stalls told " << stalls;
  EXPECT_TRUE(look_for(za::kHostStallToldWithin + zt::kPatience, [&] { return runtime.host_says_stalled(); }))
      << "the host started anew never told its stall";
  look_for(2s, [] { return false; });
  EXPECT_EQ(stalls, 1) << "a lasting stall is told once";
  EXPECT_EQ(returns, 0) << "no host started anew ended the stall while the sink recorded nothing";
  EXPECT_GE(runtime.hosts_started_anew(), 1u);

  let_the_recording_through(*played, {});
  let_through.cut = false;
  const auto loud_before = sender->loud.load();
  EXPECT_TRUE(look_for(zt::kPatience, [&] { return returns == 1 && sender->loud.load() > loud_before + 4800; }))
      << "returns " << returns;
  EXPECT_EQ(stalls, 1);
  EXPECT_FALSE(runtime.interrupted());
  EXPECT_EQ(stops.load(), 0) << "Listen goes on all along";
  EXPECT_EQ(notices.load(), 0);
  runtime.stop();
}

TEST_F(AudioHost, StopsCleanlyOnStopSignalsAndAClosedOutput) {
  const struct {
    const char* name;
    int signal;  // 0: close standard output instead
  } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
               {"SIGQUIT", SIGQUIT}, {"closed output", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::OutputCollector run;
    ASSERT_NO_FATAL_FAILURE(start_capture(run, system_args()));
    ASSERT_TRUE(run.wait_for_out_size(1920, zt::kPatience));  // silence flows while nothing plays
    if (c.signal != 0) ::kill(run.pid(), c.signal);
    else run.close_stdout();
    EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 0);
    EXPECT_EQ(event_lines(run.err_text()), kFormatLine);
  }
}

TEST_F(AudioHost, EndsCleanlyWhenTheParentEnds) {
  // The test adopts the host once its parent, a shell, is killed.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pid_pipe[2];
  ASSERT_EQ(::pipe2(pid_pipe, O_CLOEXEC), 0);
  zt::OutputCollector shell;
  ASSERT_TRUE(shell.start({"sh", "-c", "\"$0\" --target system --exclude-pids $$ 3>&- & echo $! >&3; wait", kHost},
                          zt::child_environment(), pid_pipe[1]));
  ::close(pid_pipe[1]);
  char buffer[32] = {};
  ASSERT_GT(::read(pid_pipe[0], buffer, sizeof buffer - 1), 0);
  ::close(pid_pipe[0]);
  const pid_t host = static_cast<pid_t>(std::strtol(buffer, nullptr, 10));
  ASSERT_GT(host, 0);
  ASSERT_TRUE(shell.wait_for_err(kFormatLine, zt::kPatience)) << shell.err_text();

  ::kill(shell.pid(), SIGKILL);
  EXPECT_EQ(exit_code(shell.wait_exit(zt::kPatience)), -SIGKILL);
  EXPECT_EQ(exit_code(zt::wait_for_exit(host, zt::kPatience)), 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(event_lines(shell.err_text()), kFormatLine);
}

TEST_F(AudioHost, ReportsTheTargetsEndAfterTheFormatLine) {
  zt::TonePlayer target(tone(440), true);
  ASSERT_GT(target.pid(), 0);
  const auto row = wait_for_row(target.pid());
  zt::OutputCollector run;
  ASSERT_NO_FATAL_FAILURE(start_capture(run, process_args(row)));
  target.stop();
  EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 1);
  // Its recordings' first delivery may have come before the target ended.
  EXPECT_THAT(event_lines(run.err_text()),
              testing::AnyOf(kFormatLine + error_line("selected process exited"),
                             kFormatLine + kDeliveringLine + error_line("selected process exited")));
}

TEST_F(AudioHost, RefusesBeforeCaptureWithOneErrorLine) {
  zt::TonePlayer target(tone(440), true), child(tone(660), false);
  ASSERT_GT(target.pid(), 0);
  ASSERT_GT(child.pid(), 0);
  const auto row = wait_for_row(target.pid());
  const auto child_row = wait_for_row(child.pid());
  auto with = [&](const nlohmann::ordered_json& base, const char* key, nlohmann::ordered_json value) {
    auto changed = base;
    changed[key] = std::move(value);
    return process_args(changed);
  };
  const std::string self = std::to_string(::getpid());
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;
  } cases[] = {
      {"malformed command line", {kHost, "--target", "pid:0", "--exclude-pids", self}, {},
       "target must be system or pid:N"},
      {"started time differs", with(row, "start_time", row.at("start_time").get<std::uint64_t>() + 1), {},
       "selected process identity changed; refresh the process list"},
      {"image differs", with(row, "exe", row.at("exe").get<std::string>() + "x"), {},
       "selected process identity changed; refresh the process list"},
      {"excluded process is not the parent", {kHost, "--target", "system", "--exclude-pids", "1"}, {},
       "excluded PID must be the helper's parent application"},
      {"target inside the excluded tree", process_args(child_row), {},
       "selected process tree includes the translator or belongs to it"},
      {"target is the excluded process",
       with(row, "id", "pid:" + self), {},
       "selected process tree includes the translator or belongs to it"},
      {"no audio server", {kHost, "--target", "system", "--exclude-pids", self},
       {{"PULSE_SERVER", "unix:/nonexistent/zorvel-no-server"}},
       "connect to audio server: Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::OutputCollector run;
    ASSERT_TRUE(run.start(c.args, zt::child_environment(c.env)));
    EXPECT_EQ(exit_code(run.wait_exit(zt::kPatience)), 1);
    EXPECT_EQ(event_lines(run.err_text()), error_line(c.error));  // no format line before it
    EXPECT_EQ(run.out_size(), 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Window owners on a private X server.

class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // -noreset: the server serves the test until it is ended, not only until its last client
    // leaves (a reset would drop a client still connecting then).
    server_.start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "320x240x24"},
                  zt::child_environment(), fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
    if (!name_.empty()) display_ = XOpenDisplay(name_.c_str());
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_.pid() > 0) {
      ::kill(server_.pid(), SIGTERM);
      server_.wait_exit(5s);
    }
  }
  const std::string& name() const { return name_; }
  Display* display() const { return display_; }

  // A top-level window naming `pid` and `machine` as its owner.
  Window window(pid_t pid, bool mapped, const char* machine) {
    Display* d = display_;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    const long value = pid;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    char* names[] = {const_cast<char*>(machine)};
    XTextProperty text{};
    XStringListToTextProperty(names, 1, &text);
    XSetWMClientMachine(d, w, &text);
    XFree(text.value);
    if (mapped) XMapWindow(d, w);
    XSync(d, False);
    return w;
  }

  void set_client_list(const std::vector<Window>& windows) {
    Display* d = display_;
    std::vector<long> values(windows.begin(), windows.end());
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(d, False);
  }

 private:
  zt::OutputCollector server_;
  std::string name_;
  Display* display_ = nullptr;
};

std::vector<std::string> listed_ids(const std::string& list) {
  std::vector<std::string> ids;
  for (const auto& row : nlohmann::ordered_json::parse(list)) ids.push_back(row.at("id"));
  return ids;
}

std::string id_of(pid_t pid) { return "pid:" + std::to_string(pid); }

TEST(AudioHostWindows, ListsTheOwnersOfVisibleWindows) {
  XServer x;
  ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
  const std::map<std::string, std::string> env{{"DISPLAY", x.name()}};
  char host_name[256] = {};
  ::gethostname(host_name, sizeof host_name - 1);

  {
    const auto list = run_list(env);
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, "[]");
  }

  // Two sleepers stand for applications; one of them has ended by the time the list runs.
  zt::OutputCollector sleeper, hidden, ended;
  ASSERT_TRUE(sleeper.start({"sleep", "60"}, zt::child_environment()));
  ASSERT_TRUE(hidden.start({"sleep", "60"}, zt::child_environment()));
  ASSERT_TRUE(ended.start({"sleep", "0"}, zt::child_environment()));
  ended.wait_exit(zt::kPatience);

  x.window(::getpid(), true, host_name);
  x.window(::getpid(), true, host_name);  // two windows, one row
  x.window(sleeper.pid(), true, host_name);
  const Window unmapped = x.window(hidden.pid(), false, host_name);
  x.window(hidden.pid(), true, "another-machine");
  x.window(ended.pid(), true, host_name);

  {
    const auto list = run_list(env);
    ASSERT_EQ(list.code, 0) << list.err;
    std::vector<std::string> expected{id_of(::getpid()), id_of(sleeper.pid())};
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return std::stoul(a.substr(4)) < std::stoul(b.substr(4));
    });
    EXPECT_EQ(listed_ids(list.out), expected);
    // The program that started the host is listed like any other.
    const auto own = row_of(list.out, ::getpid());
    ASSERT_TRUE(own);
    const auto identity = zp::process_identity(zp::current_process_id());
    EXPECT_EQ(own->at("exe"), identity->image_path);
  }

  // With a window manager's client list, exactly its windows count, mapped or not.
  x.set_client_list({unmapped});
  {
    const auto list = run_list(env);
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(listed_ids(list.out), std::vector<std::string>{id_of(hidden.pid())});
  }
}

}  // namespace
