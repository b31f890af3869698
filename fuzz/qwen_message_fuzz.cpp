// A text message of the Qwen service, as the handshake and the session reader take it.
#include "zorvel/providers/qwen_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::providers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qwen_event_type(text);
  for (auto state : {QwenHandshakeState::AwaitingCreated, QwenHandshakeState::AwaitingUpdated, QwenHandshakeState::Updated}) {
    (void)qwen_handshake_step(state, text);
  }
  (void)parse_qwen_event(text);
  return 0;
}
