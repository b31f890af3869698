// A binary message of the Doubao service: the event number, the caption events and the failure
// text (with a credential to redact) are read from it.
#include "zorvel/providers/doubao_messages.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::providers;
  const ByteView message(data, size);
  (void)doubao_event(message);
  (void)read_doubao_text_event(message);
  (void)read_doubao_failure(message, "sk-fuzz-credential");
  return 0;
}
