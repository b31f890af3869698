/*
 * Runs a live speech translation session with the Doubao service over a socket. The start checks
 * the language pair, voice and credential before it connects, then sends one binary start request
 * and waits for event 150. After that three detached coroutines carry the session: the writer cuts
 * audio into fixed-size messages, the sender takes them from a bounded channel to the socket, and
 * the reader turns service events into ProviderEvents. They stop through each other, since a
 * closed channel, a failed read or write, or a final event ends the loop that meets it.
 */
#include "zorvel/providers/doubao_session.hpp"

#include "service_errors.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/hex.hpp"
#include "zorvel/languages/provider_rules.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <random>

namespace zorvel::providers {

namespace asio = boost::asio;

namespace {

// Built on the first call and then shared by all sessions in the process, so the bytes must not be
// modified after that.
const SharedBytes& finish_request() {
  static const SharedBytes bytes = make_shared_bytes(Bytes(kDoubaoFinishRequest.begin(), kDoubaoFinishRequest.end()));
  return bytes;
}

// Exact, case-sensitive match: "zh-CN" and "EN" both give false.
bool zh_or_en(std::string_view target) { return target == "zh" || target == "en"; }

}  // namespace

// Has three outcomes: an error, a chosen voice, or success with an empty optional when no voice
// was asked for. A cloned voice wins over a fixed one, which is then not looked at.
std::expected<std::optional<DoubaoVoiceChoice>, EngineError> doubao_voice_choice(const DoubaoSessionConfig& c,
                                                                                std::string_view target) {
  if (c.cloned_voice) {
    if (c.hosted_relay) {
      return std::unexpected(
          EngineError::protocol("personal cloned voice cannot be used with the Zorvel managed service"));
    }
    // The validator returns an error or nothing, so a value here means the clone is refused.
    if (auto error = validate_doubao_clone(*c.cloned_voice)) return std::unexpected(EngineError::protocol(error->text()));
    if (!zh_or_en(target)) return std::unexpected(EngineError::protocol("doubao fixed voices require a zh or en target"));
    return DoubaoVoiceChoice{c.cloned_voice->speaker_id, std::string(kDoubaoCloneModel), true};
  }
  // An empty name counts as no voice, just like an unset one. run_doubao_session applies the same
  // test for its language check, and the two must agree.
  if (c.fixed_voice && !c.fixed_voice->empty()) {
    const auto model = doubao_fixed_voice_model(*c.fixed_voice);
    if (!model) return std::unexpected(EngineError::protocol("unsupported doubao voice"));
    if (!zh_or_en(target)) return std::unexpected(EngineError::protocol("doubao fixed voices require a zh or en target"));
    return DoubaoVoiceChoice{*c.fixed_voice, std::string(*model), false};
  }
  // The outer expected holds a value here, so callers must test the inner optional separately.
  return std::optional<DoubaoVoiceChoice>{};
}

// An override is used exactly as given, apart from the refusal when the dialogue path occurs
// anywhere in it.
std::expected<std::string, EngineError> doubao_endpoint_url(const DoubaoSessionConfig& c) {
  if (!c.endpoint_override) return std::string(kDoubaoDefaultEndpoint);
  if (c.endpoint_override->find(kDoubaoDialoguePath) != std::string::npos) {
    return std::unexpected(EngineError::protocol("dialogue endpoint is not the translation product"));
  }
  return *c.endpoint_override;
}

// The hosted relay comes first: with one set, neither the API key nor the endpoint override is
// looked at. The third member is the credential that later goes to the functions producing error
// texts.
std::expected<DoubaoConnection, EngineError> doubao_connection(const DoubaoSessionConfig& c) {
  if (c.hosted_relay) {
    return DoubaoConnection{c.hosted_relay->url, hosted_relay_headers(*c.hosted_relay), c.hosted_relay->access_token};
  }
  if (!c.api_key) return std::unexpected(EngineError::missing_key(ProviderKind::DoubaoAst));
  auto url = doubao_endpoint_url(c);
  if (!url) return std::unexpected(url.error());
  return DoubaoConnection{std::move(*url),
                          {{"X-Api-Key", *c.api_key}, {"X-Api-Resource-Id", std::string(kDoubaoResourceId)}},
                          *c.api_key};
}

// If OpenSSL cannot deliver random bytes, all 16 are drawn again from random_device, keeping the
// low 8 bits of each draw.
std::string new_doubao_session_id() {
  std::array<std::uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::random_device device;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(device());
  }
  return base::uuid_v4_text(b);
}

// ---- Tasks -----------------------------------------------------------------------------------

asio::awaitable<void> run_doubao_writer(base::Receiver<AudioChunk> audio, DoubaoOutgoing outgoing, CloseFlag close_flag,
                                        const base::Clock* clock) {
  // Holds PCM that does not yet fill a piece, until later chunks complete it.
  Bytes pending;
  // True when a chunk has arrived since the last timeout; it decides whether a timeout sends
  // silence.
  bool audio_seen = false;
  for (;;) {
    // The deadline is set anew on each pass, so it runs from the latest chunk or timeout and not
    // on a fixed grid.
    auto next = co_await audio.receive_until(*clock, clock->now() + kDoubaoPiecePeriod);
    if (next) {
      audio_seen = true;
      if (next->pcm) pending.insert(pending.end(), next->pcm->begin(), next->pcm->end());
      // The offset moves through the buffer and the erase happens once after the loop, so the rest
      // is not shifted for each piece. With two and a half pieces pending, two messages go out and
      // half a piece stays.
      std::size_t offset = 0;
      bool open = true;
      while (open && pending.size() - offset >= kDoubaoPieceBytes) {
        auto message = make_shared_bytes(encode_doubao_audio(ByteView(pending.data() + offset, kDoubaoPieceBytes)));
        offset += kDoubaoPieceBytes;
        open = co_await outgoing.send(std::move(message)) != base::SendStatus::Closed;
      }
      if (!open) co_return;
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
      continue;
    }
    // Tested only when no chunk came, so audio that is already queued is taken before the finish
    // request goes out.
    if (next.error() == base::ReceiveError::Closed || close_flag->load()) {
      // After finish(), or when no sender is left (the session was dropped or started again):
      // ending the service's session lets the reader end too.
      SharedBytes finish = finish_request();
      co_await outgoing.send(std::move(finish));
      co_return;
    }
    // The first timeout after audio sends nothing, so a slightly late chunk does not get silence
    // put before it. With period P and the last chunk at t, t+P is skipped and silence goes out at
    // t+2P, t+3P and so on.
    if (audio_seen) {
      audio_seen = false;
      continue;
    }
    static const Bytes silence(kDoubaoPieceBytes, 0);
    SharedBytes message = make_shared_bytes(encode_doubao_audio(silence));
    if (co_await outgoing.send(std::move(message)) == base::SendStatus::Closed) co_return;
  }
}

// After the hand-over this is the one coroutine here that writes to the socket, so writes do not
// overlap and messages leave in the order they are taken from the channel.
asio::awaitable<void> run_doubao_sender(SocketPtr socket, base::Receiver<SharedBytes> outgoing) {
  // An exception ends the loop just as quietly as a closed channel or a failed write.
  try {
    for (;;) {
      auto message = co_await outgoing.receive();
      if (!message) co_return;
      // `message` lives in this frame until the write completes, which keeps the buffer alive
      // during the suspension.
      if (!co_await socket->write_binary(**message)) co_return;
    }
  } catch (...) {
  }
}

// Keeps 16-bit samples whole across messages by returning an even number of bytes. A 5-byte
// payload with no carry gives 4 bytes and carries 1; a following 3-byte payload then gives 4 and
// carries none. An empty payload leaves a waiting byte in the carry.
Bytes join_odd_byte(std::optional<std::uint8_t>& carry, ByteView payload) {
  Bytes out;
  out.reserve(payload.size() + 1);
  if (carry) out.push_back(*carry);
  // Cleared before the parity test, or a byte already placed in `out` would be repeated in front
  // of the next payload.
  carry.reset();
  out.insert(out.end(), payload.begin(), payload.end());
  if (out.size() % 2 == 1) {
    carry = out.back();
    out.pop_back();
  }
  return out;
}

namespace {

asio::awaitable<void> read_doubao_events(SocketPtr socket, EventSender events, std::string credential) {
  // Lives outside the loop because a sample may be split between two audio events.
  std::optional<std::uint8_t> carry;
  std::uint64_t odd_chunks = 0;
  for (;;) {
    auto message = co_await read_session_message(*socket, events, "doubao read failed");
    if (!message) co_return;
    if (!message->binary) continue;
    // A view into `message`, valid for this pass only; whatever goes into `out` has to own its
    // data.
    const ByteView bytes = as_bytes(message->data);
    const auto event = doubao_event(bytes);
    if (!event) continue;
    // Events are built into `out` and sent below: no temporaries inside co_await expressions.
    std::optional<ProviderEvent> out;
    bool last = false;
    switch (*event) {
      case 352: {
        // A missing field 3 is treated as an empty payload and does not end the session.
        const ByteView payload = find_len_field(bytes, 3).value_or(ByteView{});
        if (payload.size() % 2 == 1) ++odd_chunks;
        Bytes pcm = join_odd_byte(carry, payload);
        // No event is sent when the payload held a single byte that went into the carry.
        if (!pcm.empty()) out = ProviderAudio{make_shared_bytes(std::move(pcm)), kDoubaoRate, 1};
        break;
      }
      case 152:
        // The variable's presence is enough; its value is not read.
        if (std::getenv("ZORVEL_AUDIO_DIAGNOSTICS") != nullptr) {
          base::diag_err("ZORVEL_DOUBAO_TTS odd_chunks={} trailing_byte={}", odd_chunks, carry.has_value());
        }
        out = ProviderClosed{};
        last = true;
        break;
      case 153:
        out = ProviderError{read_doubao_failure(bytes, credential)};
        last = true;
        break;
      case 651:
      case 652:
      case 654:
      case 655:
        if (auto caption = read_doubao_text_event(bytes)) {
          out = ProviderTranscript{std::move(caption->text), caption->translated, caption->stage};
        }
        break;
      default:
        break;
    }
    // Sent before `last` is tested, so the closing or error event goes out ahead of the reader's
    // end.
    if (out) co_await events.send(std::move(*out));
    if (last) co_return;
  }
}

}  // namespace

// Takes its arguments by value because it runs detached and outlives the start coroutine's locals.
asio::awaitable<void> run_doubao_reader(SocketPtr socket, EventSender events, std::string credential) {
  try {
    co_await read_doubao_events(std::move(socket), std::move(events), std::move(credential));
  } catch (...) {
  }
}

// ---- The session -----------------------------------------------------------------------------

namespace {

// Reports success only after event 150 has arrived. A failure before the hand-over returns with no
// coroutine spawned and no audio writer installed in the slot.
asio::awaitable<ProviderSession::StartResult> run_doubao_session(std::shared_ptr<const DoubaoSessionConfig> config,
                                                                 std::shared_ptr<SessionAudioSlot> slot,
                                                                 SessionLanguages languages, EventSender events,
                                                                 RuntimeSettings runtime) {
  // The shared_ptr parameter stays in the coroutine frame, so this reference holds across
  // suspensions.
  const DoubaoSessionConfig& c = *config;
  const StartBound bound = make_start_bound(runtime);

  // 1. Languages.
  const std::string source = languages.source.value_or("zh");
  const std::string& target = languages.target;
  // A cloned voice does not set this flag; doubao_voice_choice checks its target language itself.
  const bool fixed_voice = c.fixed_voice && !c.fixed_voice->empty();
  if (!zorvel::languages::provider_accepts_pair(zorvel::languages::ProviderKind::Doubao, fixed_voice, source, target)) {
    co_return std::unexpected(EngineError::protocol("unsupported doubao speech language/voice combination"));
  }

  // 2 and 3. Session id, voice and start request.
  const std::string session_id = new_doubao_session_id();
  auto voice = doubao_voice_choice(c, target);
  if (!voice) co_return std::unexpected(voice.error());
  const Bytes start_request = encode_doubao_start(session_id, source, target, *voice);

  // 4. Endpoint, headers, credential.
  auto connection = doubao_connection(c);
  if (!connection) co_return std::unexpected(connection.error());
  const std::string credential = connection->credential;

  // 5 and 6. Request and connection.
  auto socket = co_await connect_provider_socket(std::move(connection->url), std::move(connection->headers), bound);
  if (!socket) co_return std::unexpected(clean_service_error(socket.error(), credential));

  // 7. Start request.
  if (auto sent = co_await (*socket)->write_binary(start_request); !sent) {
    co_return std::unexpected(clean_service_error(EngineError::network(sent.error()), credential));
  }

  // 8. Wait for SessionStarted.
  for (;;) {
    std::string closed_text = "closed before SessionStarted";
    auto message = co_await read_handshake_message(*socket, bound, std::move(closed_text));
    if (!message) co_return std::unexpected(clean_service_error(message.error(), credential));
    const ByteView bytes = as_bytes(message->data);
    // A message with no event number yields an empty optional, which equals neither 150 nor 153,
    // so the loop reads on.
    const auto event = doubao_event(bytes);
    if (event == 150u) break;
    if (event == 153u) co_return std::unexpected(EngineError::protocol(read_doubao_failure(bytes, credential)));
  }

  // 9. Hand-over.
  auto executor = co_await asio::this_coro::executor;
  // Audio runs from the slot through the audio channel to the writer, then through this channel to
  // the sender and the socket.
  auto [outgoing_tx, outgoing_rx] = base::channel<SharedBytes>(kDoubaoOutgoingCapacity);
  auto [audio_tx, audio_rx] = base::channel<AudioChunk>(kAudioChannelCapacity);
  // The writer gets the sole outgoing sender, so its end closes that channel and lets
  // run_doubao_sender end too.
  asio::co_spawn(executor,
                 run_doubao_writer(std::move(audio_rx), std::move(outgoing_tx), slot->close_flag(), runtime.clock),
                 asio::detached);
  install_audio_writer(*slot, std::move(audio_tx));
  asio::co_spawn(executor, run_doubao_sender(*socket, std::move(outgoing_rx)), asio::detached);
  asio::co_spawn(executor, run_doubao_reader(*socket, std::move(events), credential), asio::detached);
  co_return ProviderSession::StartResult{};
}

}  // namespace

// A finish() that comes while the start runs is kept: the writer sends the finish request at
// its first tick.
DoubaoSession::DoubaoSession(DoubaoSessionConfig config, RuntimeSettings runtime)
    : SlotSession(std::move(config), runtime, kDoubaoRate, run_doubao_session) {}

// Checks nothing itself: a missing key or an unsupported voice appears as an error of the start.
std::unique_ptr<ProviderSession> make_doubao_session(const ProviderKeys& keys, const SessionOptions& options,
                                                     const RuntimeSettings& runtime) {
  DoubaoSessionConfig config;
  config.api_key = keys.doubao_api_key;
  config.endpoint_override = options.endpoint_override;
  config.hosted_relay = options.hosted_relay;
  config.fixed_voice = options.doubao_voice;
  config.cloned_voice = options.doubao_clone;
  return std::make_unique<DoubaoSession>(std::move(config), runtime);
}

}  // namespace zorvel::providers
