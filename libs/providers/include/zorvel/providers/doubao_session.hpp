#pragma once
// The Doubao simultaneous-interpretation session: one direction over one WebSocket carrying
// the binary messages of doubao_messages.hpp, 16,000 Hz PCM in and out.
//
// start(): language and voice checks, endpoint and headers, connect, send the start request,
// wait (without a time limit of its own beyond the start bound) for SessionStarted (150), then
// hand the socket to three tasks on the caller's executor:
//   writer  audio chunks -> 2,560-byte pieces (80 ms), one audio request each, queued on the
//           outgoing channel (8 messages, it waits for room); one silent piece per idle 80 ms
//           after an idle period; after finish() the finish request (10 66) at the next idle
//           tick. It also ends when the outgoing channel closes or when the audio channel has
//           no sender left (the session was dropped or started again: it then queues the finish
//           request first, so the service ends the session and the reader with it).
//   sender  writes the queued messages as binary frames in order; ends when the channel is
//           closed and empty or a write fails (no event).
//   reader  352 -> Audio (16,000 Hz; an odd byte is carried to the next payload), 651/652/654/
//           655 -> Transcript, 152 -> Closed, 153 -> Error, a read error -> Error "doubao read
//           failed"; a Close frame or the end of the stream ends it without an event.

#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/providers/doubao_messages.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::providers {

inline constexpr std::uint32_t kDoubaoRate = 16000;
inline constexpr std::size_t kDoubaoPieceBytes = 2560;  // 80 ms
inline constexpr std::chrono::milliseconds kDoubaoPiecePeriod{80};
inline constexpr std::size_t kDoubaoOutgoingCapacity = 8;
inline constexpr std::string_view kDoubaoDefaultEndpoint = "wss://openspeech.bytedance.com/api/v4/ast/v2/translate";
inline constexpr std::string_view kDoubaoDialoguePath = "/api/v3/realtime/dialogue";

struct DoubaoSessionConfig {
  std::optional<std::string> api_key{};
  std::optional<std::string> endpoint_override{};  // personal-key access only
  std::optional<HostedRelay> hosted_relay{};
  std::optional<std::string> fixed_voice{};  // empty: no voice choice
  std::optional<DoubaoClonedVoice> cloned_voice{};
};

// The voice fields of the start request for `target` (absent: the service chooses). Protocol
// errors: the clone's check text, "personal cloned voice cannot be used with the Zorvel
// managed service", "unsupported doubao voice", "doubao fixed voices require a zh or en target".
std::expected<std::optional<DoubaoVoiceChoice>, EngineError> doubao_voice_choice(const DoubaoSessionConfig& config,
                                                                                std::string_view target);

// The override as given, else the default endpoint; an override naming the dialogue endpoint
// is refused (Protocol "dialogue endpoint is not the translation product").
std::expected<std::string, EngineError> doubao_endpoint_url(const DoubaoSessionConfig& config);

struct DoubaoConnection {
  std::string url;
  HeaderList headers;
  std::string credential;  // cut out of the service's error texts
};

// Relay URL and headers in managed access; else MissingKey (DoubaoAst) without a key, the
// endpoint, X-Api-Key and X-Api-Resource-Id.
std::expected<DoubaoConnection, EngineError> doubao_connection(const DoubaoSessionConfig& config);

// A fresh version-4 UUID from the system's random source, lower-case, 36 characters.
std::string new_doubao_session_id();

// ---- The session's tasks (run on one executor) -----------------------------------------------

using DoubaoOutgoing = base::Sender<SharedBytes>;

boost::asio::awaitable<void> run_doubao_writer(base::Receiver<AudioChunk> audio, DoubaoOutgoing outgoing,
                                               CloseFlag close_flag, const base::Clock* clock);
boost::asio::awaitable<void> run_doubao_sender(SocketPtr socket, base::Receiver<SharedBytes> outgoing);
boost::asio::awaitable<void> run_doubao_reader(SocketPtr socket, EventSender events, std::string credential);

// Puts a carried byte in front of `payload` and carries the last byte of an odd-length result:
// the returned bytes always hold whole 16-bit samples.
Bytes join_odd_byte(std::optional<std::uint8_t>& carry, ByteView payload);

// push_audio() takes kDoubaoRate.
class DoubaoSession final : public SlotSession<DoubaoSessionConfig> {
 public:
  DoubaoSession(DoubaoSessionConfig config, RuntimeSettings runtime);
};

}  // namespace zorvel::providers
