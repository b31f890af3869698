#pragma once
// A private PulseAudio server of a test's own, started by the project's session script with its
// devices (microphone, speakers, the virtual devices); this process (and so the capture host the
// program starts) is its client while it lives. For tests that change the server's devices and
// must not disturb the shared test session.

#include "command_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zorvel::app::testing {

class PrivatePulseServer {
 public:
  PrivatePulseServer() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zorvel-pulse-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    zorvel::testing::shell_output(script() + " start " + dir_.string() + " 2>&1");
    set("PULSE_SERVER", "unix:" + (dir_ / "native").string());
    set("PULSE_RUNTIME_PATH", dir_.string());
    set("PULSE_STATE_PATH", (dir_ / "state").string());
    set("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string());
    set("ZORVEL_PULSE_SESSION", dir_.string());
  }
  ~PrivatePulseServer() {
    zorvel::testing::shell_output(script() + " stop " + dir_.string() + " 2>&1");
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  std::string pactl(const std::string& arguments) const {
    return zorvel::testing::shell_output("pactl " + arguments + " 2>&1");
  }

  // Unloads the modules of the named virtual devices: "ZorvelVirtualMic" takes the virtual
  // microphone's source with it.
  void unload(const std::vector<std::string>& sinks) const {
    std::istringstream lines(pactl("list short modules"));
    std::string line;
    std::vector<std::string> ids;
    while (std::getline(lines, line)) {
      for (const std::string& sink : sinks) {
        const bool source = sink == "ZorvelVirtualMic" && line.find("source_name=ZorvelVirtualMicSource") != std::string::npos;
        if (line.find("sink_name=" + sink + " ") != std::string::npos || source) {
          ids.push_back(line.substr(0, line.find('\t')));
        }
      }
    }
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) pactl("unload-module " + *it);
  }
  // The session script loads the virtual devices; a test that starts without them unloads them.
  void unload_virtual_devices() const { unload({"ZorvelVirtualMic", "ZorvelMeetingBus"}); }

  // Creates the virtual devices as a user does: the project's script (what exists is kept).
  std::string setup_virtual_devices() const {
    return zorvel::testing::shell_output(std::string(std::getenv("ZORVEL_SOURCE_DIR")) +
                                         "/scripts/setup-virtual-cables.sh 2>&1");
  }

 private:
  static std::string script() { return std::string(std::getenv("ZORVEL_SOURCE_DIR")) + "/scripts/pulse-session.sh"; }
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }

  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zorvel::app::testing
