// The capture host's `--list` output as the client reads it, and the host's own list writer
// against that reader: a row of the host whose path is the input must come back as it went, or,
// for a path that is not UTF-8, be left out on its own without costing the other row.
#include "process_list.hpp"
#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/base/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto rows = zorvel::audio::parse_process_rows(input)) {
    for (const auto& row : *rows) {
      const auto pid = zorvel::audio::parse_process_row_id(row.id);
      if (!pid || *pid <= 0 || row.start_time == std::uint64_t{0}) std::abort();
    }
  }

  namespace host = zorvel::audio_host;
  const std::string exe(input.substr(0, 4096));
  const host::ProcessRow written[] = {{4242, host::image_label(exe), exe, 77, false},
                                      {4243, "other", "/usr/bin/other", 78, false}};
  const auto read = zorvel::audio::parse_process_rows(host::format_process_list(written));
  if (!read) std::abort();
  const bool kept = zorvel::base::is_valid_utf8(exe);
  if (read->size() != (kept ? 2u : 1u)) std::abort();
  if (kept && ((*read)[0].exe != exe || (*read)[0].id != "pid:4242" || (*read)[0].start_time != 77u)) std::abort();
  if (read->back().exe != "/usr/bin/other") std::abort();
  return 0;
}
