/*
 * Starts a Gemini live translation session: it works out the address and secrets, connects, sends
 * the setup and reads until the service acknowledges it. The socket then goes to hand_over_session
 * with hooks that encode audio and parse replies. During the start, errors from connecting onwards
 * pass through clean_service_error with the secrets, as the default URL contains the key.
 */
#include "zorvel/providers/gemini_session.hpp"

#include "service_errors.hpp"

namespace zorvel::providers {

namespace asio = boost::asio;

std::expected<GeminiConnection, EngineError> gemini_connection(const GeminiSessionConfig& config,
                                                               std::string_view target) {
  // Comes before the choice of connection, so an unsupported target is refused for the hosted
  // relay as well.
  if (!is_gemini_target(target)) {
    return std::unexpected(EngineError::protocol("unsupported gemini target " + std::string(target)));
  }
  if (config.hosted_relay) {
    return GeminiConnection{config.hosted_relay->url, hosted_relay_headers(*config.hosted_relay),
                            {config.hosted_relay->access_token}};
  }
  if (!config.api_key) return std::unexpected(EngineError::missing_key(ProviderKind::GeminiLiveTranslate));
  std::vector<std::string> secrets = {*config.api_key};
  // The default URL holds the key in encoded form, so an error text could show either spelling. A
  // key "a+b" gives the secrets "a+b" and "a%2Bb"; for "abc" both are equal and one entry is
  // enough.
  if (const std::string encoded = percent_encode_query_value(*config.api_key); encoded != *config.api_key) {
    secrets.push_back(encoded);
  }
  return GeminiConnection{gemini_endpoint_url(config.endpoint_override, *config.api_key), {}, std::move(secrets)};
}

namespace {

asio::awaitable<ProviderSession::StartResult> run_gemini_session(std::shared_ptr<const GeminiSessionConfig> config,
                                                                 std::shared_ptr<SessionAudioSlot> slot,
                                                                 SessionLanguages languages, EventSender events,
                                                                 RuntimeSettings runtime) {
  const StartBound bound = make_start_bound(runtime);

  // 1 and 2. Target, address, headers.
  auto connection = gemini_connection(*config, languages.target);
  if (!connection) co_return std::unexpected(connection.error());
  // These views point into connection->secrets, so `connection` must stay alive; moving its URL
  // and headers out below does not touch them.
  const std::vector<std::string_view> secrets(connection->secrets.begin(), connection->secrets.end());

  // 3 and 4. Request and connection. The URL is handed on and never written anywhere.
  auto socket = co_await connect_provider_socket(std::move(connection->url), std::move(connection->headers), bound);
  if (!socket) co_return std::unexpected(clean_service_error(socket.error(), secrets));

  // 5. Setup.
  if (auto sent = co_await send_handshake_text(*socket, gemini_text(build_gemini_setup(languages.target)), bound);
      !sent) {
    co_return std::unexpected(clean_service_error(sent.error(), secrets));
  }

  // 6. The acknowledgement.
  for (;;) {
    auto text = co_await read_handshake_text(*socket, bound);
    if (!text) co_return std::unexpected(clean_service_error(text.error(), secrets));
    // Skip falls through to the next read, so unrelated messages before the acknowledgement are
    // ignored.
    const GeminiSetupReply reply = gemini_setup_reply(*text);
    if (reply == GeminiSetupReply::Acknowledged) break;
    if (reply == GeminiSetupReply::Failed) {
      // The service's own reply becomes the error text.
      co_return std::unexpected(clean_service_error(EngineError::protocol(std::move(*text)), secrets));
    }
  }

  // 7. Hand-over: no closing message, so 3,200-byte pieces every 100 ms and nothing sent at
  // the end.
  ProviderHooks hooks;
  hooks.closing_message = "";
  hooks.audio_message = [](std::span<const std::uint8_t> pcm) { return build_gemini_audio_message(pcm); };
  hooks.parse_all = [](std::string_view text) { return parse_gemini_message(text); };
  // Same precedence as in gemini_connection, which has already refused a config with neither relay
  // nor key.
  hooks.credential = config->hosted_relay ? config->hosted_relay->access_token : config->api_key.value_or("");
  co_await hand_over_session(*socket, std::move(events), *slot, std::move(hooks), runtime);
  co_return ProviderSession::StartResult{};
}

}  // namespace

GeminiSession::GeminiSession(GeminiSessionConfig config, RuntimeSettings runtime)
    : SlotSession(std::move(config), runtime, kGeminiInputRate, run_gemini_session) {}

std::unique_ptr<ProviderSession> make_gemini_session(const ProviderKeys& keys, const SessionOptions& options,
                                                     const RuntimeSettings& runtime) {
  // The config is filled by position: key, endpoint override, relay. Reordering its fields would
  // require a change here.
  return std::make_unique<GeminiSession>(
      GeminiSessionConfig{keys.gemini_api_key, options.endpoint_override, options.hosted_relay}, runtime);
}

}  // namespace zorvel::providers
