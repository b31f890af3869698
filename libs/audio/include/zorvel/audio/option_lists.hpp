#pragma once
// The rows of the three audio pickers (microphone, the other side's source, translated-speech
// output), the keys under which a choice is saved (`mic_source`, `listen_source`,
// `listen_output` of the settings), their labels, and turning a saved key back into a row.
// A saved choice whose device or application is missing gets a row of its own appended, so
// the picker shows what was chosen instead of silently showing something else.
//
// Nothing here locks or starts threads; the lists are built on whichever thread asks.

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/virtual_devices.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvel::audio {

// --- listen source ------------------------------------------------------------------------------

struct ListenSourceOff {
  friend bool operator==(const ListenSourceOff&, const ListenSourceOff&) = default;
};
struct ListenSourceMeetingBus {
  friend bool operator==(const ListenSourceMeetingBus&, const ListenSourceMeetingBus&) = default;
};
struct ListenSourceSystem {
  friend bool operator==(const ListenSourceSystem&, const ListenSourceSystem&) = default;
};
// One running application.
struct ListenSourceApp {
  std::optional<std::uint64_t> start_time{};  // process creation time as the capture host reports it
  std::string exe;                          // executable path
  std::string label;
  std::int32_t pid = 0;
  friend bool operator==(const ListenSourceApp&, const ListenSourceApp&) = default;
};
// A saved application that is not running now.
struct ListenSourceAppNotRunning {
  std::string exe;
  friend bool operator==(const ListenSourceAppNotRunning&, const ListenSourceAppNotRunning&) = default;
};

using ListenSource = std::variant<ListenSourceOff, ListenSourceMeetingBus, ListenSourceSystem, ListenSourceApp,
                                  ListenSourceAppNotRunning>;

// "off", "meeting-bus", "system", "app:" + exe.
std::string listen_source_key(const ListenSource& source);
// "关闭", the meeting-bus label of the build platform ("会议扬声器 · 虚拟声卡（推荐）" on Linux,
// "会议扬声器 · Windows 虚拟声卡（推荐）" on Windows), "系统声音（所有应用）", "{label} ({pid})",
// "应用未运行 · {exe}".
std::string listen_source_label(const ListenSource& source);

struct ListenSourceOptions {
  std::vector<ListenSource> rows;

  // The first row with this key; else appends AppNotRunning ("app:"), System ("system") or
  // MeetingBus ("meeting-bus") and selects it; else the first MeetingBus row, else the first
  // System row, else 0.
  std::size_t index_of(std::string_view saved_key);
};

// One process of the capture host's list.
struct ProcessRow {
  std::string id;  // "pid:" followed by a decimal process id
  std::string label;
  std::string exe;
  std::optional<std::uint64_t> start_time{};
  bool active = false;  // not used for the pickers
};

// Off, MeetingBus (only when the Listen cable pair is available), System: the list when the
// process list cannot be had.
ListenSourceOptions leading_listen_sources(bool meeting_bus_available);

// The leading rows followed by one App row per process, leaving out rows whose id is not
// "pid:" + a signed 32-bit decimal (an optional sign is accepted), the program's own process,
// and every process whose executable path (compared lower-cased) more than one process runs;
// sorted stably by the byte order of the lower-cased (full Unicode) label text.
ListenSourceOptions listen_source_options(std::span<const ProcessRow> processes, std::int32_t own_pid,
                                          bool meeting_bus_available);

// The process id of a row id "pid:N", or nothing.
std::optional<std::int32_t> parse_process_row_id(std::string_view id);

// --- microphone ---------------------------------------------------------------------------------

struct MicOff {
  friend bool operator==(const MicOff&, const MicOff&) = default;
};
// A saved "device:" name that matches no single present device.
struct MicMissingByName {
  std::string name;
  friend bool operator==(const MicMissingByName&, const MicMissingByName&) = default;
};
struct MicDevice {
  std::string uid;
  std::string label;
  friend bool operator==(const MicDevice&, const MicDevice&) = default;
};
// A saved "uid:" id that no present device has.
struct MicMissingById {
  std::string uid;
  friend bool operator==(const MicMissingById&, const MicMissingById&) = default;
};

// The system's default microphone chosen while the system names none of the listed inputs (its
// microphone was unplugged or removed): the choice stands and reads as missing, never as "关闭".
struct MicDefaultMissing {
  friend bool operator==(const MicDefaultMissing&, const MicDefaultMissing&) = default;
};

using MicOption = std::variant<MicOff, MicMissingByName, MicDevice, MicMissingById, MicDefaultMissing>;

// "off", "device:{name}", "uid:{uid}", "uid:{uid}", "default".
std::string mic_option_key(const MicOption& option);
// "关闭", "设备未连接 · {name}", the label, "设备未连接 · {uid}", "系统默认（未找到麦克风）".
std::string device_selection_label(const MicOption& option);
// The row stands for a chosen microphone that is not there (MissingByName, MissingById,
// DefaultMissing).
bool mic_option_missing(const MicOption& option) noexcept;

inline constexpr std::string_view kDefaultMicMissingLabel = "系统默认（未找到麦克风）";

struct MicOptions {
  std::vector<MicOption> rows;

  // "default": the Device row of `default_input_id`, else (none, or not listed) appends
  // DefaultMissing; "off": 0; the first row with the key; "uid:": appends MissingById;
  // "device:": the one Device row with that label, else appends MissingByName; else 0.
  std::size_t index_of(std::string_view saved_key, const std::optional<std::string>& default_input_id);
};

// Off followed by one Device row per physical input, or the list error.
std::expected<MicOptions, AudioError> try_microphone_options();
std::expected<MicOptions, AudioError> try_microphone_options(AudioController& controller);
// Off plus the physical inputs from an already listed physical input list.
MicOptions microphone_options_from(std::span<const DeviceDescriptor> inputs);
// The same; a failure writes "ZORVEL_DEVICES {error}" and gives the Off row alone.
MicOptions microphone_options();
MicOptions microphone_options(AudioController& controller);

// MicOptions::index_of, with the current default input (default_input_device) when the saved
// key is "default".
std::size_t selected_microphone_index(MicOptions& options, std::string_view saved_key);
std::size_t selected_microphone_index(AudioController& controller, MicOptions& options, std::string_view saved_key,
                                      ListingWait wait);

// --- translated-speech output -------------------------------------------------------------------

struct OutputOption {
  std::string key;
  std::string label;
  friend bool operator==(const OutputOption&, const OutputOption&) = default;
};

struct OutputOptions {
  std::vector<OutputOption> rows;

  // "default": 0; the first row with the key; "uid:"+id (id not empty): appends a
  // "设备未连接 · {id}" row; else 0.
  std::size_t index_of(std::string_view saved_key);
};

// Row 0 "default" ("系统默认 · {name}" of the device with `default_output_id`, else
// "系统默认（未找到扬声器）"), then "uid:{id}" / name per device.
OutputOptions output_device_options(std::span<const DeviceDescriptor> outputs,
                                    const std::optional<std::string>& default_output_id);

}  // namespace zorvel::audio
