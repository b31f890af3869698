#pragma once
// The machinery every provider session runs on.
//
// Pieces, in the order a provider's start() uses them:
//
//   0. SlotSession           the session handle every provider derives from: its fixed
//                            configuration, the runtime settings and the slot below, with
//                            push_audio, finish and start; the provider brings its start task.
//   1. SessionAudioSlot      shared by the session handle and its start: the close-requested
//                            flag and the sender of the audio channel. push_audio() of every
//                            provider is push_session_audio() after its rate check; finish()
//                            is request_close(). start() calls rearm() before it returns its
//                            operation (so a finish() during the start is kept).
//   2. StartBound            the deadline of the whole start (20 s by default, on the
//                            session's clock); every step below honours it.
//   3. connect_provider_socket
//                            URL + headers -> an open WebSocket (ProviderSocket): header
//                            checks, no credentials over plain ws:// to a remote host, the
//                            system proxy (HTTP CONNECT tunnel, proxy.hpp), TLS with peer and
//                            host-name verification and SNI, the WebSocket upgrade.
//   4. send_handshake_text / read_handshake_text
//                            the provider's own set-up exchange.
//   5. start_session_io      (JSON providers) spawns the paced writer and the reader on the
//                            caller's executor with the provider's ProviderHooks and returns
//                            the audio sender; then install_audio_writer() puts it into the
//                            slot. hand_over_session() does both.
//
// A provider with its own framing (binary messages, its own writer) uses 1 to 4 and
// ProviderSocket directly, and keeps the same rules: its writer ends when the audio channel
// has no sender left (the session was dropped or started again) or when its reader ended, and
// service error texts pass through base::redact_secrets() with the session's own credential.

#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/engine_error.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvel::providers {

// ---- Audio slot -----------------------------------------------------------------------------

// Capacity of the audio channel between push_audio and the writer.
inline constexpr std::size_t kAudioChannelCapacity = 128;

// The largest WebSocket message read from a provider. Real messages (a caption, a second or so
// of speech as base64) stay far below it; a longer one fails the read ("message too big")
// instead of filling memory and the reader's time.
inline constexpr std::size_t kProviderMessageLimit = 4 * 1024 * 1024;

using AudioSender = base::Sender<AudioChunk>;
using CloseFlag = std::shared_ptr<std::atomic<bool>>;

class SessionAudioSlot {
 public:
  SessionAudioSlot() : close_requested_(std::make_shared<std::atomic<bool>>(false)) {}

  // The shared cell the writer watches.
  const CloseFlag& close_flag() const noexcept { return close_requested_; }
  bool close_requested() const noexcept { return close_requested_->load(); }
  // finish(): one atomic store; idempotent.
  void request_close() noexcept { close_requested_->store(true); }
  // Called by start() when it begins: a new start clears an earlier finish.
  void rearm() noexcept { close_requested_->store(false); }

 private:
  friend std::expected<void, EngineError> push_session_audio(SessionAudioSlot&, AudioChunk);
  friend void install_audio_writer(SessionAudioSlot&, AudioSender);

  CloseFlag close_requested_;
  std::mutex pcm_lock_;
  AudioSender sender_;
};

// In this order: close requested -> Protocol "provider session already closed"; no writer ->
// Protocol "provider audio writer not started"; channel closed -> Network "provider audio
// writer closed"; 128 chunks waiting -> Network "provider audio input backlog exceeded". A
// chunk that is not sent is dropped. Never waits.
std::expected<void, EngineError> push_session_audio(SessionAudioSlot& slot, AudioChunk chunk);

// Puts the new sender in (the previous one is dropped, which ends the previous writer). The
// close-requested flag is left as it is.
void install_audio_writer(SessionAudioSlot& slot, AudioSender sender);

// ---- The session handle ---------------------------------------------------------------------

// The session handle of every provider. It owns the configuration (fixed once built, shared
// with each start), the runtime settings and the audio slot:
//   start       rearms the slot now, not when the operation first runs (a finish() that comes
//               while it runs is kept), then returns the provider's start task on them;
//   push_audio  SampleRateMismatch for another rate than `input_rate`, else push_session_audio;
//   finish      request_close.
// A provider derives from it and hands its start task and input rate to the constructor.
template <class Config>
class SlotSession : public ProviderSession {
 public:
  using StartTask = boost::asio::awaitable<StartResult> (*)(std::shared_ptr<const Config> config,
                                                            std::shared_ptr<SessionAudioSlot> slot,
                                                            SessionLanguages languages, EventSender events,
                                                            RuntimeSettings runtime);

  boost::asio::awaitable<StartResult> start(SessionLanguages languages, EventSender events) final {
    slot_->rearm();
    return start_task_(config_, slot_, std::move(languages), std::move(events), runtime_);
  }

  std::expected<void, EngineError> push_audio(AudioChunk chunk) final {
    if (chunk.sample_rate != input_rate_) {
      return std::unexpected(EngineError::sample_rate_mismatch(chunk.sample_rate, input_rate_));
    }
    return push_session_audio(*slot_, std::move(chunk));
  }

  void finish() final { slot_->request_close(); }

  std::uint32_t input_rate() const noexcept final { return input_rate_; }

  const Config& config() const noexcept { return *config_; }

 protected:
  SlotSession(Config config, RuntimeSettings runtime, std::uint32_t input_rate, StartTask start_task)
      : config_(std::make_shared<const Config>(std::move(config))),
        runtime_(runtime),
        slot_(std::make_shared<SessionAudioSlot>()),
        input_rate_(input_rate),
        start_task_(start_task) {}

 private:
  std::shared_ptr<const Config> config_;
  RuntimeSettings runtime_;
  std::shared_ptr<SessionAudioSlot> slot_;
  std::uint32_t input_rate_;
  StartTask start_task_;
};

// ---- The WebSocket ---------------------------------------------------------------------------

struct SocketMessage {
  bool binary = false;
  std::string data;
};

struct SocketReadError {
  // Silent: the service sent nothing within the idle limit (the connection is closed).
  enum class Kind : std::uint8_t { CloseFrame, EndOfStream, Failed, Silent };
  Kind kind;
  std::string text;  // the library's text for Failed and Silent
};

// An open client WebSocket, plain or TLS. One read and one write may be outstanding at a
// time (the reader and the writer task); both run on one single-threaded executor.
class ProviderSocket {
 public:
  virtual ~ProviderSocket() = default;
  // The next data message; ping and pong are answered and skipped.
  virtual boost::asio::awaitable<std::expected<SocketMessage, SocketReadError>> read() = 0;
  // One text or binary message. The error is the library's text.
  virtual boost::asio::awaitable<std::expected<void, std::string>> write_text(std::string_view text) = 0;
  virtual boost::asio::awaitable<std::expected<void, std::string>> write_binary(
      std::span<const std::uint8_t> bytes) = 0;
  // Closes the TCP connection at once (pending operations fail).
  virtual void close_now() noexcept = 0;
};

using SocketPtr = std::shared_ptr<ProviderSocket>;

// A reader's next data message. Nothing when the reader is to end: after a close frame or the
// end of the stream, and after a read error, which is first sent as Error `failure_text`.
boost::asio::awaitable<std::optional<SocketMessage>> read_session_message(ProviderSocket& socket,
                                                                          EventSender& events,
                                                                          std::string_view failure_text);

// The deadline of one start.
struct StartBound {
  const base::Clock* clock = &base::real_clock();
  base::Clock::time_point deadline;
  // The connection's idle limit once it is open (RuntimeSettings::idle_limit; real time).
  std::chrono::steady_clock::duration idle_limit = RuntimeSettings{}.idle_limit;
};

StartBound make_start_bound(const RuntimeSettings& settings);

// Texts of a start that runs out of time: while the proxy tunnel is being opened, and after.
inline constexpr std::string_view kProxyTimeoutText = "WebSocket proxy connection timed out";
inline constexpr std::string_view kStartTimeoutText = "provider session start timed out";

// Opens the WebSocket for `url` with `headers` added to the upgrade request (a header replaces
// one of the same name). Errors:
//   Protocol: the URL is not a ws/wss URL, a header name is not an HTTP token, a header value
//     holds a control byte other than TAB, credentials (Authorization, X-Api-Key or a key in
//     the query) would travel over ws:// to a host that is not loopback;
//   Network: "could not resolve to any address", the proxy's texts (proxy.hpp), the TCP, TLS
//     or upgrade failure's text, kProxyTimeoutText / kStartTimeoutText.
// "localhost" and loopback addresses are reached directly; other hosts through the system
// proxy when one is set. TLS verifies the peer against the default trust store (honouring
// SSL_CERT_FILE and SSL_CERT_DIR) and the host name, and sends SNI. Nothing is logged.
boost::asio::awaitable<std::expected<SocketPtr, EngineError>> connect_provider_socket(
    std::string url, HeaderList headers, StartBound bound);

// The next data message as text (binary read as UTF-8, invalid sequences replaced by
// U+FFFD). Network errors: "closed before handshake", "socket closed", the read error's text,
// kStartTimeoutText.
boost::asio::awaitable<std::expected<std::string, EngineError>> read_handshake_text(SocketPtr socket,
                                                                                    StartBound bound);

// The next data message as it came, text or binary, for a provider with binary messages.
// Network errors: `closed_text` for a close frame or the end of the stream, the read error's
// text, kStartTimeoutText.
boost::asio::awaitable<std::expected<SocketMessage, EngineError>> read_handshake_message(SocketPtr socket,
                                                                                        StartBound bound,
                                                                                        std::string closed_text);

// Sends one text message during the handshake. Network errors: the write error's text,
// kStartTimeoutText.
boost::asio::awaitable<std::expected<void, EngineError>> send_handshake_text(SocketPtr socket, std::string text,
                                                                             StartBound bound);

// ---- The JSON providers' writer and reader --------------------------------------------------

struct ParsedIgnore {
  friend bool operator==(const ParsedIgnore&, const ParsedIgnore&) = default;
};
struct ParsedSpeechAudio {
  std::vector<std::uint8_t> pcm;
  friend bool operator==(const ParsedSpeechAudio&, const ParsedSpeechAudio&) = default;
};
struct ParsedTranscript {
  std::string text;
  bool translated = false;
  TranscriptStage stage = TranscriptStage::Delta;
  friend bool operator==(const ParsedTranscript&, const ParsedTranscript&) = default;
};
struct ParsedNotice {
  std::string text;
  friend bool operator==(const ParsedNotice&, const ParsedNotice&) = default;
};
struct ParsedClosed {
  friend bool operator==(const ParsedClosed&, const ParsedClosed&) = default;
};
struct ParsedError {
  std::string text;
  friend bool operator==(const ParsedError&, const ParsedError&) = default;
};

// What a provider's parser makes of one server message: nothing, Audio (24,000 Hz, one
// channel), Transcript, Notice, Closed (the reader ends), Error (the reader ends).
using ParsedServerMessage =
    std::variant<ParsedIgnore, ParsedSpeechAudio, ParsedTranscript, ParsedNotice, ParsedClosed, ParsedError>;

// What a JSON provider hands to start_session_io.
struct ProviderHooks {
  // Sent once as a text message when the session closes; empty: nothing is sent.
  std::string closing_message;
  // One PCM piece -> the text of one audio message.
  std::function<std::string(std::span<const std::uint8_t>)> audio_message;
  // One server text -> what it means.
  std::function<ParsedServerMessage(std::string_view)> parse;
  // The provider's own key or relay token: a known secret of base::redact_secrets, cut out
  // of service error texts wherever it appears. Empty: nothing is cut.
  std::string credential;
  // In place of `parse`, for a service whose one message can carry several things (a
  // transcription and speech): one server text -> its items, sent in order; the reader ends
  // after a Closed or Error item. Used when set.
  std::function<std::vector<ParsedServerMessage>(std::string_view)> parse_all{};
};

struct Pacing {
  std::size_t piece_bytes;
  std::chrono::milliseconds period;
  friend bool operator==(const Pacing&, const Pacing&) = default;
};

// True when `text` contains "session.close".
bool uses_session_close(std::string_view text) noexcept;

// 9,600 bytes per 200 ms when the closing message uses "session.close" (24,000 Hz), else
// 3,200 bytes per 100 ms.
Pacing pacing_for(std::string_view closing_message) noexcept;

// Makes the audio channel (128 chunks) and spawns on `executor`:
//   the writer: every chunk is cut into pieces of the pacing's size and each complete piece is
//     sent at once as one audio message; at every period without audio after an idle period
//     (and every period before the first chunk) one silent piece is sent; when the close flag
//     is seen at a period's end it sends the closing message and ends (pending bytes are not
//     sent). It also ends when the audio channel has no sender left (the session was dropped
//     or started again; it then sends the closing message first), when its reader has ended,
//     or when an audio piece cannot be sent. No close frame is sent.
//   the reader: every data message goes through hooks.parse and becomes an event; a read
//     error gives Error "socket read failed"; a close frame or the end of the stream ends it
//     without an event; after Closed or Error it ends. Error texts from the service are
//     cleaned (base::redact_secrets with hooks.credential as a known secret). It waits for room in the event
//     channel and goes on reading when the receiver is gone.
// The tasks hold the socket; nothing keeps their handles. Returns the audio sender.
AudioSender start_session_io(boost::asio::any_io_executor executor, SocketPtr socket, EventSender events,
                             CloseFlag close_flag, ProviderHooks hooks, const RuntimeSettings& settings);

// The last step of a JSON provider's start: start_session_io on the executor of the awaiting
// coroutine with the slot's close flag, its audio sender installed into `slot`.
boost::asio::awaitable<void> hand_over_session(SocketPtr socket, EventSender events, SessionAudioSlot& slot,
                                               ProviderHooks hooks, RuntimeSettings settings);

// ---- Small helpers --------------------------------------------------------------------------

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// "localhost" (any letter case) or a loopback IPv4/IPv6 address; `host` without brackets.
bool is_loopback_host(std::string_view host) noexcept;

}  // namespace zorvel::providers
