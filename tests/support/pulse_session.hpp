#pragma once
// Helpers for tests that run against the private test sound session (PulseAudio or PipeWire's
// pulse server): point a test process at the session, and load a module for one test.

#include "command_support.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace zorvel::testing {

// Points this process at the test session of its own build when the runner did not pass the
// session's environment. The session lives in ZORVEL_TEST_PULSE_DIR when the test is built with
// it, else in <build>/pulse-session, the test being <build>/<folder>/<folder>/<executable>.
inline void ensure_pulse_environment() {
  if (std::getenv("PULSE_SERVER") != nullptr) return;
#ifdef ZORVEL_TEST_PULSE_DIR
  const std::string dir = ZORVEL_TEST_PULSE_DIR;
#else
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string dir = (exe.parent_path().parent_path().parent_path() / "pulse-session").string();
#endif
  ::setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
  ::setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
  ::setenv("PULSE_STATE_PATH", (dir + "/state").c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
}

// A pulse module loaded for one test (`arguments` are fixed words of the test, no outside
// input), unloaded by unload() or at the end of the scope. `module` is empty when loading failed.
struct TemporaryModule {
  std::string module;
  explicit TemporaryModule(const std::string& arguments) : module(shell_output("pactl load-module " + arguments)) {}
  TemporaryModule(const TemporaryModule&) = delete;
  TemporaryModule& operator=(const TemporaryModule&) = delete;
  void unload() {
    if (!module.empty()) shell_output("pactl unload-module " + module);
    module.clear();
  }
  ~TemporaryModule() { unload(); }
};

// A sound server of one test alone, with the test session's devices, in a temporary folder: the
// kind that ZORVEL_SOUND_SERVER names (PulseAudio, or PipeWire with WirePlumber and
// pipewire-pulse; the test launcher sets it to the shared session's kind, so a test on the
// PipeWire session gets a PipeWire server of its own). This process and everything it starts use
// it from construction on (call it before anything connects). A test can stop and start it
// again; the test session that other tests share is never touched.
class PrivatePulseServer {
 public:
  PrivatePulseServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-pulse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    const char* source = std::getenv("ZORVEL_SOURCE_DIR");
    script_ = std::string(source ? source : ".") + "/scripts/pulse-session.sh";
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("PULSE_SERVER", ("unix:" + dir_.string() + "/native").c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (dir_ / "state").c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").c_str(), 1);
  }
  // Stops the server and gives the process back the environment it had (later tests in the same
  // process reach the shared test session again).
  ~PrivatePulseServer() {
    stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  // True once the server answers.
  bool start() { return !dir_.empty() && std::system((script_ + " start '" + dir_.string() + "' >/dev/null").c_str()) == 0; }
  void stop() {
    resume();
    if (!dir_.empty()) (void)std::system((script_ + " stop '" + dir_.string() + "' >/dev/null").c_str());
  }
  // Holds every process of the server (SIGSTOP) as an overloaded machine would: its sockets stay
  // open and nothing it is asked is answered until resume(). True when one was held.
  bool pause() { return signal_server(SIGSTOP); }
  void resume() { (void)signal_server(SIGCONT); }

 private:
  bool signal_server(int signal) const {
    bool sent = false;
    for (const char* name : {"pid", "pipewire-pulse.pid", "wireplumber.pid", "pipewire.pid"}) {
      std::ifstream file(dir_ / name);
      long pid = 0;
      if (!dir_.empty() && file >> pid && pid > 0) sent = ::kill(static_cast<pid_t>(pid), signal) == 0 || sent;
    }
    return sent;
  }

  static constexpr const char* kNames[] = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                                           "PULSE_CLIENTCONFIG"};
  std::filesystem::path dir_;
  std::string script_;
  std::vector<std::optional<std::string>> saved_;
};

// Arguments of a 48 kHz stereo null sink named `name` (its description the same).
inline std::string null_sink_arguments(const std::string& name) {
  return "module-null-sink sink_name=" + name + " sink_properties=device.description=" + name +
         " rate=48000 channels=2";
}

}  // namespace zorvel::testing
