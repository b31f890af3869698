#pragma once
// Creating the program's two virtual audio devices when the interface asks for it
// (install_virtual_devices, from the install dialog).
//
// The work runs on a thread of its own ("zorvel-install"), never on the interface thread.
// `virtual_devices_installing` is true from the request until the result is back on the
// interface thread (the progress overlay shows exactly then); a request while one runs is
// ignored. The work is bounded: after `limit` on the injected clock it ends as failed ("timed
// out"), so a sound server that accepts and never answers cannot keep the flag up.
//
// Success: the devices are shown as ready (`virtual_devices_missing` false); when
// `[windows_audio]` is empty or already names the program's devices, it is set to their four
// ids and saved under the settings lock, the routes are registered again and the device
// refresh (with its route check) runs. A table that names other devices is left as it is and
// the toast says so. Failure: the toast "虚拟声卡创建失败：{}" with the reason in the window's
// words, by the failure's kind (the server not reachable, not responding, its connection lost,
// its refusal, else "操作失败"), the failure's text on one ZORVEL_AUDIO line on stderr; the
// settings stay untouched.
//
// The work's thread is counted for the exit: the handle of virtual_device_creation_at_exit,
// released by the exit, stops a creation under way at its next step (as "timed out"; whichever devices it
// made stay, and the next creation makes the rest) and waits until its thread has ended. At
// exit the thread touches only what it holds: the sound server's connection it made, the inputs
// and a closure it posts, which the interface event loop drops once it is gone.

#include "common/notice_timer.hpp"
#include "settings/settings_store.hpp"

#include "zorvel/base/wait_group.hpp"
#include "zorvel/platform/virtual_audio_devices.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

inline constexpr std::chrono::milliseconds kVirtualDeviceInstallLimit{10'000};
// How long the outcome toast stays.
inline constexpr std::chrono::milliseconds kVirtualDeviceToastPeriod{6'000};

using VirtualDeviceClock = std::function<std::chrono::steady_clock::time_point()>;
using VirtualDeviceCreator =
    std::function<std::expected<platform::VirtualAudioDeviceReport, platform::VirtualAudioDeviceFailure>(
        const platform::VirtualAudioDeviceRequest&)>;
// Queues a closure on the interface event loop; false when none takes it.
using InstallPoster = std::function<bool(std::function<void()>)>;

struct VirtualDeviceInstallInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<SettingsStore> settings;  // none: nothing is written
  // The device refresh with its route check (refresh_made_virtual_devices, which keeps them shown
  // as ready until they are listed and opened anew); empty: none.
  std::function<void()> refresh_devices;
  std::string server;                        // empty: the user's own sound server
  VirtualDeviceCreator create;               // empty: platform::create_virtual_audio_devices
  VirtualDeviceClock now;                    // empty: std::chrono::steady_clock; read on the work thread
  std::chrono::milliseconds limit = kVirtualDeviceInstallLimit;
  InstallPoster post;                        // empty: the interface event loop
  std::shared_ptr<NoticeTimer> toast_timer;  // empty: a QTimer
  // The creations' threads (copies share the count) and the exit's stop of a creation under way.
  base::WaitGroup threads;
  std::shared_ptr<std::atomic<bool>> exiting = std::make_shared<std::atomic<bool>>(false);
};

// The handler body (interface thread).
void start_virtual_device_install(const std::shared_ptr<const VirtualDeviceInstallInputs>& inputs);

// Binds install_virtual_devices.
void install_virtual_device_creation(ui::MainWindow& window, VirtualDeviceInstallInputs inputs);

// The exit's handle for the creations of `inputs` and of its copies (see above).
std::shared_ptr<void> virtual_device_creation_at_exit(const VirtualDeviceInstallInputs& inputs);

}  // namespace zorvel::app
