// The install_virtual_devices handler on the real window facade, with the creation replaced.

#include "virtual_device_install_support.hpp"

#include "held_gate.hpp"

#include "zorvel/languages/ui_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace zorvel::app::testing {
namespace {

using zorvel::testing::HeldGate;
using Report = platform::VirtualAudioDeviceReport;
using Failure = platform::VirtualAudioDeviceFailure;

// A successful result that names all the virtual devices, with the given number of them as newly
// created.
Report made(int created) { return Report{platform::virtual_audio_device_ids(), created}; }

// The flag is up from the request until the result is back, the work runs off the interface
// thread, and a second request while it runs is ignored.
TEST(VirtualDeviceInstall, FlagCoversTheWorkAndASecondRequestIsIgnored) {
  InstallFixture f;
  HeldGate gate;
  // Set before the request, so that the creation stays in the gate until release and the second
  // request surely meets it running.
  gate.hold = true;
  int calls = 0;
  // Starts as true, so the check at the end passes only if the creation ran and found itself on
  // another thread.
  bool on_interface_thread = true;
  auto in = f.inputs();
  const auto interface_thread = std::this_thread::get_id();
  in.create = [&](const platform::VirtualAudioDeviceRequest&) -> std::expected<Report, Failure> {
    // The counter and the thread flag change under the gate's mutex, as the test waits on the
    // counter while the work runs.
    std::unique_lock lock(gate.mutex);
    ++calls;
    on_interface_thread = std::this_thread::get_id() == interface_thread;
    gate.pass(lock);
    return made(3);
  };
  install_virtual_device_creation(*f.window, in);

  f.window->invoke_install_virtual_devices();
  EXPECT_TRUE(f.window->get_virtual_devices_installing());
  // Without this wait the second request could come before the first creation has begun, and the
  // test would not show that running work blocks it.
  ASSERT_TRUE(gate.wait([&] { return calls == 1; }));
  f.window->invoke_install_virtual_devices();
  // One turn of the event loop gives anything the second request may have posted a chance to show.
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.window->get_virtual_devices_installing());
  gate.release();
  ASSERT_TRUE(f.wait_until_finished());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(on_interface_thread);
  EXPECT_FALSE(f.window->get_virtual_devices_missing());
}

// The exit's handle stops a creation under way at its next step and returns only once its
// thread has ended; the result has nowhere to go and changes nothing.
TEST(VirtualDeviceInstall, TheExitStopsACreationUnderWayAndWaitsForItsThread) {
  InstallFixture f;
  HeldGate gate;
  bool asked = false;
  // Atomic, as the test reads it without the gate's mutex; the other flag is read through the
  // gate's wait and needs none.
  std::atomic<bool> returned = false;
  auto in = f.inputs();
  in.create = [&](const platform::VirtualAudioDeviceRequest& request) -> std::expected<Report, Failure> {
    {
      // The lock covers only the assignment: held on through the loop below, it would keep the
      // waiting test from ever seeing the flag.
      std::lock_guard lock(gate.mutex);
      asked = true;
    }
    gate.changed.notify_all();
    // A sound server that never answers: the work asks between its waits whether to stop.
    const auto patience = std::chrono::steady_clock::now() + zorvel::testing::kPatience;
    while (!request.should_stop() && std::chrono::steady_clock::now() < patience) std::this_thread::yield();
    // The delay separates a handle that waits for the thread from one that only asks it to stop:
    // the latter would return while the flag below is still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server is slow to let go
    returned = true;
    return std::unexpected(Failure{Failure::Kind::not_answered, "timed out"});
  };
  std::shared_ptr<void> exit_handle = virtual_device_creation_at_exit(in);
  install_virtual_device_creation(*f.window, in);
  f.window->invoke_install_virtual_devices();
  // The handle may go only once the creation is under way, or there would be nothing to stop.
  ASSERT_TRUE(gate.wait([&] { return asked; }));

  // Released on a thread of its own, so that a release that hangs becomes a failed wait. The
  // future's destructor still waits for that thread, which is one reason the loop in the creation
  // has a bound. The event loop does not run meanwhile, so the release has to finish without it.
  auto released = std::async(std::launch::async, [&] { exit_handle.reset(); });
  ASSERT_EQ(released.wait_for(zorvel::testing::kPatience), std::future_status::ready) << "the creation was not stopped";
  EXPECT_TRUE(returned) << "the exit went on while the creation's thread ran";
  // Read anew from the folder: default routes mean that the stopped creation wrote none.
  EXPECT_EQ(f.saved_routes(), WindowsAudioRoutes{});
}

// One settings table as it stands before a successful creation and as it has to stand after it.
struct TableCase {
  const char* name;
  WindowsAudioRoutes before;
  WindowsAudioRoutes after;
  bool toast;  // the table names other devices
};

class VirtualDeviceTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(VirtualDeviceTable, SuccessWritesOnlyATableOfOurOwn) {
  const TableCase& c = GetParam();
  InstallFixture f;
  {
    auto lock = f.settings->lock();
    // Saved before the handler is installed, so the store and the file start from the same table.
    lock->windows_audio = c.before;
    ASSERT_TRUE(lock.save());
  }
  auto in = f.inputs();
  in.create = [](const platform::VirtualAudioDeviceRequest&) -> std::expected<Report, Failure> {
    // The count is the same for all tables, so the differing outcomes come from the table alone.
    return made(1);
  };
  install_virtual_device_creation(*f.window, in);
  f.window->invoke_install_virtual_devices();
  ASSERT_TRUE(f.wait_until_finished());

  EXPECT_EQ(f.saved_routes(), c.after);
  // The line above reads the file through a new store, this one asks the store in use; the two
  // must not drift apart.
  EXPECT_EQ(f.settings->lock()->windows_audio, c.after);
  // The devices are listed anew even when the routes stay untouched, since they were created all
  // the same.
  EXPECT_EQ(f.refreshes, 1);
  EXPECT_FALSE(f.window->get_virtual_devices_missing());
  const std::string toast = text(f.window->get_toast_text());
  if (c.toast) {
    EXPECT_EQ(toast, "虚拟声卡已创建；[windows_audio] 指向其他设备，未作改动");
    // The notice stays until its timer fires; the manual timer does that at once, without a real
    // wait.
    f.toast_timer->fire();
    EXPECT_EQ(text(f.window->get_toast_text()), "");
  } else {
    EXPECT_EQ(toast, "");
  }
}

// Blank entries may be filled and our own names kept, so "half ours" is completed to all four
// routes. One foreign pair is enough to leave the whole table alone: in "other devices" the
// meeting pair is ours, yet nothing is written and the notice appears.
INSTANTIATE_TEST_SUITE_P(
    Tables, VirtualDeviceTable,
    ::testing::Values(TableCase{"empty", {}, zorvel_routes(), false},
                      TableCase{"already ours", zorvel_routes(), zorvel_routes(), false},
                      TableCase{"half ours", {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}, zorvel_routes(),
                                false},
                      TableCase{"other devices",
                                {"CABLE Input", "CABLE Output", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"},
                                {"CABLE Input", "CABLE Output", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"},
                                true}),
    [](const ::testing::TestParamInfo<TableCase>& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so "half ours"
      // becomes "half_ours".
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

// The kind and the text are separate fields so that a case can set them against each other and
// show which one picks the window's words.
struct FailureCase {
  const char* name;
  Failure::Kind kind;  // as the creation gives it
  const char* error;   // its text
  const char* toast;   // what the window says
};

class VirtualDeviceFailure : public ::testing::TestWithParam<FailureCase> {};

// The window gives the reason in its own words by the failure's kind, in either language, and the
// failure's text goes to standard error; nothing is touched.
TEST_P(VirtualDeviceFailure, TellsTheReasonInTheWindowsWordsAndTouchesNothing) {
  const FailureCase& c = GetParam();
  InstallFixture f;
  auto in = f.inputs();
  in.create = [failure = Failure{c.kind, c.error}](const platform::VirtualAudioDeviceRequest&)
      -> std::expected<Report, Failure> { return std::unexpected(failure); };
  install_virtual_device_creation(*f.window, in);
  ::testing::internal::CaptureStderr();
  f.window->invoke_install_virtual_devices();
  ASSERT_TRUE(f.wait_until_finished());
  // Read only after the work has finished, since the failure is printed on the way; this call also
  // ends the capture, so later output goes to the real stderr again.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const std::string toast = text(f.window->get_toast_text());
  EXPECT_EQ(toast, c.toast);
  const std::string english = languages::translate_runtime_text(toast, /*to_english=*/true);
  EXPECT_TRUE(english.starts_with("Could not create the virtual devices: ")) << english;
  // The bytes of Chinese text in UTF-8 are 0x80 and above. Where char is signed they would be
  // negative and pass the comparison, hence the cast.
  EXPECT_TRUE(std::ranges::all_of(english, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << "Chinese left in " << english;
  // The newline is part of the match, so the failure's text has to end the line, with nothing
  // added after it.
  EXPECT_NE(printed.find(std::string("ZORVEL_AUDIO virtual devices failed: ") + c.error + "\n"), std::string::npos)
      << printed;
  EXPECT_EQ(f.saved_routes(), WindowsAudioRoutes{});
  EXPECT_EQ(f.refreshes, 0);
  EXPECT_TRUE(f.window->get_virtual_devices_missing());
}

// The last two cases carry the text of one kind under another: "sound server unreachable:
// Connection refused" with not_answered still gives the notice for a server that did not answer. A
// handler that picked its words from the text would fail there.
INSTANTIATE_TEST_SUITE_P(
    Errors, VirtualDeviceFailure,
    ::testing::Values(
        FailureCase{"refused", Failure::Kind::unreachable, "sound server unreachable: Connection refused",
                    "虚拟声卡创建失败：声音服务无法连接"},
        FailureCase{"connect_timed_out", Failure::Kind::unreachable, "sound server unreachable: timed out",
                    "虚拟声卡创建失败：声音服务无法连接"},
        FailureCase{"limit", Failure::Kind::not_answered, "timed out", "虚拟声卡创建失败：声音服务没有响应"},
        FailureCase{"lost", Failure::Kind::connection_lost, "sound server connection lost: Connection terminated",
                    "虚拟声卡创建失败：声音服务连接已断开"},
        FailureCase{"load_refused", Failure::Kind::refused, "loading module-null-sink failed: Module initialization failed",
                    "虚拟声卡创建失败：声音服务拒绝了请求"},
        FailureCase{"list_refused", Failure::Kind::refused, "listing the sound devices failed: Access denied",
                    "虚拟声卡创建失败：声音服务拒绝了请求"},
        FailureCase{"loop", Failure::Kind::failed, "sound server main loop failed", "虚拟声卡创建失败：操作失败"},
        FailureCase{"not_answered_in_an_unreachable_servers_words", Failure::Kind::not_answered,
                    "sound server unreachable: Connection refused", "虚拟声卡创建失败：声音服务没有响应"},
        FailureCase{"failed_in_a_refusals_words", Failure::Kind::failed, "loading module-null-sink failed: x",
                    "虚拟声卡创建失败：操作失败"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The bound comes from the injected clock: the work is told to stop once the clock passes it.
TEST(VirtualDeviceInstall, TheWorkIsToldToStopAtTheLimitOfTheInjectedClock) {
  InstallFixture f;
  std::atomic<bool> asked_before_limit{false};
  std::atomic<bool> started{false};
  auto in = f.inputs();
  in.create = [&](const platform::VirtualAudioDeviceRequest& request) -> std::expected<Report, Failure> {
    // Stored before the started flag, so once the test sees that flag the answer is already in
    // place.
    asked_before_limit = request.should_stop();
    started = true;
    while (!request.should_stop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::unexpected(Failure{Failure::Kind::not_answered, "timed out"});
  };
  install_virtual_device_creation(*f.window, in);
  f.window->invoke_install_virtual_devices();
  // The clock may move only after the creation has asked for the first time; moved earlier, that
  // first answer could already be a stop.
  ASSERT_TRUE(f.pump_until([&] { return started.load(); }));
  // The clock starts at 0, so this leaves it at 9,999 ms, one short of the limit. The single
  // millisecond added below makes it 10,000, and reaching the limit exactly already counts as
  // passing it.
  f.clock.advance(std::chrono::milliseconds(9'999));
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.window->get_virtual_devices_installing());
  f.clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(f.wait_until_finished());
  // Checked after the end: the stop came from the moved clock and was not there from the start.
  EXPECT_FALSE(asked_before_limit.load());
  EXPECT_EQ(text(f.window->get_toast_text()), "虚拟声卡创建失败：声音服务没有响应");
}

}  // namespace
}  // namespace zorvel::app::testing
