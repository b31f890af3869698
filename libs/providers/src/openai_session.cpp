/*
 * Opens an OpenAI translation session and hands the ready socket over to the shared session code.
 * openai_connection settles URL, headers and credential without any network use;
 * run_openai_session then connects, walks the handshake and fills the hooks through which the
 * shared code builds and parses messages. One start bound covers the connection and each handshake
 * step.
 */
#include "zorvel/providers/openai_session.hpp"

#include "service_errors.hpp"

namespace zorvel::providers {

namespace asio = boost::asio;

// The target is checked first, for both ways of connecting. A hosted relay then wins outright:
// endpoint_override, the refused models and api_key are not looked at.
std::expected<OpenAiConnection, EngineError> openai_connection(const OpenAiSessionConfig& config,
                                                               std::string_view target) {
  if (!is_openai_target(target)) {
    return std::unexpected(EngineError::protocol("unsupported openai target " + std::string(target)));
  }
  if (config.hosted_relay) {
    return OpenAiConnection{config.hosted_relay->url, hosted_relay_headers(*config.hosted_relay),
                            config.hosted_relay->access_token};
  }
  std::string url = config.endpoint_override.value_or(std::string(kOpenAiDefaultEndpoint));
  // A plain substring search over the whole URL, so a refused model name is found in the path as
  // well as in the query.
  for (std::string_view model : kOpenAiRefusedModels) {
    if (url.find(model) != std::string::npos) return std::unexpected(EngineError::protocol("not the translation model"));
  }
  if (!config.api_key) return std::unexpected(EngineError::missing_key(ProviderKind::OpenAiTranslate));
  // The credential is the bare key, without "Bearer ", so that clean_service_error gets the secret
  // itself to work with.
  return OpenAiConnection{std::move(url), {{"Authorization", "Bearer " + *config.api_key}}, *config.api_key};
}

namespace {

// The parameters are taken by value because the coroutine frame must own them across its
// suspensions.
asio::awaitable<ProviderSession::StartResult> run_openai_session(std::shared_ptr<const OpenAiSessionConfig> config,
                                                                 std::shared_ptr<SessionAudioSlot> slot,
                                                                 SessionLanguages languages, EventSender events,
                                                                 RuntimeSettings runtime) {
  // Computed once: time spent on connecting is no longer available to the handshake.
  const StartBound bound = make_start_bound(runtime);

  // 1 to 3. Target, endpoint, key.
  auto connection = openai_connection(*config, languages.target);
  if (!connection) co_return std::unexpected(connection.error());
  const std::string credential = connection->credential;

  // 4. Connection.
  auto socket = co_await connect_provider_socket(std::move(connection->url), std::move(connection->headers), bound);
  if (!socket) co_return std::unexpected(clean_service_error(socket.error(), credential));

  // 5 and 6. session.created -> session.update -> session.updated.
  const std::string update = openai_text(openai_session_update(languages.target));
  OpenAiHandshakeState state = OpenAiHandshakeState::AwaitingCreated;
  // Events that do not move the state are read and skipped. The loop ends on Updated, on an
  // "error" event or on a failed read, which includes the deadline passing.
  while (state != OpenAiHandshakeState::Updated) {
    auto text = co_await read_handshake_text(*socket, bound);
    if (!text) co_return std::unexpected(clean_service_error(text.error(), credential));
    const OpenAiHandshakeState before = state;
    if (auto error = openai_handshake_step(state, *text)) {
      co_return std::unexpected(clean_service_error(EngineError::protocol(std::move(*error)), credential));
    }
    // Comparing with the state before the step sends the update exactly once. A second
    // "session.created" finds AwaitingUpdated and triggers nothing.
    if (before == OpenAiHandshakeState::AwaitingCreated && state == OpenAiHandshakeState::AwaitingUpdated) {
      if (auto sent = co_await send_handshake_text(*socket, update, bound); !sent) {
        co_return std::unexpected(clean_service_error(sent.error(), credential));
      }
    }
  }

  // 7. Hand-over.
  ProviderHooks hooks;
  hooks.closing_message = openai_text(openai_session_close());
  hooks.audio_message = [](std::span<const std::uint8_t> pcm) { return encode_openai_audio(pcm); };
  hooks.parse = [](std::string_view text) { return parse_openai_event(text); };
  hooks.credential = credential;
  co_await hand_over_session(*socket, std::move(events), *slot, std::move(hooks), runtime);
  co_return ProviderSession::StartResult{};
}

}  // namespace

OpenAiSession::OpenAiSession(OpenAiSessionConfig config, RuntimeSettings runtime)
    : SlotSession(std::move(config), runtime, kOpenAiSampleRate, run_openai_session) {}

// A missing API key is not reported here; it shows up as missing_key when openai_connection runs.
std::unique_ptr<ProviderSession> make_openai_session(const ProviderKeys& keys, const SessionOptions& options,
                                                     const RuntimeSettings& runtime) {
  return std::make_unique<OpenAiSession>(
      OpenAiSessionConfig{keys.openai_api_key, options.endpoint_override, options.hosted_relay}, runtime);
}

}  // namespace zorvel::providers
