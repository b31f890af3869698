// A WAV file the user picks as reference audio.
#include "zorvel/audio/wav.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zorvel::audio::parse_reference_wav(std::vector<std::uint8_t>(data, data + size));
  return 0;
}
