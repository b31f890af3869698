/*
 * Builds the rows of the listen-source, microphone and speech-output pickers and maps a saved
 * setting key back to a row index. The builders turn process or device lists into option rows, and
 * the key functions give the text a choice is saved under. The index_of methods compare that text
 * with the rows and may append a placeholder when the saved app or device is absent, so they
 * change the list they search. An index therefore belongs to the list as it stands after the call.
 */
#include "zorvel/audio/option_lists.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/text_case.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace zorvel::audio {

namespace {

// Merges several lambdas into one callable, so std::visit picks the one for the alternative held.
// An alternative that no lambda accepts fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

constexpr std::string_view kMissingDevice = "设备未连接 · ";

template <typename Row>
std::size_t append(std::vector<Row>& rows, Row row) {
  rows.push_back(std::move(row));
  return rows.size() - 1;
}

}  // namespace

// --- listen source ------------------------------------------------------------------------------

std::string listen_source_key(const ListenSource& source) {
  // A running app and its not-running placeholder share one key, "app:" plus the exe, so a choice
  // saved from either finds the other in a rebuilt list. The pid stays out of the key because it
  // changes between runs.
  return std::visit(Overloaded{
                        [](const ListenSourceOff&) { return std::string("off"); },
                        [](const ListenSourceMeetingBus&) { return std::string("meeting-bus"); },
                        [](const ListenSourceSystem&) { return std::string("system"); },
                        [](const ListenSourceApp& app) { return "app:" + app.exe; },
                        [](const ListenSourceAppNotRunning& app) { return "app:" + app.exe; },
                    },
                    source);
}

std::string listen_source_label(const ListenSource& source) {
  return std::visit(Overloaded{
                        [](const ListenSourceOff&) { return std::string("关闭"); },
                        [](const ListenSourceMeetingBus&) {
                          return std::string(languages::for_build_platform(languages::kMeetingBusRecommendedLabel));
                        },
                        [](const ListenSourceSystem&) { return std::string("系统声音（所有应用）"); },
                        [](const ListenSourceApp& app) { return fmt::format("{} ({})", app.label, app.pid); },
                        [](const ListenSourceAppNotRunning& app) { return fmt::format("应用未运行 · {}", app.exe); },
                    },
                    source);
}

// Tries an exact match, then a placeholder, then a fallback. A second call with the same key finds
// the row the first one appended.
std::size_t ListenSourceOptions::index_of(std::string_view saved_key) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (listen_source_key(rows[i]) == saved_key) return i;
  }
  // The prefix has 4 characters, so "app:notes.exe" gives a placeholder for notes.exe.
  if (saved_key.starts_with("app:")) {
    return append(rows, ListenSource(ListenSourceAppNotRunning{std::string(saved_key.substr(4))}));
  }
  if (saved_key == "system") return append(rows, ListenSource(ListenSourceSystem{}));
  if (saved_key == "meeting-bus") return append(rows, ListenSource(ListenSourceMeetingBus{}));
  // A key of no known form prefers the meeting bus, then system sound, and gets index 0 when
  // neither is listed.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::holds_alternative<ListenSourceMeetingBus>(rows[i])) return i;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::holds_alternative<ListenSourceSystem>(rows[i])) return i;
  }
  return 0;
}

ListenSourceOptions leading_listen_sources(bool meeting_bus_available) {
  ListenSourceOptions options;
  options.rows.emplace_back(ListenSourceOff{});
  if (meeting_bus_available) options.rows.emplace_back(ListenSourceMeetingBus{});
  options.rows.emplace_back(ListenSourceSystem{});
  return options;
}

// Accepts "pid:", an optional sign and decimal digits that fit a signed 32-bit value: "pid:42" and
// "pid:+42" give 42, while "pid:4x" and "pid:2147483648" give nullopt.
std::optional<std::int32_t> parse_process_row_id(std::string_view id) {
  if (!id.starts_with("pid:")) return std::nullopt;
  std::string_view digits = id.substr(4);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // all_of is true for an empty range, so a bare "pid:" or "pid:-" needs its own test. A second
  // sign, as in "pid:--1", fails the digit check.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The negative range reaches one further: 2147483648 with a minus sign, 2147483647 without. That
  // is why the negation below runs in 64 bits.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<std::int32_t>(magnitude);
}

ListenSourceOptions listen_source_options(std::span<const ProcessRow> processes, std::int32_t own_pid,
                                          bool meeting_bus_available) {
  ListenSourceOptions options = leading_listen_sources(meeting_bus_available);

  struct Candidate {
    ListenSourceApp app;
    std::string sort_key;
    std::string lowered_key;
  };
  std::vector<Candidate> apps;
  for (const ProcessRow& row : processes) {
    const std::optional<std::int32_t> pid = parse_process_row_id(row.id);
    if (!pid || *pid == own_pid) continue;
    ListenSourceApp app{row.start_time, row.exe, row.label, *pid};
    std::string sort_key = base::unicode_lowercase(listen_source_label(app));
    std::string lowered_key = base::unicode_lowercase(listen_source_key(app));
    apps.push_back(Candidate{std::move(app), std::move(sort_key), std::move(lowered_key)});
  }
  // The label carries the pid as text, so "Notes (10)" sorts ahead of "Notes (9)"; labels equal in
  // lowercase keep their incoming order.
  std::ranges::stable_sort(apps, [](const Candidate& a, const Candidate& b) { return a.sort_key < b.sort_key; });

  // A saved key names the exe but no pid, so two processes of one exe could not be told apart
  // later. Counting is done in lowercase: Notes.exe and notes.exe count 2 and both are left out.
  std::map<std::string, std::size_t, std::less<>> counts;
  for (const Candidate& c : apps) ++counts[c.lowered_key];
  for (Candidate& c : apps) {
    if (counts[c.lowered_key] == 1) options.rows.emplace_back(std::move(c.app));
  }
  return options;
}

// --- microphone ---------------------------------------------------------------------------------

std::string mic_option_key(const MicOption& option) {
  // A connected device and its missing-by-id placeholder share the "uid:" key, so the choice
  // survives unplugging. "device:" carries a name instead of an id.
  return std::visit(Overloaded{
                        [](const MicOff&) { return std::string("off"); },
                        [](const MicMissingByName& m) { return "device:" + m.name; },
                        [](const MicDevice& d) { return "uid:" + d.uid; },
                        [](const MicMissingById& m) { return "uid:" + m.uid; },
                        [](const MicDefaultMissing&) { return std::string("default"); },
                    },
                    option);
}

std::string device_selection_label(const MicOption& option) {
  return std::visit(Overloaded{
                        [](const MicOff&) { return std::string("关闭"); },
                        [](const MicMissingByName& m) { return std::string(kMissingDevice) + m.name; },
                        [](const MicDevice& d) { return d.label; },
                        [](const MicMissingById& m) { return std::string(kMissingDevice) + m.uid; },
                        [](const MicDefaultMissing&) { return std::string(kDefaultMicMissingLabel); },
                    },
                    option);
}

bool mic_option_missing(const MicOption& option) noexcept {
  return std::holds_alternative<MicMissingByName>(option) || std::holds_alternative<MicMissingById>(option) ||
         std::holds_alternative<MicDefaultMissing>(option);
}

// Resolves a saved "default" to the row of the concrete device with that id. Other keys go by
// exact match, then a missing row, and unknown keys end on index 0.
std::size_t MicOptions::index_of(std::string_view saved_key, const std::optional<std::string>& default_input_id) {
  if (saved_key == "default") {
    for (std::size_t i = 0; default_input_id && i < rows.size(); ++i) {
      const auto* device = std::get_if<MicDevice>(&rows[i]);
      if (device != nullptr && device->uid == *default_input_id) return i;
    }
    // The default microphone is gone: the choice stays the system's default and reads missing.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (std::holds_alternative<MicDefaultMissing>(rows[i])) return i;
    }
    return append(rows, MicOption(MicDefaultMissing{}));
  }
  // Relies on the off row being first, as microphone_options_from builds it.
  if (saved_key == "off") return 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (mic_option_key(rows[i]) == saved_key) return i;
  }
  if (saved_key.starts_with("uid:")) {
    return append(rows, MicOption(MicMissingById{std::string(saved_key.substr(4))}));
  }
  // A name is accepted when exactly one device has that label. With two devices called "USB Mic"
  // the name can't decide, so the result is a missing row, the same as for none.
  if (saved_key.starts_with("device:")) {
    const std::string_view name = saved_key.substr(7);
    std::optional<std::size_t> match;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto* device = std::get_if<MicDevice>(&rows[i]);
      if (device != nullptr && device->label == name) {
        match = i;
        ++matches;
      }
    }
    if (matches == 1) return *match;
    return append(rows, MicOption(MicMissingByName{std::string(name)}));
  }
  return 0;
}

MicOptions microphone_options_from(std::span<const DeviceDescriptor> inputs) {
  MicOptions options;
  options.rows.emplace_back(MicOff{});
  for (const DeviceDescriptor& device : inputs) options.rows.emplace_back(MicDevice{device.id, device.name});
  return options;
}

std::expected<MicOptions, AudioError> try_microphone_options(AudioController& controller) {
  auto inputs = list_input_devices(controller, ListingWait::ForAnswer);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  return microphone_options_from(*inputs);
}
std::expected<MicOptions, AudioError> try_microphone_options() {
  auto inputs = list_input_devices(ListingWait::ForAnswer);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  return microphone_options_from(*inputs);
}

namespace {
// Reports a failed listing and carries on with the off row alone. A saved "uid:" key then gets a
// missing row from index_of instead of being lost.
MicOptions or_off_row(std::expected<MicOptions, AudioError> options) {
  if (options) return std::move(*options);
  base::diag_err("ZORVEL_DEVICES {}", options.error().text);
  return microphone_options_from({});
}
}  // namespace

MicOptions microphone_options() { return or_off_row(try_microphone_options()); }
MicOptions microphone_options(AudioController& controller) { return or_off_row(try_microphone_options(controller)); }

std::size_t selected_microphone_index(MicOptions& options, std::string_view saved_key) {
  // The default input is looked up just for the key that needs it.
  return options.index_of(saved_key, saved_key == "default" ? default_input_device() : std::nullopt);
}
std::size_t selected_microphone_index(AudioController& controller, MicOptions& options, std::string_view saved_key,
                                      ListingWait wait) {
  return options.index_of(saved_key, saved_key == "default" ? default_input_device(controller, wait) : std::nullopt);
}

// --- translated-speech output -------------------------------------------------------------------

OutputOptions output_device_options(std::span<const DeviceDescriptor> outputs,
                                    const std::optional<std::string>& default_output_id) {
  OutputOptions options;
  std::string label = "系统默认（未找到扬声器）";
  if (default_output_id) {
    auto it = std::ranges::find_if(outputs, [&](const DeviceDescriptor& d) { return d.id == *default_output_id; });
    if (it != outputs.end()) label = fmt::format("系统默认 · {}", it->name);
  }
  // The key stays "default" whatever the label says, and the row has to be first since index_of
  // answers 0 for that key.
  options.rows.push_back(OutputOption{"default", std::move(label)});
  for (const DeviceDescriptor& device : outputs) options.rows.push_back(OutputOption{"uid:" + device.id, device.name});
  return options;
}

std::size_t OutputOptions::index_of(std::string_view saved_key) {
  if (saved_key == "default") return 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key == saved_key) return i;
  }
  // A bare "uid:" names no device and falls through to the default row. A longer one gets a
  // placeholder that keeps the full saved key, so the next lookup matches it in the loop above.
  if (saved_key.size() > 4 && saved_key.starts_with("uid:")) {
    return append(rows, OutputOption{std::string(saved_key), std::string(kMissingDevice) + std::string(saved_key.substr(4))});
  }
  return 0;
}

}  // namespace zorvel::audio
