#pragma once
// A private PulseAudio server of a test's own (pulse_session.hpp), started at construction with
// the test session's devices (microphone, speakers, the virtual devices), and the changes to its
// virtual devices that the tests make as a user would. For tests that change the server's
// devices and must not disturb the shared test session.

#include "command_support.hpp"
#include "pulse_session.hpp"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zorvel::app::testing {

class VirtualDeviceServer : public zorvel::testing::PrivatePulseServer {
 public:
  VirtualDeviceServer() { started_ = start(); }

  // The server answered at start.
  bool started() const { return started_; }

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
        const bool source =
            sink == "ZorvelVirtualMic" && line.find("source_name=ZorvelVirtualMicSource") != std::string::npos;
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
  bool started_ = false;
};

}  // namespace zorvel::app::testing
