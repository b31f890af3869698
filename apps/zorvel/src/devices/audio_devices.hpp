#pragma once
// The live page's audio choices between the audio workers and the main window: the five device
// callbacks and the three interface timers that keep the pickers, readiness marks and notices
// true while devices come and go.
//
// A device switch during a session never waits for the new device: the callback stops the
// affected direction through the session commands, hands the choice to the worker that owns the
// device, marks the device not ready and arms a restart of the direction (`DirectionRunState`).
// The supervision tick starts the direction again once its devices report ready, unless a newer
// stop or start moved the direction's generation meanwhile.
//
// A device lost during a session: its worker stops the direction itself, and the stop is noted
// (`DeviceStops`). A direction that waited for its devices (armed by the start or a switch)
// keeps waiting and starts once they are back; a running one stays stopped until the user starts
// again, and once its devices are back the notice says so ("虚拟麦克风已恢复；请重新开始我说").
// The output is the exception: translated speech of Listen plays again by itself once an output
// is open.
//
//   microphone_selected(row)       stop Speak, MicrophoneMonitor::select, save `mic_source`
//   remote_source_selected(row)    stop Listen, SourceControl::select, save `listen_source`
//   output_device_selected(row)    stop Listen, OutputFollow::set_preference, save `listen_output`
//   refresh_audio_devices()        AudioCatalogClient::request
//   open_microphone_settings()     the system's microphone page, or a hint where there is none
//
//   route supervision   250 ms   the sound server, the four device states and the stops sent
//                                for lost devices → readiness, notices, restarts; a device that
//                                appeared or went → a new catalogue
//   queue label         100 ms   `virtual_mic_queue_text`
//   device refresh       50 ms   a new audio catalogue → rows, re-selection, texts
//
// Everything here runs on the interface thread. Workers are reached through `DevicePorts`, whose
// members are empty for a worker that did not start; ticks read the workers' shared states (one
// short lock each) and never list devices or ask the audio control thread anything.

#include "devices/device_choices.hpp"
#include "devices/device_stops.hpp"
#include "settings/settings_store.hpp"

#include "zorvel/audio/audio_catalog.hpp"
#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/selection_state.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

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
  // The sound server as the audio control thread sees it, and how it feeds the output streams.
  std::function<audio::SoundServerState()> sound_server;
  std::function<audio::OutputActivity()> output_activity;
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

// --- the callbacks ---------------------------------------------------------------------------------

void on_microphone_selected(const AudioDeviceGroup& group, int row);
void on_remote_source_selected(const AudioDeviceGroup& group, int row);
void on_output_device_selected(const AudioDeviceGroup& group, int row);
void on_refresh_audio_devices(const AudioDeviceGroup& group);
void open_microphone_privacy_settings(const ui::MainWindowHandle& window);

// microphone_selected, remote_source_selected, output_device_selected.
void install_device_selection_callbacks(ui::MainWindow& window, const AudioDeviceGroup& group);
// refresh_audio_devices.
void install_refresh_audio_devices(ui::MainWindow& window, const AudioDeviceGroup& group);
// open_microphone_settings.
void install_open_microphone_settings(ui::MainWindow& window, ui::MainWindowHandle handle);
// All five.
void install_audio_device_callbacks(ui::MainWindow& window, const AudioDeviceGroup& group);

// --- the timers ----------------------------------------------------------------------------------

// The supervision tick with its memory of what it has seen (seeded at construction from the
// states as they are then; the output state's version from 0).
//
// `listed_with`: the sound server as it was just before the device lists on show were made. A
// loss, return or device change counted since then is new to the supervision however long
// before its start it came (a return between start-up's listing and the supervision's start
// would otherwise leave the lists of the lost connection on show, and nothing would list them
// again). None: the sound server as it is at construction.
class RouteSupervisor {
 public:
  explicit RouteSupervisor(AudioDeviceGroup group, std::optional<audio::SoundServerState> listed_with = std::nullopt,
                           const base::Clock& clock = base::real_clock());
  // Does nothing without a window.
  void tick(ui::MainWindow* window);

 private:
  struct Seen {
    std::uint64_t output_version = 0;
    std::uint64_t virtual_mic_version = 0;
    std::uint64_t virtual_mic_interruptions = 0;
    std::uint64_t source_version = 0;
    std::uint64_t source_request = 0;
    std::uint64_t source_interruptions = 0;
    std::uint64_t microphone_version = 0;
    std::uint64_t microphone_interruptions = 0;
    std::uint64_t server_losses = 0;
    std::uint64_t server_returns = 0;
    std::uint64_t device_changes = 0;
    std::array<std::uint64_t, 5> device_stops{};  // by LostDevice: the generation of the last stop
  };
  // The sound server went away or came back since the last tick: the window says so, a session
  // that ran ends with the reason in its banner, and a return lists the devices again (which
  // also opens the chosen microphone and source once more). A device that appeared or went lists
  // the devices again too. A server that stops while its connection stays open (it answers
  // nothing, or feeds no stream) ends nothing: the devices keep their streams, which go on once
  // it runs again, and the notice says meanwhile that it does not respond. Answers whether a
  // session ended.
  bool follow_sound_server(ui::MainWindow& window);
  // The stops the audio workers sent for lost devices since the last tick (under the stops'
  // hold): a direction that waits for its devices keeps waiting; a running direction is marked
  // stopped by the device, except that Listen stopped by its output starts again once an output
  // is open.
  void follow_device_stops(const DeviceChoices& choices, bool translating);
  // True when the Start was sent.
  bool restart_if_due(engine::Direction direction, bool devices_ready, std::optional<std::string>& notice);

  AudioDeviceGroup group_;
  const base::Clock& clock_;
  audio::SoundServerPause server_pause_;
  bool server_paused_ = false;  // as the last tick saw it
  Seen seen_;
  // Per direction (Speak, Listen): the device-back notice was shown for the direction's loss.
  std::array<bool, 2> told_back_{};
  // The notice of the session that this supervision ended because nothing of it ran any more (a
  // lost device's error), while it is shown.
  std::optional<std::string> ended_notice_;
};

// `virtual_mic_queue_text` from the virtual microphone's readiness and the Speak playback queue
// (the session commands' Speak producer); while a lost device has stopped Speak in a running
// session, that it is stopped.
void refresh_virtual_mic_queue_text(const AudioDeviceGroup& group, ui::MainWindow& window);

// Applies the newest audio catalogue, if one waits. Without a window it still applies it to the
// shared state and skips only the window steps.
void audio_device_refresh_tick(const AudioDeviceGroup& group, ui::MainWindow* window);

// The picker rows and the two cable endpoint lines built again in the window's language, from
// the rows and endpoints already held (a change of the interface language never lists devices:
// the sound server may be slow to answer, and the window would wait for it).
void relabel_audio_devices(const AudioDeviceGroup& group, ui::MainWindow& window);

struct AudioDeviceTimers {
  ui::UiTimer supervision;  // 250 ms
  ui::UiTimer queue_label;  // 100 ms
  ui::UiTimer refresh;      // 50 ms
};

// The banner's sentence of a session that the sound server ended.
inline constexpr std::string_view kSoundServerLostNotice =
    "系统声音服务已断开，翻译已停止，已出现的字幕会保留。声音服务恢复后可重新开始。";

// A device refresh while the sound server is gone.
inline constexpr std::string_view kSoundServerUnreachableNotice = "系统声音服务无法连接，暂时无法刷新音频设备";

// While the sound server does not respond (a session goes on once it does).
inline constexpr std::string_view kSoundServerNotRespondingNotice =
    "系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续";

inline constexpr std::chrono::milliseconds kRouteSupervisionPeriod{250};
inline constexpr std::chrono::milliseconds kQueueLabelPeriod{100};
inline constexpr std::chrono::milliseconds kDeviceRefreshPeriod{50};

// Each timer on its own (interface thread); the supervision memory is seeded now (the sound
// server's from `listed_with`, see RouteSupervisor).
ui::UiTimer start_route_supervision_timer(const AudioDeviceGroup& group,
                                          std::optional<audio::SoundServerState> listed_with = std::nullopt);
ui::UiTimer start_queue_label_timer(const AudioDeviceGroup& group);
ui::UiTimer start_device_refresh_timer(const AudioDeviceGroup& group);
// The three together.
AudioDeviceTimers start_audio_device_timers(const AudioDeviceGroup& group);

}  // namespace zorvel::app
