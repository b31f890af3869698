// libcubeb's pulse backend while the sound server stops answering but keeps its connection open
// (its process stopped, as a hung or frozen server is): a server of this test alone, never the
// shared test session.

#include "pulse_session.hpp"
#include "zorvel/audio/backend.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Connections to the sound server's socket passed on byte for byte through a socket of its own.
// Once armed, the relay holds the server (PrivatePulseServer::pause) just before it passes on the
// first thing the server sends, so that a client learns of whatever the server tells it then and
// gets no answer to what it asks about it; it notes when a client has asked.
class HoldingRelay {
 public:
  HoldingRelay(const std::string& server_socket, const std::string& own_socket,
               zorvel::testing::PrivatePulseServer& server)
      : server_socket_(server_socket), server_(server) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(own_socket);
    ::unlink(own_socket.c_str());
    listening_ = listener_ >= 0 &&
                 ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 8) == 0 && ::pipe2(wake_, O_CLOEXEC) == 0;
    if (listening_) thread_ = std::thread([this] { run(); });
  }
  ~HoldingRelay() {
    if (thread_.joinable()) {
      (void)!::write(wake_[1], "x", 1);
      thread_.join();
    }
    for (auto [client, server] : pairs_) {
      ::close(client);
      ::close(server);
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  HoldingRelay(const HoldingRelay&) = delete;
  HoldingRelay& operator=(const HoldingRelay&) = delete;

  bool listening() const { return listening_; }
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  // True once the server is held and a client has asked it something since.
  bool wait_until_asked(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return asked_; });
  }

 private:
  static sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  static bool pass_on(int from, int to) {
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::write(to, buffer.data() + sent, static_cast<std::size_t>(got - sent));
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }
  void accept_client() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(server_socket_);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    pairs_.emplace_back(client, server);
  }
  void run() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (auto [client, server] : pairs_) {
        fds.push_back({client, POLLIN, 0});
        fds.push_back({server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      std::vector<std::pair<int, int>> open;
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const auto [client, server] = pairs_[i];
        bool alive = true;
        if (fds[2 + 2 * i + 1].revents != 0) {
          {
            std::lock_guard lock(mutex_);
            if (std::exchange(armed_, false)) held_ = server_.pause();
          }
          alive = pass_on(server, client);
        }
        if (alive && fds[2 + 2 * i].revents != 0) {
          alive = pass_on(client, server);
          std::lock_guard lock(mutex_);
          if (held_ && alive) {
            asked_ = true;
            changed_.notify_all();
          }
        }
        if (alive) {
          open.emplace_back(client, server);
        } else {
          ::close(client);
          ::close(server);
        }
      }
      pairs_ = std::move(open);
      if (fds[1].revents & POLLIN) accept_client();
    }
  }

  std::string server_socket_;
  zorvel::testing::PrivatePulseServer& server_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  bool listening_ = false;
  std::vector<std::pair<int, int>> pairs_;  // the relay's thread alone
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
  bool asked_ = false;
  std::thread thread_;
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

// Ends the process the scenario runs in: with status 0 when nothing went wrong, else with 1 and
// what went wrong on standard error.
[[noreturn]] void end_scenario(const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::_Exit(failure.empty() ? 0 : 1);
}

// The backend learns of another default sink from a server that is held right then, and the
// server is let run again once libpulse has given up on the question the backend asked. Runs in a
// process of its own, which it ends itself (see end_scenario).
[[noreturn]] void stall_right_after_a_default_change(zorvel::testing::PrivatePulseServer& server) {
  const std::string server_address = std::getenv("PULSE_SERVER");
  const std::string server_socket = server_address.substr(std::strlen("unix:"));
  const std::string relay_socket = std::string(std::getenv("PULSE_RUNTIME_PATH")) + "/relay";
  HoldingRelay relay(server_socket, relay_socket, server);
  if (!relay.listening()) end_scenario("the relay has no socket");

  // Only the backend's connections go through the relay; pactl speaks to the server itself.
  ::setenv("PULSE_SERVER", ("unix:" + relay_socket).c_str(), 1);
  auto backend = cubeb_backend("pulse");
  ::setenv("PULSE_SERVER", server_address.c_str(), 1);
  if (!backend) end_scenario("no backend: " + backend.error());
  if (!lists_input(**backend, "ZorvelMicrophone")) end_scenario("the backend lists no microphone");

  relay.arm();
  // In the background: the server may be held before it answers pactl too.
  (void)std::system("pactl set-default-sink ZorvelMeetingBus >/dev/null 2>&1 &");
  if (!relay.wait_until_asked(zorvel::testing::kPatience)) {
    end_scenario("the server did not tell the backend of its new default sink, or the backend asked nothing");
  }
  // Asked after the backend's question, pactl's first question ends at libpulse's limit, after
  // the backend's has: by then the backend has had its empty answer.
  const std::string info = zorvel::testing::shell_output("pactl info 2>&1");
  if (info.find("Default Sink") != std::string::npos) end_scenario("the held server answered pactl: " + info);

  server.resume();
  if (!lists_input(**backend, "ZorvelMicrophone")) end_scenario("the backend lists no microphone after the stall");
  if ((*backend)->connection_lost()) end_scenario("the backend took a server that was slow to answer for gone");
  end_scenario("");
}

// libcubeb asks the server for its information each time the server tells of another default
// device, and reads the answer without looking. A server that stops answering right then makes
// libpulse give up on the question 30 s later with no information: that must not end the process,
// and once the server answers again the same context lists its devices. (The scenario has a
// process of its own: libcubeb never lets go of the question it asks on each change, which a leak
// check at the end of this process would otherwise count.)
TEST(SoundServerStall, AServerThatStallsRightAfterTellingOfAnotherDefaultDeviceLeavesTheProcessRunning) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  EXPECT_EXIT(stall_right_after_a_default_change(server), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorvel::audio
