#pragma once
// The OpenAI realtime translation session: 24,000 Hz PCM in, 24,000 Hz speech and captions
// out, directly with an OpenAI key or through the hosted relay. The service is told only the
// target language.

#include "zorvel/providers/openai_messages.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::providers {

// The configuration of one OpenAI session; fixed once the session is built.
struct OpenAiSessionConfig {
  std::optional<std::string> api_key{};
  std::optional<std::string> endpoint_override{};  // a complete WebSocket URL
  std::optional<HostedRelay> hosted_relay{};
};

// Where a start connects and with what.
struct OpenAiConnection {
  std::string url;
  HeaderList headers;
  std::string credential;  // the key, or the relay's access token: cut out of error texts
  friend bool operator==(const OpenAiConnection&, const OpenAiConnection&) = default;
};

// The checks of a start, in this order: the target (Protocol "unsupported openai target
// <code>", also through the relay); with the relay, its URL and headers; else the URL
// (override or default) must not name a refused model (Protocol "not the translation
// model"), then the key must be there (MissingKey), sent as "Authorization: Bearer <key>".
std::expected<OpenAiConnection, EngineError> openai_connection(const OpenAiSessionConfig& config,
                                                               std::string_view target);

// start() checks, connects, sends session.update after session.created, waits for
// session.updated and hands the socket to the runtime (9,600-byte pieces every 200 ms;
// session.close when finished). Bounded by the runtime's start limit. Service errors are
// returned whole, with the key or token replaced by "<redacted>". push_audio() takes
// kOpenAiSampleRate.
class OpenAiSession final : public SlotSession<OpenAiSessionConfig> {
 public:
  OpenAiSession(OpenAiSessionConfig config, RuntimeSettings runtime);
};

}  // namespace zorvel::providers
