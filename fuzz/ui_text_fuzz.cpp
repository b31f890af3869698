// The run-time text translator on any text the program may show (service errors included), in
// both directions.
#include "zorvel/languages/ui_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zorvel::languages::translate_runtime_text(text, true);
  (void)zorvel::languages::translate_runtime_text(text, false);
  return 0;
}
