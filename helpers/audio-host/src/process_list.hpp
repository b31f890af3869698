#pragma once
// The list mode: the processes that can be captured, with the identity a capture request must
// repeat.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorvel/platform/process.hpp"

namespace zorvel::audio_host {

using platform::ProcessId;

struct ProcessRow {
  ProcessId pid = 0;       // written as "id": "pid:<pid>"
  std::string label;       // the image's file name
  std::string exe;         // the full image path
  std::uint64_t start_time = 0;
  bool active = false;     // always false
};

// The part of `exe` after its last "/" or "\"; the whole of `exe` when it holds neither.
std::string image_label(std::string_view exe);

// The row of a running process, or nothing when it cannot be identified or has ended.
std::optional<ProcessRow> list_entry_for_pid(ProcessId pid);

// The rows of `pids` in ascending order, leaving out processes without a row.
std::vector<ProcessRow> process_rows(const std::set<ProcessId>& pids);

// One compact JSON array: [{"id":"pid:N","label":..,"exe":..,"start_time":N,"active":false},...]
// without a line break. A row whose path or label is not UTF-8 is left out.
std::string format_process_list(std::span<const ProcessRow> rows);

// Writes all of `bytes` to `fd`; the error is the system's text.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// The list mode: the owners of visible application windows (or, without a display, the owners
// of audio streams), written to standard output.
std::expected<void, std::string> run_list();

}  // namespace zorvel::audio_host
