#pragma once
// The provider session interface: what the engine and the venue session use to talk to a
// speech-translation service, one session per direction.
//
//   auto session = start_provider_session(ProviderKind::QwenLiveTranslate, keys, options);
//   auto [events_tx, events_rx] = base::channel<ProviderEvent>(64);
//   if (auto r = co_await session->start(languages, std::move(events_tx)); !r) { ... }
//   session->push_audio(chunk);        // never waits
//   ... events from events_rx ...
//   session->finish();                 // before the session is dropped
//
// A session is built without connecting; `start` connects, runs the provider's handshake and
// hands the socket to the shared runtime (session_runtime.hpp), whose reader and writer tasks
// run on the runtime of the coroutine that awaited `start`. The same session may be started
// again after its connection ended (the engine reconnects that way).
//
// Adding a provider: derive its session from SlotSession (session_runtime.hpp), which gives
// push_audio / finish and runs the provider's start task on the runtime, and define its
// factory below (make_openai_session, ...); start_provider_session dispatches by kind.

#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/engine_error.hpp"
#include "zorvel/providers/voice_checks.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url_view.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorvel::providers {

using base::EngineError;
using base::ProviderKind;

// ---- Types that cross the interface ---------------------------------------------------------

// The personal API keys (each absent unless set) and the Qwen Beijing workspace id.
struct ProviderKeys {
  std::optional<std::string> doubao_api_key{};
  std::optional<std::string> gemini_api_key{};
  std::optional<std::string> openai_api_key{};
  std::optional<std::string> dashscope_api_key;  // Qwen
  std::optional<std::string> qwen_workspace_id{};
};

// Managed access: the session goes through the hosted relay instead of the service.
struct HostedRelay {
  std::string url;           // wss://<service>/v1/proxy/<provider>/realtime
  std::string access_token;  // the hosted-service access token
  std::string mode;          // "meeting" (two-way engine) or "venue"
  bool listen = false;       // true for the listen direction; the venue passes false
};

// Per-session choices, read and copied by start_provider_session.
struct SessionOptions {
  std::optional<DoubaoClonedVoice> doubao_clone{};
  std::optional<std::string> doubao_voice{};
  std::optional<std::string> qwen_voice{};  // system voice; "Tina" when absent
  std::optional<QwenClonedVoice> qwen_clone{};
  std::optional<std::string> endpoint_override{};  // WebSocket URL instead of the provider's own
  std::optional<HostedRelay> hosted_relay{};       // present in managed access
  bool qwen_realtime_clone = false;
  std::uint8_t qwen_region = 2;  // 0 intl, 1 beijing, 2 not set
};

// The language request of `start`, codes already in the provider's own form.
struct SessionLanguages {
  std::string target;
  std::optional<std::string> source;  // absent: the service detects it
};

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

inline SharedBytes make_shared_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// One piece of captured speech: 16-bit little-endian mono PCM. Pushing moves the shared
// buffer, the bytes are never copied.
struct AudioChunk {
  SharedBytes pcm;
  std::uint32_t sample_rate = 0;
};

// Delta 0: a piece of text of a delta event; Interim 1: text the service marks as not final;
// Final 2: the complete text of a segment.
enum class TranscriptStage : std::uint8_t { Delta = 0, Interim = 1, Final = 2 };

struct ProviderAudio {
  SharedBytes pcm;  // 16-bit little-endian mono PCM
  std::uint32_t sample_rate = 24000;
  std::uint16_t channels = 1;
  friend bool operator==(const ProviderAudio& a, const ProviderAudio& b) {
    const std::vector<std::uint8_t> none;
    return (a.pcm ? *a.pcm : none) == (b.pcm ? *b.pcm : none) && a.sample_rate == b.sample_rate &&
           a.channels == b.channels;
  }
};
struct ProviderTranscript {
  std::string text;
  bool translated = false;  // the translation, not the recognised source speech
  TranscriptStage stage = TranscriptStage::Delta;
  friend bool operator==(const ProviderTranscript&, const ProviderTranscript&) = default;
};
struct ProviderNotice {
  std::string text;  // "goAway" from Gemini
  friend bool operator==(const ProviderNotice&, const ProviderNotice&) = default;
};
struct ProviderError {
  std::string message;  // the reader ends after it
  friend bool operator==(const ProviderError&, const ProviderError&) = default;
};
struct ProviderClosed {
  friend bool operator==(const ProviderClosed&, const ProviderClosed&) = default;
};

// What a running session reports; variants in this order: Audio, Transcript, Notice, Error,
// Closed.
using ProviderEvent =
    std::variant<ProviderAudio, ProviderTranscript, ProviderNotice, ProviderError, ProviderClosed>;

using EventSender = base::Sender<ProviderEvent>;

// Capacity of the event channel each caller of `start` makes.
inline constexpr std::size_t kProviderEventCapacity = 64;

// ---- Runtime settings -----------------------------------------------------------------------

// How sessions wait: the clock of the start bound and of the writer's pacing, and the bound of
// the whole start (connect, proxy tunnel, TLS, WebSocket upgrade, provider handshake). Tests
// pass a ManualClock.
//
// Once connected, a service that sends nothing for half of `idle_limit` is sent a WebSocket ping;
// one that has sent nothing at all (not even the answer to the ping) for the whole limit is
// taken for gone: the connection is closed and the session fails with kServiceSilentText. A
// service that has nothing to say while the user is silent still answers the ping, so only a
// service that stopped answering (frozen, or a network path that dropped without a reset) ends.
struct RuntimeSettings {
  const base::Clock* clock = &base::real_clock();
  std::chrono::steady_clock::duration start_limit = std::chrono::seconds(20);
  std::chrono::steady_clock::duration idle_limit = std::chrono::seconds(15);
};

// The failure of a session whose service stopped answering.
inline constexpr std::string_view kServiceSilentText = "翻译服务长时间没有响应，连接已断开";

// ---- The session interface ------------------------------------------------------------------

class ProviderSession {
 public:
  using StartResult = std::expected<void, EngineError>;

  virtual ~ProviderSession() = default;

  // Connects and runs the provider's handshake; success means the reader and writer run and
  // push_audio accepts audio. No event is sent before success. The caller keeps the session
  // alive until the returned operation completes. A finish() that arrives while the start is
  // still running is kept: the writer then closes the session at its first tick.
  virtual boost::asio::awaitable<StartResult> start(SessionLanguages languages, EventSender events) = 0;

  // Hands a chunk to the writer without waiting: SampleRateMismatch for another rate, or the
  // errors of push_session_audio (session_runtime.hpp).
  virtual std::expected<void, EngineError> push_audio(AudioChunk chunk) = 0;

  // Asks the writer to send the closing message and end; later pushes fail. Idempotent, any
  // thread.
  virtual void finish() = 0;

  // The input sample rate the session accepts (16,000 Hz; 24,000 Hz for OpenAI).
  virtual std::uint32_t input_rate() const noexcept = 0;
};

// Builds the session of `kind` from copies of the keys and options. Never fails and never
// connects; a missing key is reported by start().
std::unique_ptr<ProviderSession> start_provider_session(ProviderKind kind, const ProviderKeys& keys,
                                                        const SessionOptions& options,
                                                        const RuntimeSettings& runtime = {});

// One factory per provider (each in its provider's source file).
std::unique_ptr<ProviderSession> make_qwen_session(const ProviderKeys& keys, const SessionOptions& options,
                                                   const RuntimeSettings& runtime);
std::unique_ptr<ProviderSession> make_openai_session(const ProviderKeys& keys, const SessionOptions& options,
                                                     const RuntimeSettings& runtime);
std::unique_ptr<ProviderSession> make_gemini_session(const ProviderKeys& keys, const SessionOptions& options,
                                                     const RuntimeSettings& runtime);
std::unique_ptr<ProviderSession> make_doubao_session(const ProviderKeys& keys, const SessionOptions& options,
                                                     const RuntimeSettings& runtime);

// ---- Keys, relay headers, connect target ----------------------------------------------------

// Reads the keys from the environment: ZORVEL_DOUBAO_API_KEY (else DOUBAO_TRANSLATE_API_KEY),
// ZORVEL_GEMINI_API_KEY (else GEMINI_TRANSLATE_API_KEY), ZORVEL_OPENAI_API_KEY,
// ZORVEL_DASHSCOPE_API_KEY (else QIANWEN_TRANSLATE_API_KEY), ZORVEL_QWEN_WORKSPACE_ID. A
// variable counts when set, valid UTF-8 and not empty; values are not trimmed. The workspace
// value is normalised when it is a workspace id or address and kept as it is otherwise.
ProviderKeys provider_keys_from_env();

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "Authorization: Bearer <token>", "X-Zorvel-Direction: listen|speak", "X-Zorvel-Mode: <mode>",
// in this order.
HeaderList hosted_relay_headers(const HostedRelay& relay);

struct WebSocketTarget {
  std::string proxy_lookup_url;  // http:// (ws) or https:// (wss) and the URL's authority
  std::string authority;         // host:port, an IPv6 host in brackets
  friend bool operator==(const WebSocketTarget&, const WebSocketTarget&) = default;
};

// Protocol errors: "unsupported WebSocket scheme", "missing WebSocket host",
// "invalid WebSocket host".
std::expected<WebSocketTarget, EngineError> websocket_target(boost::urls::url_view url);

}  // namespace zorvel::providers
