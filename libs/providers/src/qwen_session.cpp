/*
 * Starts a live translation session with the Qwen service, either directly with an API key or
 * through a hosted relay. make_qwen_session fills the config, and SlotSession is given
 * run_qwen_session as the coroutine that does the start. That coroutine checks languages and
 * voice, picks the endpoint and credential, connects, completes the handshake and hands the socket
 * to the shared reader and writer. Settings are checked before connecting, so a bad one fails
 * without network traffic.
 */
#include "zorvel/providers/qwen_session.hpp"

#include "service_errors.hpp"
#include "zorvel/providers/qwen_messages.hpp"
#include "zorvel/providers/qwen_workspace.hpp"

#include <algorithm>

namespace zorvel::providers {

namespace asio = boost::asio;

// An override wins outright, so neither region nor workspace is looked at. Otherwise an empty
// workspace id counts as none, while a malformed one is an error. The workspace "team-1" puts
// "team-1." in front of the region's workspace domain; without a workspace the region's default
// host is used.
std::expected<std::string, EngineError> qwen_endpoint_url(const QwenSessionConfig& config) {
  if (config.endpoint_override) return *config.endpoint_override;
  std::optional<std::string> workspace;
  if (config.workspace_id && !config.workspace_id->empty()) {
    if (!is_qwen_workspace_label(*config.workspace_id)) {
      return std::unexpected(EngineError::protocol("invalid qwen workspace id"));
    }
    workspace = *config.workspace_id;
  }
  if (!config.region) return std::unexpected(EngineError::protocol("qwen region is not selected"));
  const bool intl = *config.region == QwenRegion::intl;
  const std::string host = workspace ? *workspace + "." + std::string(intl ? kQwenIntlWorkspaceDomain : kQwenBeijingWorkspaceDomain)
                                     : std::string(intl ? kQwenIntlDefaultHost : kQwenBeijingDefaultHost);
  return "wss://" + host + std::string(kQwenEndpointPath);
}

namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view code) {
  return std::find(table.begin(), table.end(), code) != table.end();
}

// Returns the voice name to request, or the reason the combination is refused. The relay refuses a
// pre-created clone, and a direct session refuses one combined with realtime cloning. The system
// voice list is consulted only when no clone mode is chosen.
std::expected<std::string, EngineError> choose_voice(const QwenSessionConfig& c) {
  if (c.hosted_relay) {
    if (c.cloned_voice) {
      return std::unexpected(
          EngineError::protocol("personal cloned voice cannot be used with the Zorvel managed service"));
    }
    if (c.realtime_clone) return std::string("default");
  } else {
    if (c.realtime_clone && c.cloned_voice) {
      return std::unexpected(EngineError::protocol("qwen realtime and pre-created voice modes cannot be combined"));
    }
    if (c.realtime_clone) return std::string("default");
    if (c.cloned_voice) {
      if (!c.region) return std::unexpected(EngineError::protocol("qwen region is not selected"));
      // A clone is checked against the region and workspace in use; no workspace is expressed as
      // the empty string.
      const QwenVoiceScope scope{*c.region, c.workspace_id.value_or("")};
      if (auto error = validate_qwen_clone(*c.cloned_voice, scope)) {
        return std::unexpected(EngineError::protocol(error->text()));
      }
      return c.cloned_voice->voice_id;
    }
  }
  if (!is_qwen_system_voice(c.voice)) return std::unexpected(EngineError::protocol("unsupported qwen voice"));
  return c.voice;
}

asio::awaitable<ProviderSession::StartResult> run_qwen_session(std::shared_ptr<const QwenSessionConfig> config,
                                                               std::shared_ptr<SessionAudioSlot> slot,
                                                               SessionLanguages languages, EventSender events,
                                                               RuntimeSettings runtime) {
  const QwenSessionConfig& c = *config;
  // This one bound is passed to the connect and to each handshake read and write.
  const StartBound bound = make_start_bound(runtime);

  // 1. Languages (the source is only checked).
  if (!listed(kQwenTargetLanguages, languages.target)) {
    co_return std::unexpected(EngineError::protocol("unsupported qwen speech target language"));
  }
  if (languages.source && !listed(kQwenInputLanguages, *languages.source)) {
    co_return std::unexpected(EngineError::protocol("unsupported qwen input language"));
  }

  // 2. Voice.
  auto voice = choose_voice(c);
  if (!voice) co_return std::unexpected(voice.error());
  // Cloned voices must be echoed by the server before the session counts as started. A system
  // voice is accepted on "session.updated" alone.
  const bool confirm_voice = c.realtime_clone || (c.cloned_voice && !c.hosted_relay);

  // 3. Endpoint, headers, credential.
  std::string url;
  HeaderList headers;
  std::string credential;
  // The relay brings its own address and token, so neither an API key nor a region is needed on
  // this path.
  if (c.hosted_relay) {
    url = c.hosted_relay->url;
    headers = hosted_relay_headers(*c.hosted_relay);
    credential = c.hosted_relay->access_token;
  } else {
    if (!c.api_key) co_return std::unexpected(EngineError::missing_key(ProviderKind::QwenLiveTranslate));
    auto endpoint = qwen_endpoint_url(c);
    if (!endpoint) co_return std::unexpected(endpoint.error());
    url = std::move(*endpoint);
    headers = {{"Authorization", "Bearer " + *c.api_key}};
    // The key is kept apart from the headers, which are moved into the connect call, because later
    // error texts are still cleaned with it.
    credential = *c.api_key;
  }
  // 4 and 5. Request and connection.
  auto socket = co_await connect_provider_socket(std::move(url), std::move(headers), bound);
  // Texts of the connection layer never carry the key; they are cleaned all the same.
  if (!socket) co_return std::unexpected(clean_service_error(socket.error(), credential));

  // 6. Handshake.
  QwenHandshakeState state = QwenHandshakeState::AwaitingCreated;
  // Each text advances the state, ends the start with an error, or is skipped. The update is sent
  // once, since sending it goes with leaving AwaitingCreated.
  for (;;) {
    auto text = co_await read_handshake_text(*socket, bound);
    if (!text) co_return std::unexpected(text.error());
    if (state == QwenHandshakeState::AwaitingCreated && qwen_event_type(*text) == "session.created") {
      state = QwenHandshakeState::AwaitingUpdated;
      const auto update = c.realtime_clone ? qwen_clone_session_update(languages.target)
                                           : qwen_session_update(languages.target, *voice);
      if (auto sent = co_await send_handshake_text(*socket, qwen_text(update), bound); !sent) {
        co_return std::unexpected(sent.error());
      }
      continue;
    }
    if (auto error = qwen_handshake_step(state, *text)) co_return std::unexpected(EngineError::protocol(clean_service_text(*error, credential)));
    if (state != QwenHandshakeState::Updated) continue;
    if (confirm_voice) {
      // The state has only just become Updated, so this text is the "session.updated" message
      // itself. With exceptions switched off, a parse failure gives a discarded value instead of a
      // throw.
      const auto confirmation = nlohmann::json::parse(*text, nullptr, false);
      if (confirmation.is_discarded()) co_return std::unexpected(EngineError::protocol("invalid qwen voice confirmation"));
      const auto pointer = nlohmann::json::json_pointer("/session/audio/output/voice");
      // The order matters: at() throws on a missing path and get throws on a value that is not a
      // string.
      if (!confirmation.contains(pointer) || !confirmation.at(pointer).is_string() ||
          confirmation.at(pointer).get<std::string>() != *voice) {
        co_return std::unexpected(EngineError::protocol("qwen selected voice mode was not confirmed by server"));
      }
    }
    break;
  }

  // 7. Hand-over.
  ProviderHooks hooks;
  // This text does not contain "session.close", so pacing_for picks the smaller piece and the
  // shorter period for the session.
  hooks.closing_message = qwen_text(qwen_session_finish());
  hooks.audio_message = [](std::span<const std::uint8_t> pcm) { return encode_qwen_audio(pcm); };
  hooks.parse = [](std::string_view text) { return parse_qwen_event(text); };
  hooks.credential = credential;
  // The hand-over spawns the reader and writer and returns without waiting for them, so a
  // successful start means they are launched, not finished.
  co_await hand_over_session(*socket, std::move(events), *slot, std::move(hooks), runtime);
  co_return ProviderSession::StartResult{};
}

}  // namespace

QwenSession::QwenSession(QwenSessionConfig config, RuntimeSettings runtime)
    : SlotSession(std::move(config), runtime, kQwenInputRate, run_qwen_session) {}

std::unique_ptr<ProviderSession> make_qwen_session(const ProviderKeys& keys, const SessionOptions& options,
                                                   const RuntimeSettings& runtime) {
  QwenSessionConfig config;
  config.api_key = keys.dashscope_api_key;
  if (keys.qwen_workspace_id) {
    auto normalized = normalize_qwen_workspace_id(*keys.qwen_workspace_id);
    // Text that cannot be normalised is kept as it was. qwen_endpoint_url then reports an invalid
    // workspace id, where dropping it would quietly connect to the default host.
    config.workspace_id = normalized ? std::move(*normalized) : *keys.qwen_workspace_id;
  }
  // Any other number, or none, leaves config.region as constructed; qwen_endpoint_url reports an
  // error if it holds no region.
  if (options.qwen_region == 0) config.region = QwenRegion::intl;
  if (options.qwen_region == 1) config.region = QwenRegion::beijing;
  if (options.qwen_voice) config.voice = *options.qwen_voice;
  config.endpoint_override = options.endpoint_override;
  config.cloned_voice = options.qwen_clone;
  config.realtime_clone = options.qwen_realtime_clone;
  config.hosted_relay = options.hosted_relay;
  return std::make_unique<QwenSession>(std::move(config), runtime);
}

}  // namespace zorvel::providers
