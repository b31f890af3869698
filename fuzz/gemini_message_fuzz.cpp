// A text message of the Gemini service, as the set-up wait and the session reader take it.
#include "zorvel/providers/gemini_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::providers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)gemini_setup_reply(text);
  (void)parse_gemini_message(text);
  return 0;
}
