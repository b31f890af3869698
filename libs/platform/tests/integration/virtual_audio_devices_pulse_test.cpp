// The virtual microphone's source when its sink goes, on a sound server of the test's own with the
// test session's devices (PulseAudio, or PipeWire's pulse server with WirePlumber): the meeting's
// microphone never carries the user's speakers.

#include "zorvel/platform/virtual_audio_devices.hpp"

#include "command_support.hpp"
#include "pulse_session.hpp"
#include "tone.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zorvel::platform {
namespace {

using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::PrivatePulseServer;
using zorvel::testing::shell_output;

// Below this a recording counts as silence (the tone is played at about -9 dBFS).
constexpr double kSilentDbfs = -60.0;

class VirtualMicSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start()) << "the private sound server starts";
    dir = std::filesystem::path(std::getenv("PULSE_RUNTIME_PATH"));
    ASSERT_TRUE(listed("sources", "ZorvelVirtualMicSource"));
  }

  static bool listed(const std::string& kind, const std::string& name) {
    std::istringstream lines(shell_output("pactl list short " + kind + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\t" + name + "\t") != std::string::npos) return true;
    }
    return false;
  }

  // The indexes of the modules whose arguments hold `word`.
  static std::vector<std::string> modules_with(const std::string& word) {
    std::vector<std::string> found;
    std::istringstream lines(shell_output("pactl list short modules"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(word + " ") != std::string::npos || line.ends_with(word)) found.push_back(line.substr(0, line.find('\t')));
    }
    return found;
  }

  static void unload_virtual_mic_sink() {
    const auto modules = modules_with("sink_name=ZorvelVirtualMic");
    ASSERT_EQ(modules.size(), 1u);
    shell_output("pactl unload-module " + modules.front());
    ASSERT_TRUE(eventually(kPatience, [] { return !listed("sinks", "ZorvelVirtualMic"); }));
  }

  // The level (dBFS) recorded on `source` while a 440 Hz tone plays into `sink` for a second;
  // -120 when nothing was recorded (the source is not there).
  double level_heard(const std::string& source, const std::string& sink) const {
    if (!listed("sources", source)) return -120.0;
    const auto tone = zorvel::testing::sine_s16(440.0, 48000, 1.0, 0.5);
    const std::filesystem::path tone_file = dir / "tone.raw";
    const std::filesystem::path recorded = dir / "recorded.raw";
    {
      std::ofstream out(tone_file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
    }
    std::filesystem::remove(recorded);
    const std::string format = " --raw --format=s16le --rate=48000 --channels=1 ";
    const pid_t recorder = static_cast<pid_t>(std::stol(
        shell_output("parec --latency-msec=20 --device=" + source + format + "> '" + recorded.string() + "' 2>/dev/null & echo $!")));
    const auto size = [&recorded] {
      std::error_code error;
      const auto bytes = std::filesystem::file_size(recorded, error);
      return error ? std::uintmax_t{0} : bytes;
    };
    const auto recording = [recorder] { return ::kill(recorder, 0) == 0; };
    // The recording runs before the tone starts, and holds the whole tone and 200 ms after it.
    (void)eventually(kPatience, [&] { return size() > 0 || !recording(); });
    const std::uintmax_t from = size();
    shell_output("paplay --device=" + sink + format + "'" + tone_file.string() + "' 2>/dev/null");
    (void)eventually(kPatience, [&] { return size() >= from + 48000 * 2 * 12 / 10 || !recording(); });
    ::kill(recorder, SIGTERM);

    std::ifstream in(recorded, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t first = std::min<std::size_t>(from, bytes.size()) / 2;
    const std::size_t count = bytes.size() / 2 - first;
    if (count == 0) return -120.0;
    double sum = 0.0;
    for (std::size_t i = first; i < first + count; ++i) {
      const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
      sum += static_cast<double>(sample) * sample;
    }
    return 20.0 * std::log10(std::max(std::sqrt(sum / static_cast<double>(count)) / 32768.0, 1e-6));
  }

  PrivatePulseServer server;
  std::filesystem::path dir;
};

TEST_F(VirtualMicSource, GoesWithItsSinkAndRecordsNothingOfTheSpeakers) {
  auto guard = VirtualMicSourceGuard::start();
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_GT(level_heard("ZorvelVirtualMicSource", "ZorvelVirtualMic"), kSilentDbfs) << "the source records its sink";

  unload_virtual_mic_sink();
  EXPECT_TRUE(eventually(kPatience, [] { return !listed("sources", "ZorvelVirtualMicSource"); }))
      << "the virtual microphone's source outlived its sink";
  EXPECT_LT(level_heard("ZorvelVirtualMicSource", "ZorvelSpeakers"), kSilentDbfs)
      << "the meeting's microphone recorded the speakers";
  EXPECT_TRUE(modules_with("source_name=ZorvelVirtualMicSource").empty());
}

TEST_F(VirtualMicSource, CreatingMakesTheSourceAnewOnTheNewSink) {
  // No guard: the source may be left behind (PipeWire), and creating starts it again.
  unload_virtual_mic_sink();
  auto created = create_virtual_audio_devices({});
  ASSERT_TRUE(created) << created.error().text;
  // PipeWire lists new devices a moment after their modules are loaded.
  ASSERT_TRUE(eventually(kPatience, [] {
    return listed("sinks", "ZorvelVirtualMic") && listed("sources", "ZorvelVirtualMicSource");
  }));
  EXPECT_EQ(modules_with("source_name=ZorvelVirtualMicSource").size(), 1u);
  EXPECT_GT(level_heard("ZorvelVirtualMicSource", "ZorvelVirtualMic"), kSilentDbfs);
  EXPECT_LT(level_heard("ZorvelVirtualMicSource", "ZorvelSpeakers"), kSilentDbfs);
}

// A guard whose server goes away and comes back watches the new one.
TEST_F(VirtualMicSource, TheGuardWatchesAServerThatRestarts) {
  auto guard = VirtualMicSourceGuard::start();
  ASSERT_TRUE(guard) << guard.error();
  server.stop();
  ASSERT_TRUE(server.start());
  unload_virtual_mic_sink();
  EXPECT_TRUE(eventually(kPatience, [] { return !listed("sources", "ZorvelVirtualMicSource"); }));
  EXPECT_LT(level_heard("ZorvelVirtualMicSource", "ZorvelSpeakers"), kSilentDbfs);
}

}  // namespace
}  // namespace zorvel::platform
