// libcubeb's pulse backend while the sound server stops answering but keeps its connections open,
// as a hung or frozen server does: its process stopped, or its answers to the backend held back by
// a relay. A server of each test alone, never the shared test session.

#include "pulse_session.hpp"
#include "zorvel/audio/backend.hpp"
#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"

#include "command_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
// While it holds, what clients send is kept back instead (the server still tells them what it
// tells them), so that a question asked then gets no answer, as from a server that stopped
// answering; it notes when a client has asked something. On release what was kept goes on, and
// everything after it.
class HoldingRelay {
 public:
  HoldingRelay(const std::string& server_socket, const std::string& own_socket) : server_socket_(server_socket) {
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
      (void)!::write(wake_[1], "q", 1);
      thread_.join();
    }
    for (const Pair& pair : pairs_) {
      ::close(pair.client);
      ::close(pair.server);
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  HoldingRelay(const HoldingRelay&) = delete;
  HoldingRelay& operator=(const HoldingRelay&) = delete;

  bool listening() const { return listening_; }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Holds what the clients send on every connection after the first `passed` made to the relay
  // (until release()).
  void hold_connections_after(std::size_t passed) {
    std::lock_guard lock(mutex_);
    passed_ = passed;
  }
  void release() { (void)!::write(wake_[1], "r", 1); }
  // True once a client has asked something while the relay holds.
  bool wait_until_asked(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return asked_; });
  }

 private:
  struct Pair {
    int client;
    int server;
    std::string kept;  // from the client, while the relay holds
    bool held = false;  // made after the connections passed on
  };

  static sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  // A peer that has gone ends its connection here, never the process (no SIGPIPE).
  static bool write_all(int to, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads what `from` has; appends it to `kept` when given, else writes it to `to`.
  static bool pass_on(int from, int to, std::string* kept) {
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got <= 0) return false;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    if (kept != nullptr) {
      kept->append(bytes);
      return true;
    }
    return write_all(to, bytes);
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
    std::lock_guard lock(mutex_);
    pairs_.push_back({client, server, {}, passed_ && accepted_ >= *passed_});
    ++accepted_;
  }
  void run() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Pair& pair : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) {
        char what = 'q';
        if (::read(wake_[0], &what, 1) != 1 || what == 'q') return;
        std::lock_guard lock(mutex_);
        holding_ = false;
        passed_.reset();
        for (Pair& pair : pairs_) {
          pair.held = false;
          (void)write_all(pair.server, std::exchange(pair.kept, {}));
        }
        continue;
      }
      std::vector<Pair> open;
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        Pair& pair = pairs_[i];
        bool alive = fds[2 + 2 * i + 1].revents == 0 || pass_on(pair.server, pair.client, nullptr);
        if (alive && fds[2 + 2 * i].revents != 0) {
          std::lock_guard lock(mutex_);
          const bool held = holding_ || pair.held;
          alive = pass_on(pair.client, pair.server, held ? &pair.kept : nullptr);
          if (held && alive) {
            asked_ = true;
            changed_.notify_all();
          }
        }
        if (alive) {
          open.push_back(std::move(pair));
        } else {
          ::close(pair.client);
          ::close(pair.server);
        }
      }
      pairs_ = std::move(open);
      if (fds[1].revents & POLLIN) accept_client();
    }
  }

  std::string server_socket_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  bool listening_ = false;
  std::vector<Pair> pairs_;  // the relay's thread alone
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::optional<std::size_t> passed_;  // connections passed on before the later ones are held
  std::size_t accepted_ = 0;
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
  ASSERT_TRUE(backend) << backend.error().text;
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

// A start while the server is stopped does not wait for it: the control thread starts without a
// library context at the first try's short wait, says the server does not respond, and keeps the
// connection it asked for, which the server answers once it runs again however long it was
// stopped; the context made then lists the devices, as after any return.
TEST(SoundServerStall, AStartWhileTheServerIsStoppedGoesOnAtOnceAndFindsTheDevicesOnceItRuns) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  StoppedProcess stopped(pulse_protocol_server());
  ASSERT_TRUE(stopped.stopped());
  base::ManualClock clock;
  AudioControllerOptions options;
  options.clock = &clock;
  const auto asked = std::chrono::steady_clock::now();
  auto controller = start_audio_control_thread(pulse_backends(), options);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(controller) << controller.error();
  EXPECT_LT(took, 2s) << "the first try waits half a second for the server";
  const SoundServerState meanwhile = (*controller)->sound_server();
  EXPECT_TRUE(meanwhile.reachable);
  EXPECT_FALSE(meanwhile.answering);
  EXPECT_TRUE(meanwhile.paused);
  const auto listed_at = std::chrono::steady_clock::now();
  auto listed = (*controller)->list_devices(DeviceDirection::Input, ListingWait::WithinLimit);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), sound_server_not_responding());
  EXPECT_LT(std::chrono::steady_clock::now() - listed_at, 500ms) << "nothing waits for the server meanwhile";
  // Tries while the server stays stopped: each looks at the connection asked for.
  const auto turn = [&] {
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits";
    clock.advance(250ms);
  };
  for (int n = 0; n < 8; ++n) ASSERT_NO_FATAL_FAILURE(turn());
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ((*controller)->sound_server().returns, 0u);

  stopped.resume();
  // The next tries once the server has answered the connection.
  ASSERT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] {
    if (clock.pending_calls() > 0) clock.advance(250ms);
    return (*controller)->sound_server().returns == 1;
  }));
  EXPECT_FALSE((*controller)->sound_server().paused);
  auto inputs = (*controller)->list_devices(DeviceDirection::Input, ListingWait::ForAnswer);
  ASSERT_TRUE(inputs) << inputs.error();
  EXPECT_TRUE(std::ranges::any_of(*inputs, [](const AudioDeviceInfo& d) { return d.id == "ZorvelMicrophone"; }));
}

// A server that stops between the two connections a library context is made with: the watch's is
// answered, libcubeb's is not, and libcubeb would wait for it until libpulse gives up (30 s). The
// start goes on at its first try's wait without a context and says the server does not respond;
// the context still being made is looked at on the later tries, and once the server answers it
// the context counts as a return and lists the devices.
TEST(SoundServerStall, AServerThatStopsBetweenTheWatchsConnectionAndTheLibrarysHoldsNoStart) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  const std::string relay_socket = std::string(std::getenv("PULSE_RUNTIME_PATH")) + "/relay";
  HoldingRelay relay(std::string(std::getenv("PULSE_SERVER")).substr(std::strlen("unix:")), relay_socket);
  ASSERT_TRUE(relay.listening());
  // Every connection of this process from now on goes through the relay (the server's own
  // environment comes back with the server's end): the first try's watch is its first connection,
  // libcubeb's the second.
  ::setenv("PULSE_SERVER", ("unix:" + relay_socket).c_str(), 1);
  relay.hold_connections_after(1);
  base::ManualClock clock;
  AudioControllerOptions options;
  options.clock = &clock;
  const auto asked = std::chrono::steady_clock::now();
  auto controller = start_audio_control_thread(pulse_backends(), options);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(controller) << controller.error();
  EXPECT_LT(took, 2s) << "the first try waits half a second for the server";
  const SoundServerState meanwhile = (*controller)->sound_server();
  EXPECT_TRUE(meanwhile.reachable);
  EXPECT_FALSE(meanwhile.answering);
  EXPECT_TRUE(meanwhile.paused);
  auto listed = (*controller)->list_devices(DeviceDirection::Input, ListingWait::WithinLimit);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), sound_server_not_responding());
  for (int n = 0; n < 4; ++n) {
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits";
    clock.advance(250ms);
  }
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ((*controller)->sound_server().returns, 0u);

  relay.release();
  ASSERT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] {
    if (clock.pending_calls() > 0) clock.advance(250ms);
    return (*controller)->sound_server().returns == 1;
  }));
  EXPECT_TRUE((*controller)->sound_server().answering);
  auto inputs = (*controller)->list_devices(DeviceDirection::Input, ListingWait::ForAnswer);
  ASSERT_TRUE(inputs) << inputs.error();
  EXPECT_TRUE(std::ranges::any_of(*inputs, [](const AudioDeviceInfo& d) { return d.id == "ZorvelMicrophone"; }));
}

// Ends the process the scenario runs in: with status 0 when nothing went wrong, else with 1 and
// what went wrong on standard error.
[[noreturn]] void end_scenario(const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::_Exit(failure.empty() ? 0 : 1);
}

// The backend learns of another default sink and gets no answer to the question it asks about it,
// until libpulse has given up on that question; then the server answers again. Runs in a process
// of its own, which it ends itself (see end_scenario).
[[noreturn]] void stall_right_after_a_default_change() {
  const std::string server_address = std::getenv("PULSE_SERVER");
  const std::string server_socket = server_address.substr(std::strlen("unix:"));
  const std::string relay_address = "unix:" + std::string(std::getenv("PULSE_RUNTIME_PATH")) + "/relay";
  HoldingRelay relay(server_socket, relay_address.substr(std::strlen("unix:")));
  if (!relay.listening()) end_scenario("the relay has no socket");

  // Only the backend's connections go through the relay; pactl speaks to the server itself.
  ::setenv("PULSE_SERVER", relay_address.c_str(), 1);
  auto backend = cubeb_backend("pulse");
  ::setenv("PULSE_SERVER", server_address.c_str(), 1);
  if (!backend) end_scenario("no backend: " + backend.error().text);
  if (!lists_input(**backend, "ZorvelMicrophone")) end_scenario("the backend lists no microphone");

  relay.hold();
  (void)zorvel::testing::shell_output("pactl set-default-sink ZorvelMeetingBus");
  if (!relay.wait_until_asked(zorvel::testing::kPatience)) {
    end_scenario("the backend asked nothing once the server told it of its new default sink");
  }
  // A pactl through the relay, started after the backend asked, has its first question go
  // unanswered as well: it ends at libpulse's limit, after the backend's question has.
  const std::string info = zorvel::testing::shell_output("PULSE_SERVER='" + relay_address + "' pactl info 2>&1");
  if (info.find("Default Sink") != std::string::npos) end_scenario("the relay let pactl through: " + info);

  relay.release();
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
  EXPECT_EXIT(stall_right_after_a_default_change(), ::testing::ExitedWithCode(0), "");
}

// The process whose stop stops the whole sound server: PulseAudio itself, or PipeWire's daemon
// (whose pulse server then still answers from what it knows, but feeds no stream).
pid_t graph_process() {
  const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
  if (runtime == nullptr) return 0;
  const std::string dir(runtime);
  std::string kind;
  std::ifstream(dir + "/server") >> kind;
  pid_t pid = 0;
  std::ifstream(dir + (kind == "pipewire" ? "/pipewire.pid" : "/pid")) >> pid;
  return pid;
}

// Stops the microphone alone from delivering to its captures: PulseAudio suspends the source;
// PipeWire's pulse server keeps a suspended source running while it is captured, so there its
// links to the captures are taken away (as a session manager that lost them would leave them).
void silence_the_microphone_alone() {
  if (std::getenv("ZORVEL_SOUND_SERVER") != nullptr && std::string_view(std::getenv("ZORVEL_SOUND_SERVER")) == "pipewire") {
    (void)zorvel::testing::shell_output(
        "export PIPEWIRE_RUNTIME_DIR=\"$PULSE_RUNTIME_PATH\"; pw-link -l | awk '/^ZorvelMicrophone:capture/ {out = $1; next} "
        "/^[^ ]/ {out = \"\"} out != \"\" && /[|]->/ {print out, $2}' | while read -r out in; do pw-link -d \"$out\" \"$in\"; done");
  } else {
    (void)zorvel::testing::shell_output("pactl suspend-source ZorvelMicrophone 1");
  }
}

// The backend's answer watch tells, well within the capture-stall limit, when a server that keeps
// its connection stops answering, and when it answers again; listings fail at once meanwhile.
TEST(SoundServerStall, TheAnswerWatchTellsWhenTheServerStopsAnsweringAndWhenItAnswersAgain) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  auto backend = cubeb_backend("pulse");
  ASSERT_TRUE(backend) << backend.error().text;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> told;
  (*backend)->watch_answers([&](bool answering) {
    std::lock_guard lock(mutex);
    told.push_back(answering);
    changed.notify_all();
  });
  const auto told_is = [&](std::vector<bool> expected) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, zorvel::testing::kPatience, [&] { return told == expected; });
  };

  StoppedProcess stopped(pulse_protocol_server());
  ASSERT_TRUE(stopped.stopped());
  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(told_is({false}));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2500ms) << "told before a capture's stall limit";
  const auto asked = std::chrono::steady_clock::now();
  auto listed = (*backend)->enumerate(DeviceDirection::Input);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), kBackendServerSilent);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "a server known not to answer is not asked";

  stopped.resume();
  ASSERT_TRUE(told_is({false, true}));
  EXPECT_TRUE(lists_input(**backend, "ZorvelMicrophone"));
}

// The control thread and the microphone's monitor on one manual clock, over a private server:
// its turns and passes come when the test moves the clock on, a turn being 250 ms.
struct ClockedAudio {
  ClockedAudio() {
    AudioControllerOptions options;
    options.clock = &clock;
    auto started = start_audio_control_thread([] { return cubeb_backend("pulse"); }, options);
    EXPECT_TRUE(started) << started.error();
    if (started) controller = *started;
  }
  // One turn of the control thread (and, at every third, a pass of the monitor), once the server
  // has asked the output for frames since the last one when `output_flows`.
  void turn(bool output_flows) {
    if (output_flows) {
      const std::uint64_t asked = controller->stream_activity().output_frames;
      ASSERT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] {
        return controller->stream_activity().output_frames != asked;
      })) << "the output is asked for frames";
    }
    ASSERT_TRUE(clock.wait_for_pending(2)) << "the control thread and the monitor wait";
    clock.advance(250ms);
  }
  base::ManualClock clock;
  std::shared_ptr<AudioController> controller;
};

// The whole server stopped for longer than the capture-stall limit while a microphone is
// captured and an output plays: the microphone stays open, nothing is told and its audio flows
// again once the server runs. The microphone that alone stops delivering is its own stall: told,
// and waited for (Speak is not stopped); once it delivers again it is back.
TEST(SoundServerStall, AStoppedServerLeavesTheMicrophoneOpenAndUntoldAndAMicrophoneSilentAloneIsToldAndWaitedFor) {
  const struct {
    const char* what;
    bool whole_server;
  } cases[] = {
      {"the whole server stopped", true},
      {"the microphone alone delivers nothing", false},
  };
  // Past the capture-stall limit, in turns.
  const int stall_turns = static_cast<int>((kCaptureStallLimit + kFirstDeliveryAllowance) / 250ms) + 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zorvel::testing::PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    ClockedAudio audio;
    ASSERT_TRUE(audio.controller);
    auto queue = playback_queue(48000);
    auto output = audio.controller->open_stream(DeviceSelector::by_id("ZorvelSpeakers"), DeviceDirection::Output,
                                                std::nullopt, PlaybackConsumer(queue));
    ASSERT_TRUE(output) << output.error();
    std::atomic<int> stops{0};
    auto [blocks_tx, blocks_rx] = base::channel<CaptureBlock>(4096);
    auto mic = spawn_microphone_follow(audio.controller, std::string("uid:ZorvelMicrophone"), blocks_tx,
                                       [&] { ++stops; }, audio.clock);
    ASSERT_TRUE(mic) << mic.error();
    ASSERT_TRUE(mic->state().ready) << mic->state().error.value_or("");
    ASSERT_TRUE(blocks_rx.receive_blocking_for(zorvel::testing::kPatience)) << "the microphone delivers";
    // Two seconds of turns while the audio flows, as in a session.
    for (int n = 0; n < 8; ++n) {
      ASSERT_TRUE(blocks_rx.receive_blocking_for(zorvel::testing::kPatience)) << "the microphone delivers";
      ASSERT_NO_FATAL_FAILURE(audio.turn(true));
    }

    if (c.whole_server) {
      // Stopped between two turns: libcubeb's listing has no limit of its own, so a stop that
      // lands while the control thread's presence check lists would hold that turn for the
      // whole stop (the window is the one between its probe of the server and the listing).
      ASSERT_TRUE(audio.clock.wait_for_pending(2)) << "the control thread and the monitor wait";
      StoppedProcess stopped(graph_process());
      ASSERT_TRUE(stopped.stopped());
      // The stop as the control thread judges it: no stream is fed for the quiet limit (or the
      // server answers nothing), well within the capture-stall limit.
      const int quiet_turns = static_cast<int>(kOutputsQuietLimit / 250ms) + 2;
      for (int n = 0; n < quiet_turns && !audio.controller->sound_server().paused; ++n) {
        ASSERT_NO_FATAL_FAILURE(audio.turn(false));
        ASSERT_TRUE(audio.clock.wait_for_pending(2));
      }
      ASSERT_TRUE(audio.controller->sound_server().paused) << "judged stopped";
      for (int n = 0; n < stall_turns; ++n) ASSERT_NO_FATAL_FAILURE(audio.turn(false));
      ASSERT_TRUE(audio.clock.wait_for_pending(2));
      EXPECT_EQ(stops.load(), 0);
      EXPECT_TRUE(mic->state().ready);
      EXPECT_EQ(mic->state().error, std::nullopt);
    } else {
      silence_the_microphone_alone();
      for (int n = 0; n < stall_turns && !mic->state().stalled; ++n) ASSERT_NO_FATAL_FAILURE(audio.turn(true));
      EXPECT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] { return mic->state().stalled; }));
      EXPECT_EQ(mic->state().error, std::string(kMicrophoneStalledText));
      EXPECT_TRUE(mic->state().ready) << "Speak waits for it";
      (void)zorvel::testing::shell_output("pactl suspend-source ZorvelMicrophone 0");  // the stream opened since is linked anew
    }
    // The microphone's audio flows again (from the stream kept open, or the one opened since).
    while (blocks_rx.try_receive()) {
    }
    const auto back = [&] { return mic->state().ready && !mic->state().stalled; };
    for (int n = 0; n < 8 && !back(); ++n) ASSERT_NO_FATAL_FAILURE(audio.turn(true));
    EXPECT_TRUE(blocks_rx.receive_blocking_for(zorvel::testing::kPatience)) << "the microphone delivers again";
    for (int n = 0; n < 8 && !back(); ++n) ASSERT_NO_FATAL_FAILURE(audio.turn(true));
    EXPECT_TRUE(back());
    EXPECT_EQ(mic->state().error, std::nullopt);
    EXPECT_EQ(stops.load(), 0) << "Speak was never stopped";
    EXPECT_EQ(mic->state().interruptions, 0u);
  }
}

}  // namespace
}  // namespace zorvel::audio
