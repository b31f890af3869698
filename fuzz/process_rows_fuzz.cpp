// The capture host's `--list` output as the client reads it.
#include "zorvel/audio/capture_host_client.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zorvel::audio::parse_process_rows(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
