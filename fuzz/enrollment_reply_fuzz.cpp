// A reply of a voice enrollment service as the client classifies it: the first input byte picks
// the outcome, the status and whether the request changed state; the rest is the body. An
// accepted reply's objects are then read as Doubao speakers and Qwen voices, as the voice
// features read them.
#include "zorvel/providers/voice_checks.hpp"
#include "zorvel/providers/voice_enrollment.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace zorvel::providers;

void read_objects(const nlohmann::json& value, int depth) {
  if (depth > 3) return;
  if (value.is_object()) {
    (void)parse_doubao_speaker_info(value, DoubaoVoiceSlot{}, false);
    (void)qwen_voice_from_reply(value, QwenVoiceScope{}, true);
    for (const auto& [key, member] : value.items()) read_objects(member, depth + 1);
  } else if (value.is_array()) {
    (void)find_speaker_status_entry(value);
    for (const auto& element : value) read_objects(element, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<unsigned, 8> kStatuses = {200, 201, 204, 302, 400, 404, 429, 500};
  EnrollmentExchange exchange;
  exchange.outcome = (data[0] & 0x40) != 0 ? EnrollmentExchange::Outcome::Oversized : EnrollmentExchange::Outcome::Answered;
  exchange.request_started = true;
  exchange.status = kStatuses[data[0] & 7];
  exchange.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool state_changing = (data[0] & 8) != 0;
  const auto reply = classify_enrollment_exchange(exchange, state_changing, "sk-fuzz-enrollment-key");
  if (reply) read_objects(*reply, 0);
  nlohmann::json code = exchange.body;
  (void)sanitize_enrollment_code(&code, "sk-fuzz-enrollment-key");
  return 0;
}
