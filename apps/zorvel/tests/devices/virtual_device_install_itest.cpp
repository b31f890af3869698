// Creating the virtual devices for real: a private PulseAudio server of the test's own (its
// virtual devices unloaded first), the real creation over libpulse, the real window facade and
// settings file.

#include "virtual_device_install_support.hpp"

#include "command_support.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zorvel::app::testing {
namespace {

using zorvel::testing::shell_output;

// One private server for the suite, started and stopped by the project's session script.
class PrivateServer : public ::testing::Test {
 protected:
  // Static, so all tests of the suite use the one server in this folder; what a test loads into it
  // is still there for the next, which is why SetUp unloads the virtual devices each time.
  static inline std::filesystem::path dir;

  static void SetUpTestSuite() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/zorvel-vdev-XXXXXX";
    dir = ::mkdtemp(pattern);
    const std::string script = std::string(std::getenv("ZORVEL_SOURCE_DIR")) + "/scripts/pulse-session.sh";
    // The script's output is dropped here; a server that did not come up shows in the first
    // assertion of SetUp.
    shell_output(script + " start " + dir.string() + " 2>&1");
  }
  static void TearDownTestSuite() {
    const std::string script = std::string(std::getenv("ZORVEL_SOURCE_DIR")) + "/scripts/pulse-session.sh";
    shell_output(script + " stop " + dir.string() + " 2>&1");
    // With an error_code remove_all does not throw on a file it cannot delete, so a leftover
    // folder does not fail the suite.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The same address goes to pactl and, through the inputs, to the creation, so both talk to one
  // server.
  static std::string server() { return "unix:" + (dir / "native").string(); }
  static std::string pactl(const std::string& arguments) {
    // The variables are set for this one command only, which keeps pactl away from the user's own
    // sound server; stderr is merged so that an error shows in the returned text.
    return shell_output("PULSE_SERVER=" + server() + " PULSE_CLIENTCONFIG=" + (dir / "client.conf").string() +
                        " pactl " + arguments + " 2>&1");
  }

  void SetUp() override {
    ASSERT_NE(pactl("info").find("Server Name"), std::string::npos) << "the private server runs";
    // The session script makes the virtual devices; the tests start without them.
    const std::string modules = pactl("list short modules");
    std::istringstream lines(modules);
    std::string line;
    std::vector<std::string> ids;
    while (std::getline(lines, line)) {
      // Each module is found by its load arguments. The prefixes keep the names apart:
      // "sink_name=ZorvelVirtualMic" does not occur in "source_name=ZorvelVirtualMicSource".
      if (line.find("sink_name=ZorvelVirtualMic") != std::string::npos ||
          line.find("sink_name=ZorvelMeetingBus") != std::string::npos ||
          line.find("source_name=ZorvelVirtualMicSource") != std::string::npos) {
        // The short listing starts each line with the module's index and a tab, so
        // "23\tmodule-null-sink\t..." gives "23".
        ids.push_back(line.substr(0, line.find('\t')));
      }
    }
    // Last loaded goes first: indices 20, 21, 22 are unloaded as 22, 21, 20, so a module that
    // builds on an earlier one is gone before it.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) pactl("unload-module " + *it);
    ASSERT_EQ(names("sinks").find("ZorvelVirtualMic"), std::string::npos);
    ASSERT_EQ(names("sources").find("ZorvelVirtualMicSource"), std::string::npos);
  }

  static std::string names(const std::string& kind) { return pactl("list short " + kind); }

  // The "Description:" of the device called `name` in `pactl list <kind>`.
  static std::string description(const std::string& kind, const std::string& name) {
    const std::string listing = pactl("list " + kind);
    // The newline ends the name, so a search for "ZorvelVirtualMic" does not stop at
    // "ZorvelVirtualMicSource". The first description after that point belongs to the same device.
    const auto at = listing.find("Name: " + name + "\n");
    if (at == std::string::npos) return "";
    const auto line = listing.find("Description: ", at);
    if (line == std::string::npos) return "";
    const auto start = line + std::string("Description: ").size();
    return listing.substr(start, listing.find('\n', start) - start);
  }

  // The short listing's line of `name`.
  static std::string short_line(const std::string& kind, const std::string& name) {
    std::istringstream lines(names(kind));
    std::string line;
    while (std::getline(lines, line)) {
      // Tabs on both sides demand the whole field: "ZorvelMeetingBus" does not match the line of
      // "ZorvelMeetingBus.monitor". No match gives an empty string.
      if (line.find("\t" + name + "\t") != std::string::npos) return line;
    }
    return "";
  }
};

TEST_F(PrivateServer, CreatesTheDevicesOnceAndWritesTheRoutes) {
  InstallFixture f;
  auto in = f.inputs();
  in.server = server();
  install_virtual_device_creation(*f.window, in);

  f.window->invoke_install_virtual_devices();
  // The event loop has not run since the request, so the posted result cannot have cleared the
  // flag yet.
  EXPECT_TRUE(f.window->get_virtual_devices_installing());
  ASSERT_TRUE(f.wait_until_finished());
  EXPECT_EQ(text(f.window->get_toast_text()), "");
  // The fixture raises this flag, so false here means that the handler took it down.
  EXPECT_FALSE(f.window->get_virtual_devices_missing());

  for (const char* sink : {"ZorvelVirtualMic", "ZorvelMeetingBus"}) {
    const std::string line = short_line("sinks", sink);
    EXPECT_NE(line.find("2ch 48000Hz"), std::string::npos) << line;
    EXPECT_EQ(description("sinks", sink), sink);
  }
  EXPECT_FALSE(short_line("sources", "ZorvelVirtualMicSource").empty());
  // The source is described by the virtual microphone's name, not by its own.
  EXPECT_EQ(description("sources", "ZorvelVirtualMicSource"), "ZorvelVirtualMic");
  // PulseAudio makes this monitor source along with the sink; nothing loads it separately.
  EXPECT_FALSE(short_line("sources", "ZorvelMeetingBus.monitor").empty());
  EXPECT_EQ(f.saved_routes(), zorvel_routes());
  EXPECT_EQ(f.refreshes, 1);

  // A second run finds everything there and changes nothing.
  const std::string modules_before = pactl("list short modules");
  const auto file = f.settings->file();
  // Taken before the second request: equal contents would not show a needless rewrite, a changed
  // write time does.
  const auto written = std::filesystem::last_write_time(file);
  f.window->invoke_install_virtual_devices();
  ASSERT_TRUE(f.wait_until_finished());
  // The listing holds the module indices, so unloading and loading the same modules again would
  // also show as a difference.
  EXPECT_EQ(pactl("list short modules"), modules_before);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  EXPECT_EQ(f.saved_routes(), zorvel_routes());
}

TEST_F(PrivateServer, AnUnreachableServerFailsWithTheFlagClearedAndTheSettingsUntouched) {
  InstallFixture f;
  auto in = f.inputs();
  // Nothing ever listens at this path, so connecting fails at once, without the injected clock
  // moving.
  in.server = "unix:" + (f.folder.path() / "no-server").string();
  install_virtual_device_creation(*f.window, in);
  f.window->invoke_install_virtual_devices();
  ASSERT_TRUE(f.wait_until_finished());
  const std::string toast = text(f.window->get_toast_text());
  EXPECT_EQ(toast, "虚拟声卡创建失败：声音服务无法连接");
  EXPECT_FALSE(std::filesystem::exists(f.settings->file()));
  EXPECT_TRUE(f.window->get_virtual_devices_missing());
  EXPECT_EQ(f.refreshes, 0);
}

// A server that takes the connection and never answers: the work ends when the injected clock
// passes the limit, not before.
TEST_F(PrivateServer, AServerThatNeverAnswersFailsAtTheTimeLimit) {
  InstallFixture f;
  const std::filesystem::path socket_path = f.folder.path() / "silent";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // The test listens but never accepts: the kernel completes the connection into the backlog, so
  // the client connects and then gets no reply.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  auto in = f.inputs();
  in.server = "unix:" + socket_path.string();
  install_virtual_device_creation(*f.window, in);
  f.window->invoke_install_virtual_devices();
  // Well past the time a refusal would take: still waiting for the silent server.
  EXPECT_FALSE(f.pump_until([&] { return !f.window->get_virtual_devices_installing(); }, std::chrono::seconds(1)));
  // The injected clock has stood still during the real second above; moving it by exactly the
  // limit is enough to end the work.
  f.clock.advance(kVirtualDeviceInstallLimit);
  ASSERT_TRUE(f.wait_until_finished());
  // The connection itself succeeded, so the reason is the missing answer and not an unreachable
  // server.
  EXPECT_EQ(text(f.window->get_toast_text()), "虚拟声卡创建失败：声音服务没有响应");
  EXPECT_FALSE(std::filesystem::exists(f.settings->file()));
  ::close(listener);
}

TEST_F(PrivateServer, ATableNamingOtherDevicesStaysAsItWas) {
  InstallFixture f;
  const WindowsAudioRoutes other{"CABLE Input", "CABLE Output", "", ""};
  {
    // The block lets go of the settings lock before the handler, which uses the same store, runs.
    auto lock = f.settings->lock();
    lock->windows_audio = other;
    ASSERT_TRUE(lock.save());
  }
  auto in = f.inputs();
  in.server = server();
  install_virtual_device_creation(*f.window, in);
  f.window->invoke_install_virtual_devices();
  ASSERT_TRUE(f.wait_until_finished());
  // The devices are made even though the table points elsewhere; only the writing of the routes is
  // left out.
  EXPECT_FALSE(short_line("sinks", "ZorvelMeetingBus").empty());
  EXPECT_EQ(f.saved_routes(), other);
  EXPECT_EQ(text(f.window->get_toast_text()), "虚拟声卡已创建；[windows_audio] 指向其他设备，未作改动");
}

}  // namespace
}  // namespace zorvel::app::testing
