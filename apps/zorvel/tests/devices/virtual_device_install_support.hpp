#pragma once
// A real main window and a settings store in a temporary folder for the virtual-device
// creation handler, with a clock the test moves and a bounded wait for the posted result.

#include "device_fixture.hpp"
#include "devices/virtual_device_install.hpp"
#include "common/notice_timer.hpp"
#include "settings/settings_store.hpp"

#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>

namespace zorvel::app::testing {

// A clock that stands still until the test moves it.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
  VirtualDeviceClock function() const {
    return [ms = ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms->load())); };
  }
  void advance(std::chrono::milliseconds by) { ms->fetch_add(by.count()); }
};

struct InstallFixture {
  TempFolder folder;
  std::unique_ptr<ui::UiEventLoop> loop;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<ManualNoticeTimer> toast_timer = std::make_shared<ManualNoticeTimer>();
  ManualClock clock;
  int refreshes = 0;

  InstallFixture() {
    ensure_gui_application();
    loop = std::make_unique<ui::UiEventLoop>();
    window = ui::MainWindow::make();
    settings = std::make_shared<SettingsStore>(folder.path());
    window->set_virtual_devices_missing(true);
  }

  VirtualDeviceInstallInputs inputs() {
    VirtualDeviceInstallInputs in;
    in.window = window->as_weak();
    in.settings = settings;
    in.refresh_devices = [this] { ++refreshes; };
    in.now = clock.function();
    in.toast_timer = toast_timer;
    return in;
  }

  // Runs the event loop until `done` holds (bounded).
  template <typename Done>
  bool pump_until(Done done, std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  bool wait_until_finished() {
    return pump_until([this] { return !window->get_virtual_devices_installing(); });
  }

  // What settings.toml holds now, read afresh.
  WindowsAudioRoutes saved_routes() const {
    SettingsStore reread(folder.path());
    return reread.lock()->windows_audio;
  }
};

inline WindowsAudioRoutes zorvel_routes() {
  return {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"};
}

}  // namespace zorvel::app::testing
