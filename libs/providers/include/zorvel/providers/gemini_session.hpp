#pragma once
// The Gemini Live translation session: 16,000 Hz PCM in, 24,000 Hz speech and transcriptions
// out, directly with a Gemini key (carried in the URL query) or through the hosted relay.

#include "zorvel/providers/gemini_messages.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::providers {

// The configuration of one Gemini session; fixed once the session is built.
struct GeminiSessionConfig {
  std::optional<std::string> api_key{};
  std::optional<std::string> endpoint_override{};  // a complete WebSocket URL, used as it is
  std::optional<HostedRelay> hosted_relay{};
};

// Where a start connects and with what. The direct URL carries the key: never log it.
struct GeminiConnection {
  std::string url;
  HeaderList headers;  // the relay's three headers; none for direct access
  // The key (also as it is written in the URL) or the relay's access token: cut out of error
  // texts.
  std::vector<std::string> secrets;
  friend bool operator==(const GeminiConnection&, const GeminiConnection&) = default;
};

// The checks of a start, in this order: the target (Protocol "unsupported gemini target
// <code>", also through the relay); with the relay, its URL and headers (no key); else the
// key must be there (MissingKey) and the URL is the override as it is or the service's URL
// with the key in its query.
std::expected<GeminiConnection, EngineError> gemini_connection(const GeminiSessionConfig& config,
                                                               std::string_view target);

// start() checks, connects, sends the setup and waits for "setupComplete" (text or binary),
// then hands the socket to the runtime (3,200-byte pieces every 100 ms, no closing message).
// Bounded by the runtime's start limit. Service errors are returned whole, with the key or
// token replaced by "<redacted>". push_audio() takes kGeminiInputRate.
class GeminiSession final : public SlotSession<GeminiSessionConfig> {
 public:
  GeminiSession(GeminiSessionConfig config, RuntimeSettings runtime);
};

}  // namespace zorvel::providers
