/*
 * Builds the list of processes and writes it to standard output: the owners' PIDs become rows, the
 * rows one JSON text, and that text goes out in a loop that copes with short writes. A process
 * without a usable identity just drops out of the list, whereas failing to get the owners or to
 * write is returned as an error.
 */
#include "process_list.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "protocol.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/platform/application_windows.hpp"

namespace zorvel::audio_host {

std::string image_label(std::string_view exe) {
  const auto separator = exe.find_last_of("/\\");
  if (separator == std::string_view::npos) return std::string(exe);
  return std::string(exe.substr(separator + 1));
}

std::optional<ProcessRow> list_entry_for_pid(ProcessId pid) {
  auto identity = platform::process_identity(pid);
  if (!identity) return std::nullopt;
  // Having an identity does not mean the process still runs, so an ended one is turned away
  // separately.
  if (identity->handle.has_exited()) return std::nullopt;
  ProcessRow row;
  row.pid = pid;
  // The label has to be taken before the next line moves the path away.
  row.label = image_label(identity->image_path);
  row.exe = std::move(identity->image_path);
  row.start_time = identity->creation_time;
  return row;  // the identity's handle closes here
}

std::vector<ProcessRow> process_rows(const std::set<ProcessId>& pids) {
  std::vector<ProcessRow> rows;
  for (const ProcessId pid : pids) {
    if (auto row = list_entry_for_pid(pid)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::string format_process_list(std::span<const ProcessRow> rows) {
  std::string out = "[";
  for (const auto& row : rows) {
    // JSON text is UTF-8: a path with other bytes could not be written as it is, nor repeated
    // by a capture request, so its row is left out and the others stay readable.
    if (!base::is_valid_utf8(row.exe) || !base::is_valid_utf8(row.label)) continue;
    // Tests the text and not the row's position: when the first row is skipped, `out` is still "["
    // and the next row gets no stray comma.
    if (out.size() > 1) out.push_back(',');
    // A doubled brace is fmt's escape for a single one. Only the label and path need JSON
    // escaping; the other values are numbers and a boolean.
    out += fmt::format(R"({{"id":"pid:{}","label":)", row.pid);
    append_json_string(out, row.label);
    out += R"(,"exe":)";
    append_json_string(out, row.exe);
    out += fmt::format(R"(,"start_time":{},"active":{}}})", row.start_time, row.active);
  }
  out.push_back(']');
  return out;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return std::unexpected(platform::context_error("write output", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> run_list() {
  auto owners = platform::application_owners();
  if (!owners) return std::unexpected(owners.error());
  const auto rows = process_rows(*owners);
  return write_all(STDOUT_FILENO, format_process_list(rows));
}

}  // namespace zorvel::audio_host
