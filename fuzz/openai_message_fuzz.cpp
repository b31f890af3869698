// A text message of the OpenAI service, as the handshake and the session reader take it.
#include "zorvel/providers/openai_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::providers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)openai_event_type(text);
  for (auto state : {OpenAiHandshakeState::AwaitingCreated, OpenAiHandshakeState::AwaitingUpdated, OpenAiHandshakeState::Updated}) {
    (void)openai_handshake_step(state, text);
  }
  (void)parse_openai_event(text);
  return 0;
}
