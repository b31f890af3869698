// The JSON providers' paced audio writer and event reader on an open ProviderSocket.

#include "zorvel/providers/session_runtime.hpp"

#include "zorvel/base/redaction.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace zorvel::providers {

namespace asio = boost::asio;

// A plain substring search, so the words match wherever they stand in the text, not only as the
// message type.
bool uses_session_close(std::string_view text) noexcept { return text.find("session.close") != std::string_view::npos; }

// The closing message stands in for the protocol: its wording selects the piece size in bytes and
// the period that the writer waits for audio.
Pacing pacing_for(std::string_view closing_message) noexcept {
  if (uses_session_close(closing_message)) return {9600, std::chrono::milliseconds(200)};
  return {3200, std::chrono::milliseconds(100)};
}

// Returns nothing once the socket can no longer be read, and the caller must then stop. Failed and
// Silent are announced with a ProviderError first; any other ending sends no event.
asio::awaitable<std::optional<SocketMessage>> read_session_message(ProviderSocket& socket, EventSender& events,
                                                                   std::string_view failure_text) {
  auto message = co_await socket.read();
  if (message) co_return std::move(*message);
  if (message.error().kind == SocketReadError::Kind::Failed) {
    // A named event: g++ 12 may destroy a temporary argument of a co_await expression twice.
    ProviderEvent failure = ProviderError{std::string(failure_text)};
    co_await events.send(std::move(failure));
  } else if (message.error().kind == SocketReadError::Kind::Silent) {
    ProviderEvent failure = ProviderError{std::string(kServiceSilentText)};
    co_await events.send(std::move(failure));
  }
  co_return std::nullopt;
}

namespace {

// Shared by reader and writer, which are spawned separately. The flag goes from false to true once
// and is never reset.
struct ConnectionLife {
  std::atomic<bool> reader_ended{false};
};

// Cuts a byte stream into pieces of one size.
class PieceCutter {
 public:
  // The size must be above zero, or the loop in push would never run out of pieces.
  explicit PieceCutter(std::size_t size) : size_(size) {}
  template <typename F>
  bool push(std::span<const std::uint8_t> bytes, F&& each) {
    // Leftover bytes wait here for the next call. With a size of 3200, pushing 5000 bytes gives
    // one piece and keeps 1800; pushing 2000 more gives another and keeps 600.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t offset = 0;
    bool ok = true;
    while (ok && pending_.size() - offset >= size_) {
      // The span points into pending_, so it is valid only during the call.
      ok = each(std::span<const std::uint8_t>(pending_.data() + offset, size_));
      offset += size_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return ok;
  }
  std::vector<std::uint8_t> silent() const { return std::vector<std::uint8_t>(size_, 0); }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> pending_;
};

// Sends audio as it arrives and fills pauses with silence. It ends when the reader has ended, a
// write of audio fails, every sender is gone, or a close is requested; the last two send the
// closing message first.
asio::awaitable<void> run_provider_writer(SocketPtr socket, base::Receiver<AudioChunk> audio, CloseFlag close_flag,
                                          std::shared_ptr<ConnectionLife> life, std::string closing_message,
                                          std::function<std::string(std::span<const std::uint8_t>)> audio_message,
                                          Pacing pacing, const base::Clock* clock) {
  PieceCutter cutter(pacing.piece_bytes);
  bool audio_seen = false;
  auto send_closing = [&]() -> asio::awaitable<void> {
    if (!closing_message.empty()) co_await socket->write_text(closing_message);
  };
  for (;;) {
    if (life->reader_ended.load()) co_return;
    // Waits at most one period, which also sets how soon an idle writer notices the flags.
    auto next = co_await audio.receive_until(*clock, clock->now() + pacing.period);
    if (next) {
      audio_seen = true;
      std::vector<std::string> messages;
      const auto& pcm = next->pcm;
      if (pcm) {
        cutter.push(*pcm, [&](std::span<const std::uint8_t> piece) {
          // The callback is an ordinary function and cannot co_await, so messages are collected
          // here and written after the cut.
          messages.push_back(audio_message(piece));
          return true;
        });
      }
      for (const auto& message : messages) {
        if (!co_await socket->write_text(message)) co_return;
      }
      continue;
    }
    if (next.error() == base::ReceiveError::Closed) {
      // Every sender is gone: the session was dropped or started again.
      co_await send_closing();
      co_return;
    }
    // Reached only when a whole period brought no audio, so chunks already queued are sent before
    // the closing message.
    if (close_flag->load()) {
      co_await send_closing();
      co_return;
    }
    // The first quiet period after audio is let pass. With a period of 100 ms and the last chunk
    // at 0, the flag is cleared at 100 and silence goes out at 200, 300 and so on.
    if (audio_seen) {
      audio_seen = false;
    } else {
      const auto silent = cutter.silent();
      co_await socket->write_text(audio_message(silent));
    }
  }
}

using ParseAll = std::function<std::vector<ParsedServerMessage>(std::string_view)>;

asio::awaitable<void> read_events(SocketPtr socket, EventSender events, ParseAll parse, std::string credential) {
  for (;;) {
    auto message = co_await read_session_message(*socket, events, "socket read failed");
    if (!message) co_return;
    const std::string text = message->binary ? utf8_lossy(message->data) : std::move(message->data);
    std::vector<ParsedServerMessage> items = parse(text);
    for (ParsedServerMessage& parsed : items) {
      // Stays empty for a message kind without a branch below, such as ParsedIgnore, and nothing
      // is sent for it.
      std::optional<ProviderEvent> event;
      bool last = false;
      std::visit(
          [&](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ParsedSpeechAudio>) {
              event = ProviderAudio{make_shared_bytes(std::move(m.pcm)), 24000, 1};
            } else if constexpr (std::is_same_v<M, ParsedTranscript>) {
              event = ProviderTranscript{std::move(m.text), m.translated, m.stage};
            } else if constexpr (std::is_same_v<M, ParsedNotice>) {
              event = ProviderNotice{std::move(m.text)};
            } else if constexpr (std::is_same_v<M, ParsedClosed>) {
              event = ProviderClosed{};
              last = true;
            } else if constexpr (std::is_same_v<M, ParsedError>) {
              const std::string_view known[] = {credential};
              event = ProviderError{base::redact_secrets(m.text, known)};
              last = true;
            }
          },
          parsed);
      if (event) co_await events.send(std::move(*event));
      // Closed and Error end the reader at once; items parsed from the same message after them are
      // dropped.
      if (last) co_return;
    }
  }
}

asio::awaitable<void> run_provider_reader(SocketPtr socket, EventSender events, std::shared_ptr<ConnectionLife> life,
                                          ParseAll parse, std::string credential) {
  // Nothing may escape, for instance from a parser: a throw would skip the store below and leave
  // the writer sending silence for a reader that is gone.
  try {
    co_await read_events(std::move(socket), std::move(events), std::move(parse), std::move(credential));
  } catch (...) {
  }
  // The writer ends at its next pass once the reader is gone.
  life->reader_ended.store(true);
}

}  // namespace

AudioSender start_session_io(asio::any_io_executor executor, SocketPtr socket, EventSender events, CloseFlag close_flag,
                             ProviderHooks hooks, const RuntimeSettings& settings) {
  auto [sender, receiver] = base::channel<AudioChunk>(kAudioChannelCapacity);
  auto life = std::make_shared<ConnectionLife>();
  const Pacing pacing = pacing_for(hooks.closing_message);
  ParseAll parse = std::move(hooks.parse_all);
  // parse_all takes precedence. A provider with only the single parser gets it wrapped, so the
  // reader handles lists in both cases.
  if (!parse) {
    parse = [one = std::move(hooks.parse)](std::string_view text) { return std::vector<ParsedServerMessage>{one(text)}; };
  }
  // The writer takes a copy of the socket pointer, so it must be spawned before the reader's call
  // moves that pointer away.
  asio::co_spawn(executor, run_provider_writer(socket, std::move(receiver), std::move(close_flag), life,
                                            hooks.closing_message, std::move(hooks.audio_message), pacing,
                                            settings.clock),
                 asio::detached);
  asio::co_spawn(executor,
                 run_provider_reader(std::move(socket), std::move(events), life, std::move(parse),
                                     std::move(hooks.credential)),
                 asio::detached);
  // A structured binding is not moved implicitly on return, so the move is written out.
  return std::move(sender);
}

// The slot is held by reference across the coroutine, so the caller must keep it alive until this
// completes. The sender goes into the slot after both coroutines are spawned; audio put there
// reaches the writer through the channel.
asio::awaitable<void> hand_over_session(SocketPtr socket, EventSender events, SessionAudioSlot& slot,
                                        ProviderHooks hooks, RuntimeSettings settings) {
  auto executor = co_await asio::this_coro::executor;
  auto sender = start_session_io(executor, std::move(socket), std::move(events), slot.close_flag(), std::move(hooks),
                                 settings);
  install_audio_writer(slot, std::move(sender));
}

}  // namespace zorvel::providers
