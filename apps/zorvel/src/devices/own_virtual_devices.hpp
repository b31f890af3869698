#pragma once
// The program's own virtual devices (ZorvelVirtualMic with its source ZorvelVirtualMicSource,
// ZorvelMeetingBus with its monitor) are used whenever `[windows_audio]` names no other device,
// wherever they came from: created by the program, by scripts/setup-virtual-cables.sh, by an
// earlier run or by the user. The table then gets their four ids exactly as creating them
// writes it (take_own_virtual_devices): saved under the settings lock, the route registry
// filled again. A table that names another device is the user's choice and is never touched.
//
// Where the devices are looked for:
//   start-up        once the device lists exist, before the virtual microphone is opened
//   device refresh  the catalogue's endpoint list (audio_device_refresh_tick)
//   later           OwnVirtualDeviceWatch: while the table still waits for them, a thread of
//                   its own lists the sound devices every 750 ms; once at least one pair of the
//                   program's devices is there it hands the finding to the interface thread
//                   (which takes them and refreshes the devices) and ends.

#include "settings/settings_store.hpp"

#include "zorvel/audio/device.hpp"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace zorvel::app {

struct OwnDevicesTaken {
  WindowsAudioRoutes table;  // the table as it now stands
  bool foreign = false;      // it names another device and was left alone
  bool changed = false;      // it was set to the program's devices now (saved unless the save failed)
  // The registry filled again from the table (not foreign); its error when the table was refused.
  std::expected<void, std::string> registered = {};
};

// Sets the table to the program's four ids unless it names another device, saves it when it
// changed and fills the route registry from it. A failed save is reported on stderr; the
// devices are used for this run all the same.
OwnDevicesTaken take_own_virtual_devices(SettingsStore& store);

// The table names no other device and is not yet the program's own.
bool own_virtual_devices_wanted(SettingsStore& store);
// The table names the program's own four devices.
bool own_virtual_devices_named(SettingsStore& store);

// When the table waits for them: takes them ("ZORVEL_AUDIO virtual devices found; ..." on
// stdout). True when the table changed.
bool adopt_own_virtual_devices(SettingsStore& store);
// The same when `endpoints` (every input and output) hold at least one pair of the program's
// devices.
bool adopt_listed_own_virtual_devices(SettingsStore& store, std::span<const audio::AudioDeviceInfo> endpoints);

// For the program's whole run: the virtual microphone's source is removed whenever its sink is
// gone (platform::VirtualMicSourceGuard; on PipeWire the orphan would record the user's
// speakers), and made again with the sink by the setup script or "创建虚拟声卡". Empty when its
// thread could not start (said on stderr).
std::shared_ptr<void> guard_own_virtual_mic_source();

// Queues a closure on the interface event loop; false when none takes it.
using OwnDevicePoster = std::function<bool(std::function<void()>)>;

struct OwnDeviceWatchInputs {
  std::function<bool()> wanted;   // asked before each look; false ends the watch
  std::function<bool()> present;  // one look at the sound devices: the program's devices are there
  std::function<void()> found;    // run on the interface thread once they are
  OwnDevicePoster post;           // empty: the interface event loop
  std::chrono::milliseconds period{750};
};

// The watch for devices that appear later. Dropping it stops the thread and joins it (a look in
// progress finishes first).
class OwnVirtualDeviceWatch {
 public:
  static std::expected<std::unique_ptr<OwnVirtualDeviceWatch>, std::string> start(OwnDeviceWatchInputs inputs);
  ~OwnVirtualDeviceWatch();
  OwnVirtualDeviceWatch(const OwnVirtualDeviceWatch&) = delete;
  OwnVirtualDeviceWatch& operator=(const OwnVirtualDeviceWatch&) = delete;

 private:
  OwnVirtualDeviceWatch() = default;
  void run(OwnDeviceWatchInputs inputs);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zorvel::app
