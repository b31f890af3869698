// The async toolkit comes first: Qt's macros shadow some of its names.
#include "zorvel/base/runtime_thread.hpp"

#include "devices/own_virtual_devices.hpp"

#include "settings/audio_routes.hpp"

#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/platform/virtual_audio_devices.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <utility>

namespace zorvel::app {

namespace {

// Fills the settings struct by position, so the four ids must stay in the order its fields are
// declared.
WindowsAudioRoutes settings_routes(const audio::WindowsAudioRoutes& routes) {
  return {routes.speak_render_id, routes.speak_capture_id, routes.listen_render_id, routes.listen_capture_id};
}

// False once the table already holds the program's own routes, which ends the watch's polling and
// makes a second adoption do nothing.
bool wanted(const WindowsAudioRoutes& table) {
  const audio::WindowsAudioRoutes routes = audio_routes(table);
  return audio::names_no_other_device(routes) && routes != audio::own_virtual_device_routes();
}

}  // namespace

// Check, write and save happen under one lock, so no other settings change falls between them. The
// registry is set up after the lock is released, from the copied table, and also when nothing had
// to change.
OwnDevicesTaken take_own_virtual_devices(SettingsStore& store) {
  OwnDevicesTaken taken;
  {
    auto lock = store.lock();
    WindowsAudioRoutes& table = lock->windows_audio;
    // A table naming another device is handed back untouched and nothing is registered.
    if (!audio::names_no_other_device(audio_routes(table))) {
      taken.table = table;
      taken.foreign = true;
      return taken;
    }
    const WindowsAudioRoutes own = settings_routes(audio::own_virtual_device_routes());
    if (table != own) {
      table = own;
      taken.changed = true;
      // A failed save is only logged: the table in memory keeps the new ids, `changed` stays true
      // and registration goes on.
      if (auto saved = lock.save(); !saved) {
        base::diag_err("ZORVEL_SETTINGS virtual device routes save failed: {}", saved.error());
      }
    }
    taken.table = table;
  }
  taken.registered = audio::init_windows_route_registry(audio_routes(taken.table));
  if (!taken.registered) base::diag_err("ZORVEL_AUDIO virtual device routes refused: {}", taken.registered.error());
  return taken;
}

bool own_virtual_devices_wanted(SettingsStore& store) { return wanted(store.lock()->windows_audio); }

bool own_virtual_devices_named(SettingsStore& store) {
  return audio_routes(store.lock()->windows_audio) == audio::own_virtual_device_routes();
}

bool adopt_own_virtual_devices(SettingsStore& store) {
  // The lock is released between this check and the taking, which checks again under its own lock;
  // a table given another device meanwhile yields `changed` false.
  if (!own_virtual_devices_wanted(store)) return false;
  const OwnDevicesTaken taken = take_own_virtual_devices(store);
  if (taken.changed) base::diag_out("ZORVEL_AUDIO virtual devices found; [windows_audio] names them");
  return taken.changed;
}

bool adopt_listed_own_virtual_devices(SettingsStore& store, std::span<const audio::AudioDeviceInfo> endpoints) {
  // The listing is checked first, so settings are neither locked nor written while the devices are
  // absent.
  return audio::own_virtual_devices_present(endpoints) && adopt_own_virtual_devices(store);
}

std::shared_ptr<void> guard_own_virtual_mic_source() {
  auto guard = platform::VirtualMicSourceGuard::start();
  if (!guard) {
    base::diag_err("ZORVEL_AUDIO {}", guard.error());
    return nullptr;
  }
  // The pointer to void still destroys the guard as its real type when the last copy goes.
  return std::shared_ptr<platform::VirtualMicSourceGuard>(std::move(*guard));
}

std::expected<std::unique_ptr<OwnVirtualDeviceWatch>, std::string> OwnVirtualDeviceWatch::start(
    OwnDeviceWatchInputs inputs) {
  std::unique_ptr<OwnVirtualDeviceWatch> watch(new OwnVirtualDeviceWatch());
  if (!inputs.post) inputs.post = ui::post_to_event_loop;
  // The thread holds a bare pointer to the watch, valid because the destructor joins before any
  // member is destroyed.
  auto thread = base::start_named_thread(
      "virtual-device-watch", [self = watch.get(), inputs = std::move(inputs)]() mutable { self->run(std::move(inputs)); });
  if (!thread) return std::unexpected("virtual device watch: " + thread.error());
  watch->thread_ = std::move(*thread);
  return watch;
}

OwnVirtualDeviceWatch::~OwnVirtualDeviceWatch() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the thread cannot miss it between testing `stop_` and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The callbacks run without the mutex, so the destructor can set `stop_` meanwhile, though its
// join waits for them to return. Without `present` the loop only ends by `wanted` or a stop.
void OwnVirtualDeviceWatch::run(OwnDeviceWatchInputs inputs) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stop_) return;
    }
    if (inputs.wanted && !inputs.wanted()) return;
    if (inputs.present && inputs.present()) {
      (void)inputs.post(inputs.found);
      return;
    }
    std::unique_lock lock(mutex_);
    // True means stop; a timeout gives false and starts another round.
    if (wake_.wait_for(lock, inputs.period, [this] { return stop_; })) return;
  }
}

}  // namespace zorvel::app
