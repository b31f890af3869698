#pragma once
// What the live page's device callbacks and timers share: the ports to the audio workers, the
// group start-up hands over once, the texts more than one of them shows, and the course every
// device change takes (stop the direction, arm its restart, hand the choice to the worker).
//
// Everything here runs on the interface thread. Workers are reached through `DevicePorts`, whose
// members are empty for a worker that did not start.

#include "devices/device_choices.hpp"
#include "devices/device_stops.hpp"
#include "settings/settings_store.hpp"

#include "zorvel/audio/audio_catalog.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/selection_state.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvel::app {

// What the callbacks and timers ask of the audio workers. An empty member: that worker is absent.
struct DevicePorts {
  // Worker calls (never wait for the worker).
  std::function<std::expected<std::uint64_t, std::string>(std::optional<std::string>)> select_microphone;
  std::function<std::expected<std::uint64_t, std::string>(audio::ListenSource)> select_source;
  std::function<std::expected<void, std::string>(std::string_view)> set_output_preference;
  std::function<std::expected<std::uint64_t, std::string>()> request_catalog;
  std::function<std::optional<audio::CatalogReply>()> take_catalog_reply;
  // Snapshots of the workers' published states.
  std::function<audio::OutputDeviceState()> output_state;
  std::function<audio::VirtualMicState()> virtual_mic_state;
  std::function<audio::SourceStateRecord()> source_state;
  std::function<audio::MicrophoneState()> microphone_state;
  // The sound server as the audio control thread sees it.
  std::function<audio::SoundServerState()> sound_server;
};

// The running audio workers as start-up holds them (any may be absent). Not owned: start-up keeps
// them until the interface event loop has ended.
struct AudioWorkers {
  audio::MicrophoneMonitor* microphone = nullptr;
  audio::VirtualMicFollow* virtual_mic = nullptr;
  audio::OutputFollow* output = nullptr;
  audio::SourceControl* source = nullptr;
  // Where start-up keeps the catalogue worker: it starts after the route timers, so the slot may
  // still be empty when the ports are made (then asking answers that the worker is missing).
  std::optional<audio::AudioCatalogClient>* catalog = nullptr;
  std::shared_ptr<audio::AudioController> controller;
};

// Ports over the real workers.
DevicePorts device_ports(const AudioWorkers& workers);

// Everything the group holds, handed over once by start-up.
struct AudioDeviceGroup {
  ui::MainWindowHandle window;
  UiShared<DeviceChoices> choices;
  DirectionRunStates runs;
  engine::SessionCommands commands;
  std::shared_ptr<SettingsStore> settings;
  SessionStartCells start_cells;
  DevicePorts ports;
  // The stops the audio workers sent for lost devices (the same object their stop actions note in).
  std::shared_ptr<DeviceStops> stops = std::make_shared<DeviceStops>();
};

// --- texts shown by more than one of the callbacks and timers ----------------------------------

inline constexpr std::string_view kMicrophoneWorkerMissing = "麦克风工作线程不可用";
inline constexpr std::string_view kSourceWorkerMissing = "对方来源工作线程不可用";
inline constexpr std::string_view kOutputWorkerMissing = "译声输出工作线程不可用";
inline constexpr std::string_view kCatalogWorkerMissing = "音频列表工作线程不可用";
inline constexpr std::string_view kConnectingSource = "正在连接对方音频来源";

// A device refresh while the sound server is gone (the supervision says it too, in place of each
// device's own error, until the server is back).
inline constexpr std::string_view kSoundServerUnreachableNotice = "系统声音服务无法连接，暂时无法刷新音频设备";

// --- the course of a device change ---------------------------------------------------------------

// What a worker answered to a choice handed to it: none when it took the choice, else its error,
// or `missing` when the worker is absent.
template <typename Port, typename... Args>
std::optional<std::string> worker_refusal(const Port& port, std::string_view missing, Args&&... args) {
  if (!port) return std::string(missing);
  if (auto answer = port(std::forward<Args>(args)...); !answer) return std::move(answer.error());
  return std::nullopt;
}

// The source worker's state says that its capture of `chosen`, a source the capture host records,
// failed and is not tried again by itself: not ready, with an error.
bool capture_failed(const audio::SourceStateRecord& state, const audio::ListenSource& chosen) noexcept;

// A new session's start: the chosen source's capture, when it failed (capture_failed), is handed
// to its worker again, so that the session's wait for the source ends once the capture runs. True
// when it was handed again, false when there was nothing to try again, or the worker's refusal.
std::expected<bool, std::string> try_failed_capture_again(const AudioDeviceGroup& group);

// A device of `direction` changes: the direction stops through the session commands, and its
// restart is armed with that stop's generation when `restart` (it starts once its devices are
// ready, see RouteSupervisor), else disarmed.
void stop_for_device_change(const AudioDeviceGroup& group, engine::Direction direction, bool restart);

}  // namespace zorvel::app
