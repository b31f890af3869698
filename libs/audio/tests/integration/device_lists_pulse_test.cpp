// Device lists, cable routes and the program's `--list-audio-devices` mode against the private
// PulseAudio test session (scripts/pulse-session.sh): the user's devices are ZorvelSpeakers
// (default sink), ZorvelMicFeed and ZorvelMicrophone (default source); the cables are the null
// sinks ZorvelVirtualMic (with ZorvelVirtualMicSource) and ZorvelMeetingBus.

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/audio/windows_routes.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Checks the device lists from two sides: through library calls in this process, and through the
// built program run as a child. The library tests depend on a process-wide route registry, which
// their fixture fills before a test and empties after it, because the registry decides which
// endpoints count as cables. The program tests give the child a replaced environment and an empty
// home, send its output to files, wait for it to end, and compare the text with a listing made
// here. They also check that the home is still empty afterwards.
extern char** environ;

namespace zorvel::audio {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

// The [windows_audio] table of the program's own virtual devices.
WindowsAudioRoutes cable_routes() {
  // Filled by position: the first two names are the Speak cable's sink and source, the last two
  // the Listen cable's sink and monitor. A test below empties the last two to take the Listen
  // cable away.
  return {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"};
}

std::vector<std::string> ids(const DescriptorList& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

class PulseDeviceLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the
    // controller without checking it.
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the PulseAudio test session";
    auto started = audio_controller();
    ASSERT_TRUE(started) << started.error();
    controller = *started;
    ASSERT_TRUE(init_windows_route_registry(cable_routes()));
  }
  // The registry outlives the fixture, so the cables are taken out again for whatever test runs
  // next in this process.
  void TearDown() override { (void)init_windows_route_registry({}); }
  std::shared_ptr<AudioController> controller;
};

TEST_F(PulseDeviceLists, PhysicalListsHideCablesAndMonitors) {
  auto inputs = list_input_devices(ListingWait::ForAnswer);
  auto outputs = list_output_devices(ListingWait::ForAnswer);
  ASSERT_TRUE(inputs) << inputs.error();
  ASSERT_TRUE(outputs) << outputs.error();
  // The match covers order and length as well as names, so one cable or monitor slipping into the
  // list fails it.
  EXPECT_THAT(ids(*inputs), ElementsAreArray({"ZorvelMicrophone"}));
  EXPECT_THAT(ids(*outputs), ElementsAreArray({"ZorvelSpeakers", "ZorvelMicFeed"}));
  EXPECT_EQ(default_input_device(), "ZorvelMicrophone");
  EXPECT_EQ(select_listen_output(), "ZorvelSpeakers");

  // The full listing keeps every endpoint, cables and monitors included, inputs first.
  auto all = list_audio_endpoints();
  ASSERT_TRUE(all) << all.error();
  std::vector<std::string> all_ids;
  for (const auto& d : *all) all_ids.push_back(d.id);
  EXPECT_THAT(all_ids, Contains("ZorvelMeetingBus.monitor"));
  EXPECT_THAT(all_ids, Contains("ZorvelVirtualMic"));
  // Holds when no input follows an output. The order within either group is left open.
  EXPECT_TRUE(std::is_partitioned(all->begin(), all->end(),
                                  [](const AudioDeviceInfo& d) { return d.direction == DeviceDirection::Input; }));
}

TEST_F(PulseDeviceLists, CablesResolveAndOpen) {
  EXPECT_TRUE(listen_route_available());
  auto opened = open_virtual_mic_route(PlaybackConsumer(playback_queue(48000)));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->device().id, "ZorvelVirtualMic");
  EXPECT_EQ(opened->rate(), 48000u);

  // The listen-source list offers the meeting bus only while the Listen cable resolves.
  EXPECT_THAT(leading_listen_sources(listen_route_available()).rows, Contains(ListenSource(ListenSourceMeetingBus{})));
  // Replaces the whole registry, keeping the Speak cable and blanking the Listen one, so the
  // second answer must come from the new routes and not from the earlier lookup.
  ASSERT_TRUE(init_windows_route_registry({"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}));
  EXPECT_FALSE(listen_route_available());
}

TEST_F(PulseDeviceLists, MicrophoneSelection) {
  auto [tx, rx] = base::channel<CaptureBlock>(kMicrophoneChannelCapacity);
  auto by_id = open_microphone("uid:ZorvelMicrophone", tx);
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(by_id->device().id, "ZorvelMicrophone");
  // Without the uid: prefix the text is taken as a label. This device has the same text for both,
  // so the two forms must each find it.
  auto by_label = open_microphone("ZorvelMicrophone", tx);
  ASSERT_TRUE(by_label) << by_label.error();

  // A cable's capture side and a monitor are not microphones, even when named exactly.
  for (const char* selection : {"uid:ZorvelVirtualMicSource", "uid:ZorvelMeetingBus.monitor"}) {
    auto refused = open_microphone(selection, tx);
    ASSERT_FALSE(refused) << selection;
    // Adding 4 steps over the uid: prefix, as the message carries the bare id:
    // uid:ZorvelVirtualMicSource is refused with a text ending in ZorvelVirtualMicSource.
    EXPECT_EQ(refused.error(), std::string("speak input unavailable: ") + (selection + 4));
  }
  EXPECT_EQ(open_microphone("Monitor of ZorvelSpeakers", tx).error(),
            "speak input unavailable: Monitor of ZorvelSpeakers");
}

// --- the program's listing mode -------------------------------------------------------------

struct ProgramRun {
  // Stays -1 when the program could not be spawned, a value that neither an exit code nor a death
  // by signal produces.
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing output file looks the same
// as no output.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with an argument vector (no shell) and an environment in which every
// per-user folder points into `home`; output goes to files outside it.
ProgramRun run_program(const std::vector<std::string>& args, const fs::path& home, const fs::path& out_dir,
                const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // DISPLAY and WAYLAND_DISPLAY are dropped here and not set again below, so the child has no
    // display to reach. The other names are removed first so that the values added later are not
    // second entries behind the inherited ones.
    static const std::regex per_user("^(HOME|APPDATA|USERPROFILE|XDG_[A-Z_]+|DISPLAY|WAYLAND_DISPLAY|QT_QPA_PLATFORM)=.*");
    if (!std::regex_match(entry, per_user)) env.push_back(entry);
  }
  for (const char* key : {"HOME", "APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                          "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    env.push_back(std::string(key) + "=" + home.string());
  }
  // A window would need a platform plugin: asking for one that does not exist makes any
  // attempt to start the interface fail the run.
  env.push_back("QT_QPA_PLATFORM=zorvel-no-such-platform");
  // The session's own cookie, as a desktop session has one in its configuration folder
  // (the audio client library would otherwise create one under the empty home).
  if (const char* session = std::getenv("ZORVEL_PULSE_SESSION")) {
    env.push_back(std::string("PULSE_COOKIE=") + session + "/home/pulse/cookie");
  }
  for (const std::string& extra : extra_env) {
    // The key keeps its equals sign, so PULSE_SERVER=unix:... removes the inherited PULSE_SERVER=
    // entry and not a variable whose name is merely longer. An extra entry must contain the sign:
    // without it the key would be empty and match the whole list.
    const std::string key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
    env.push_back(extra);
  }

  // The arrays hold pointers into args and env, so neither may change from here until the spawn.
  // Both must end in a null pointer, which is how the child's argument and environment lists are
  // terminated.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = (out_dir / "stdout").string();
  const std::string err_path = (out_dir / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // With the home as working folder, a file created under a relative path is caught by the
  // empty-home check too. The change takes effect before the program is executed, so args[0] has
  // to be an absolute path.
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  pid_t pid = 0;
  ProgramRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  // A signal arriving during the wait ends it early with EINTR, and the child must still be reaped
  // to get its status.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention: death by signal 11 gives 139, so a crash cannot pass for
  // status 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

// Drops the line ends and keeps a last line that has none; empty text gives an empty vector, not
// one empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ListAudioDevicesMode : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("ZORVEL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    program = fs::path(build) / "apps" / "zorvel" / "zorvel";
    ASSERT_TRUE(fs::exists(program)) << program;
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the PulseAudio test session";
    // The process id keeps runs at the same time apart, and the removal clears what an earlier
    // process with the same id may have left, so the home starts empty.
    root = fs::temp_directory_path() / ("zorvel-list-devices-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::create_directories(root / "out");
  }
  void TearDown() override { fs::remove_all(root); }

  // Walks the subfolders as well, so a failed check names the nested files and not just the top
  // folder.
  std::vector<fs::path> home_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root / "home")) out.push_back(e.path());
    return out;
  }

  fs::path program;
  fs::path root;
};

TEST_F(ListAudioDevicesMode, PrintsOneLinePerEndpointAndTouchesNothing) {
  const ProgramRun run = run_program({program.string(), "--list-audio-devices"}, root / "home", root / "out");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(home_entries(), ElementsAreArray(std::vector<fs::path>{})) << "no folder or file may be created";

  // The lines, exactly, against the endpoints the control thread lists in this process.
  auto controller = audio_controller();
  ASSERT_TRUE(controller) << controller.error();
  std::vector<std::string> expected;
  // Inputs before outputs, since the comparison below is ordered and the program must print them
  // in this sequence.
  for (DeviceDirection direction : {DeviceDirection::Input, DeviceDirection::Output}) {
    auto listed = (*controller)->list_devices(direction, ListingWait::ForAnswer);
    ASSERT_TRUE(listed) << listed.error();
    for (const auto& d : *listed) {
      expected.push_back("ZORVEL_DEVICE direction=" + std::string(direction == DeviceDirection::Input ? "Input" : "Output") +
                         " id=" + d.id + " label=" + d.label + " rate=" + std::to_string(d.rate) +
                         " channels=" + std::to_string(d.channels));
    }
  }
  const std::vector<std::string> printed = lines(run.out);
  EXPECT_THAT(printed, ElementsAreArray(expected));
  // The session's own endpoints, cables and monitors included.
  EXPECT_THAT(printed, Contains("ZORVEL_DEVICE direction=Input id=ZorvelMicrophone label=ZorvelMicrophone rate=48000 channels=1"));
  EXPECT_THAT(printed, Contains("ZORVEL_DEVICE direction=Input id=ZorvelMeetingBus.monitor label=Monitor of ZorvelMeetingBus rate=48000 channels=2"));
  EXPECT_THAT(printed, Contains("ZORVEL_DEVICE direction=Output id=ZorvelVirtualMic label=ZorvelVirtualMic rate=48000 channels=2"));
  // The plural word begins the failure report that the next test looks for, so it must be absent
  // after a listing that worked.
  EXPECT_THAT(run.err, Not(::testing::HasSubstr("ZORVEL_DEVICES")));
  EXPECT_THAT(run.out, Not(::testing::HasSubstr("ZORVEL_WINDOW")));
}

TEST_F(ListAudioDevicesMode, ListingFailureIsReportedWithStatusZero) {
  // The flag is not the first argument here and must still be found. The server address names a
  // socket in the freshly made output folder, where nothing listens, so connecting fails.
  const ProgramRun run = run_program({program.string(), "ignored", "--list-audio-devices"}, root / "home", root / "out",
                              {"PULSE_SERVER=unix:" + (root / "out" / "no-server").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // The first alternative takes the report at the very start of the error output, the second after
  // other messages on lines of their own.
  EXPECT_THAT(run.err, ::testing::ContainsRegex("^ZORVEL_DEVICES .+|\nZORVEL_DEVICES .+"));
  EXPECT_THAT(home_entries(), ElementsAreArray(std::vector<fs::path>{}));
}

}  // namespace
}  // namespace zorvel::audio
