// libcubeb's pulse backend while the sound server stops answering but keeps its connection open
// (its process stopped, as a hung or frozen server is): a server of this test alone, never the
// shared test session.

#include "pulse_session.hpp"
#include "zorvel/audio/backend.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

// The process that speaks the PulseAudio protocol for the private server in use: PulseAudio
// itself or pipewire-pulse.
pid_t pulse_protocol_server() {
  const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
  if (runtime == nullptr) return 0;
  const std::string dir(runtime);
  std::string kind;
  std::ifstream(dir + "/server") >> kind;
  pid_t pid = 0;
  std::ifstream(dir + (kind == "pipewire" ? "/pipewire-pulse.pid" : "/pid")) >> pid;
  return pid;
}

// A process stopped for the lifetime of the object, then let run again.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid) : pid_(pid) { stopped_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
  ~StoppedProcess() { resume(); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  bool stopped() const { return stopped_; }
  void resume() {
    if (stopped_) ::kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

bool lists_input(Backend& backend, const std::string& id) {
  auto list = backend.enumerate(DeviceDirection::Input);
  if (!list) return false;
  for (const BackendDevice& device : (*list)->devices()) {
    if (device.device_id && *device.device_id == id) return true;
  }
  return false;
}

// Listing the devices of a server that does not answer fails within seconds (libcubeb would wait
// for libpulse's 30 s limit on its question and then die on the empty answer, taking the process
// with it); once the server answers again, the same context lists its devices.
TEST(SoundServerStall, ListingAServerThatStoppedAnsweringFailsSoonAndTheContextLivesOn) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  auto backend = cubeb_backend("pulse");
  ASSERT_TRUE(backend) << backend.error();
  ASSERT_TRUE(lists_input(**backend, "ZorvelMicrophone"));

  StoppedProcess stopped(pulse_protocol_server());
  ASSERT_TRUE(stopped.stopped());
  const auto asked = std::chrono::steady_clock::now();
  auto listed = (*backend)->enumerate(DeviceDirection::Input);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_FALSE(listed);
  EXPECT_LT(took, 10s);
  EXPECT_FALSE((*backend)->connection_lost()) << "a server that is slow to answer is not gone";

  stopped.resume();
  EXPECT_TRUE(lists_input(**backend, "ZorvelMicrophone"));
}

}  // namespace
}  // namespace zorvel::audio
