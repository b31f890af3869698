#pragma once
// How the live page shows the audio choices: the labels of the picker rows in Chinese and
// English, the lines naming the configured cable endpoints and the virtual microphone's queue,
// the device status line, and the route readiness rule with its notice.
//
// Texts written for the interface: picker rows and the queue line are built in the interface
// language; status and notice lines are written in Chinese (the interface shows their English
// through the run-time translator). Everything here runs on the interface thread and holds no
// lock or borrow while it writes a window property.

#include "devices/device_choices.hpp"
#include "window/qt_text.hpp"

#include "zorvel/audio/device.hpp"
#include "zorvel/audio/windows_routes.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// Values of the window's `session_status_code`, written in the same step as `status_text`.
enum class SessionStatusCode : int {
  Other = 0,
  Connecting = 1,
  ConnectionFailed = 2,
  ConfigurationError = 3,
  Stopped = 4,
};

// Writes `status_text` and `session_status_code` together.
void set_session_status(ui::MainWindow& window, std::string_view text, SessionStatusCode code);

// "关闭" → "Off" in English; "系统默认", "系统默认（未找到扬声器）", "系统默认（未找到麦克风）" and texts beginning with
// "系统默认 · " or "设备未连接 · " → the run-time translation; anything else (device names) as is.
std::string localize_device_label(std::string_view text, bool english);

// The picker label of a listen source; the meeting bus reads "not configured" while the listed
// rows hold no bus.
std::string listen_source_option_label(const audio::ListenSource& source, bool english, bool meeting_bus_listed);

// One label per microphone row: its selection label in the interface language.
std::vector<std::string> device_option_labels(std::span<const audio::MicOption> rows, bool english);

// "虚拟麦待播：未连接" / "…：切换中" / "…：{:.2} 秒" and the English forms.
std::string virtual_mic_queue_label(bool connected, std::optional<std::uint64_t> queued_ms, bool english);
// The same line while a lost device has stopped "我说" in a running session: nothing is on its
// way to the virtual microphone until the user starts again.
std::string_view speak_stopped_queue_label(bool english);

// The (id, label) rows of listed endpoints (EndpointRow: device_choices.hpp).
std::vector<EndpointRow> endpoint_rows(std::span<const audio::AudioDeviceInfo> devices);

// "未配置" for an empty id, the label of the first row with the id, the id itself when no row is
// listed at all (the lists could not be read), else "设备未连接 · {id}" (and the English forms).
// `own_made`: the program's own virtual devices were made after `rows` were listed: one of their
// ids missing from the rows is named as it will be listed, not called disconnected.
std::string endpoint_label(std::string_view id, std::span<const EndpointRow> rows, bool english,
                           bool own_made = false);

// `virtual_mic_endpoint_text` and `meeting_bus_endpoint_text` from the configured capture side
// of the Speak cable and render side of the Listen cable, named from `rows` (`own_made` as above).
void show_route_endpoints(ui::MainWindow& window, const audio::WindowsAudioRoutes& routes,
                          std::span<const EndpointRow> rows, bool own_made = false);

// Writes the device status line unless a session is translating or the line shows a
// connection failure, a configuration error or a stop (by `session_status_code`).
void set_device_status_text(ui::MainWindow& window, std::string_view text);

// The three pickers (rows, selections) and the microphone, source and output ready marks.
void refresh_device_options(ui::MainWindow& window, const DeviceChoices& choices);

// Which of the two virtual devices is missing for the meeting program (`virtual_mic_missing`,
// `meeting_bus_missing`) and whether either is (`virtual_devices_missing`).
void show_virtual_devices(ui::MainWindow& window, const DeviceChoices& choices);

// "输入 {}" with the microphone row's selection label.
std::string mic_status_line(const audio::MicOption* option);

// A device's error as the window tells it: the audio library's own failures ("cubeb …", named by
// the library's result code) as what failed, in words of the text table; every other error as
// it is.
inline constexpr std::string_view kDeviceListFailedText = "audio devices could not be listed";
inline constexpr std::string_view kDeviceOpenFailedText = "the audio device could not be opened";
std::string shown_device_error(const std::string& error);

// Whether a route is ready (`audio_route_ready`), and which direction waits only for the answers
// to its devices' first openings (`speak_route_opening`, `listen_route_opening`).
void show_route_ready(ui::MainWindow& window, const DeviceChoices& choices);

inline constexpr std::string_view kNoRouteNotice = "请选择至少一路可用音频来源，并检查输出设备";

// The route readiness rule: `audio_route_ready`; when a session is translating and nothing of it
// runs or waits any more (no path is ready, or every ready path was stopped by a lost device) and
// no restart is armed, the session ends as the ordinary stop ends it (`stop_translation`, then
// `translating` false) and the notice says why: `notice` when the step that ran the rule wrote
// one, else kNoRouteNotice, or, when a stopped path's devices are back, that they are back and
// the user starts again. Once a path is ready, a kNoRouteNotice still shown is taken away.
// Answers whether it ended the session.
bool apply_route_readiness(ui::MainWindow& window, const DeviceChoices& choices, const DirectionRunStates& runs,
                           const std::optional<std::string>& notice);

}  // namespace zorvel::app
