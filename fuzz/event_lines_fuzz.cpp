// The capture host's standard error as the client's event reader takes it: bytes arrive in
// reads of any size (the first input byte picks the sizes), are split into lines, and every line
// is read for an error event and an announced sample rate.
#include "zorvel/audio/capture_host_client.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = 1 + data[0] % 64 * 131;  // 1 byte up to about 8 KiB
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  zorvel::audio::HelperEventLines lines;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, read_size);
    rest.remove_prefix(piece.size());
    for (const std::string_view line : lines.push(piece)) {
      if (line.size() > zorvel::audio::kHelperEventLineLimit || line.find('\n') != std::string_view::npos) std::abort();
      (void)zorvel::audio::read_helper_event_line(line);
    }
  }
  return 0;
}
