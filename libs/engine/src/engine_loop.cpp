/*
 * Runs both translation directions from one coroutine that selects over commands, generation
 * changes, failures, ready notices, captions, microphone blocks and finished start preparations. A
 * start goes through on_command, prepare and finish_start, which builds the session and spawns its
 * task; with hosted access, prepare runs in a task of its own and returns through a channel.
 * Starts, notices, captions and failure reports carry a generation and are dropped once the
 * direction's counter has moved on. The handlers run one after another, and retire must come
 * before a new task enters a slot.
 */
#include "zorvel/engine/engine_loop.hpp"

#include "zorvel/engine/account_watchdog.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/redaction.hpp"
#include "zorvel/base/select.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <bit>
#include <optional>

namespace zorvel::engine {

// On success a notice with this start's generation and direction is posted before the caller sees
// the result; a failed start posts nothing.
boost::asio::awaitable<providers::ProviderSession::StartResult> StartNotifyingSession::start(
    providers::SessionLanguages languages, providers::EventSender events) {
  auto result = co_await inner_->start(std::move(languages), std::move(events));
  if (result) (void)ready_.try_send(ReadyNotice{generation_, direction_});
  co_return result;
}

std::string_view relay_path_name(ProviderKind service) noexcept {
  switch (service) {
    case ProviderKind::DoubaoAst: return "doubao";
    case ProviderKind::GeminiLiveTranslate: return "gemini";
    case ProviderKind::OpenAiTranslate: return "openai";
    case ProviderKind::QwenLiveTranslate: break;
  }
  return "qwen";
}

// Has three answers: empty when the price cannot be applied, false when the balance is short, true
// when it covers the window for all streams. The range check also keeps a negative window away
// from the unsigned cast.
std::optional<bool> reserve_covered(const AccountProfile& profile, std::uint64_t streams) {
  if (profile.wallet_currency != profile.price_currency || profile.micro_per_minute_per_stream == 0 ||
      profile.reserve_window_ms < 1000 || profile.reserve_window_ms > 600000) {
    return std::nullopt;
  }
  using U128 = unsigned __int128;
  const U128 product = static_cast<U128>(profile.micro_per_minute_per_stream) *
                       static_cast<std::uint64_t>(profile.reserve_window_ms);
  // Rounds up to a whole micro unit. A price of 1 over 1000 ms gives (1000 + 59999) / 60000 = 1,
  // where plain division would give 0 and reserve nothing.
  const U128 per_stream = (product + 59999) / 60000;
  if (profile.available_micro < 0) return false;  // what is required is never negative
  const U128 available = static_cast<std::uint64_t>(profile.available_micro);
  // streams * per_stream <= available, without forming a product that could pass 128 bits.
  if (streams == 0) return true;
  // Rounding the quotient down keeps the comparison exact. With per_stream 150000, two streams and
  // 299999 available, 299999 / 2 is 149999 and the answer is false, as 300000 would be needed.
  return per_stream <= available / streams;
}

std::optional<std::string_view> managed_price_check(const AccountProfile& profile) {
  const auto covered = reserve_covered(profile, 1);
  if (!covered) return kPriceUnavailableText;
  if (!*covered) return kBalanceTooLowText;
  return std::nullopt;
}

namespace {

using base::SendStatus;

// What a start has settled before the session is built.
struct PreparedStart {
  std::uint64_t generation = 0;
  Direction direction = Direction::Speak;
  languages::LanguagePair languages = languages::LanguagePair::zh_en();
  ProviderKind service = ProviderKind::QwenLiveTranslate;
  providers::ProviderKeys keys;
  providers::SessionOptions options;
  std::optional<std::string> message;  // the start cannot proceed: shown, nothing is built
};

template <typename T>
using Timed = std::expected<T, std::string>;

// Waits for an account call, at most `limit` on `clock`.
template <typename T>
boost::asio::awaitable<Timed<T>> bounded(boost::asio::awaitable<Timed<T>> call, const base::Clock& clock,
                                         base::Clock::duration limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Whichever side finishes first has the other cancelled. Index 0 is the call, whose own error
  // passes through unchanged; the sleep becomes the timeout text.
  auto r = co_await (std::move(call) || base::sleep_for(clock, limit));
  if (r.index() == 0) co_return std::move(std::get<0>(r));
  co_return std::unexpected(std::string(kAccountTimeoutText));
}

class EngineLoop {
 public:
  explicit EngineLoop(EngineLoopInputs in) : in_(std::move(in)) {}

  boost::asio::awaitable<void> run();

 private:
  const std::shared_ptr<base::Generation>& counter(Direction d) const { return in_.commands.generation(d); }
  std::size_t idx(Direction d) const { return direction_index(d); }
  void clear_queue(Direction d) const {
    audio::PlaybackProducer producer = in_.commands.producer(d);  // a handle of the same queue
    producer.clear();
  }

  // Raises the direction's stop signal, puts an idle task into its slot and reaps the old task;
  // a pending managed start of the direction is abandoned.
  void retire(Direction d);
  void on_change();
  void on_failure(DirectionErrorReport report);
  void on_mic_block(audio::CaptureBlock block);
  boost::asio::awaitable<void> on_command(StampedCommand command);
  void finish_start(PreparedStart prepared);
  // A managed direction whose provider session has started gets its account watchdog.
  void start_account_watchdog(const ReadyNotice& notice);

  boost::asio::awaitable<PreparedStart> prepare(StartCommand command, std::uint64_t generation, bool personal);

  EngineLoopInputs in_;
  boost::asio::any_io_executor executor_;
  std::array<base::Sender<audio::PlaybackMessage>, kDirectionCount> feeds_;
  std::array<std::optional<StopSignal>, kDirectionCount> stops_;
  std::array<bool, kDirectionCount> managed_{};  // the running start goes through the hosted relay
  std::array<std::optional<std::uint64_t>, kDirectionCount> watched_;  // generation with a watchdog
  std::array<DirectionTask, kDirectionCount> slots_;
  std::array<base::ScopedTask<void>, kDirectionCount> pending_starts_;
  base::Sender<DirectionErrorReport> failure_tx_;
  base::Sender<ReadyNotice> ready_tx_;
  base::Sender<TaggedTranscript> caption_tx_;
  base::Sender<PreparedStart> prepared_tx_;
  base::Sender<DriveBlock> mic_forward_;
  std::uint64_t forward_drops_ = 0;
  base::Clock::time_point speak_start_;
  // Last generation per direction taken over by on_change or a start. It begins at 0, as the
  // counters do.
  std::array<std::uint64_t, kDirectionCount> handled_{};
};

// Takes the place of the capture queue while no Speak session runs, so on_mic_block can send
// without checking for one. Closed is not Full, so these blocks are not counted as drops.
base::Sender<DriveBlock> closed_capture_channel(std::size_t capacity) {
  auto [tx, rx] = base::channel<DriveBlock>(capacity);
  return std::move(tx);  // the receiver is dropped here: sends report Closed
}

void EngineLoop::retire(Direction d) {
  const auto i = idx(d);
  // The stop goes out before the task is handed to the reaper, so the task can use the grace
  // period to finish by itself.
  if (stops_[i]) stops_[i]->raise();
  pending_starts_[i] = base::ScopedTask<void>();  // aborts a pending managed start
  // The slot holds an idle task while the old one winds down, so the loop need not wait. The
  // reaper keeps a reference to the clock, which must outlive it.
  DirectionTask old = std::exchange(slots_[i], base::spawn(executor_, idle_direction_task(d)));
  (void)base::spawn(executor_, reap_direction_task(std::move(old), *in_.clock));
}

void EngineLoop::on_change() {
  for (Direction d : {Direction::Speak, Direction::Listen}) {
    const auto now_gen = counter(d)->current();
    // The signal does not say which direction changed, and several sends may arrive as one
    // wake-up, so each direction is compared with its handled number. If Speak went from 3 to 5
    // and Listen stayed at 2, only Speak is retired, and only once.
    if (now_gen == handled_[idx(d)]) continue;
    retire(d);
    if (d == Direction::Speak) {
      mic_forward_ = closed_capture_channel(1);
      speak_start_ = in_.clock->now();
    } else {
      (void)in_.listen_capture->reset();
    }
    handled_[idx(d)] = now_gen;
  }
}

void EngineLoop::on_failure(DirectionErrorReport report) {
  // Reports that arrive after a stop or restart are ignored. When both directions fail together,
  // the first report moves both counters and so outdates the second, and the shutdown below runs
  // once.
  if (!counter(report.direction)->is_current(report.generation)) return;
  // The window's notice may be gone by the time anyone looks; the reason stays on standard error.
  base::diag_err("ZORVEL_SESSION ended by a failure: {}", report.text);
  (void)counter(Direction::Speak)->bump();
  (void)counter(Direction::Listen)->bump();
  if (stops_[0]) stops_[0]->raise();
  if (stops_[1]) stops_[1]->raise();
  retire(Direction::Speak);
  retire(Direction::Listen);
  clear_queue(Direction::Speak);
  clear_queue(Direction::Listen);
  if (in_.archive) {
    if (auto r = in_.archive->finish_active_unless_venue(); !r) {
      base::diag_err("ZORVEL_ARCHIVE finish failed: {}", r.error());
    }
  }
  in_.window->post_direction_failure(std::move(report.text),
                                     {counter(Direction::Speak)->current(), counter(Direction::Listen)->current()});
}

void EngineLoop::on_mic_block(audio::CaptureBlock block) {
  if (!block.is_live()) return;
  // The window receives live blocks even with no session running, and must get them before the
  // samples are moved out below.
  in_.window->mic_block(block);
  if (block.captured_at < speak_start_) return;
  DriveBlock forward{std::move(block.samples), block.channels, 0, block.rate};
  // try_send keeps the loop from waiting on a slow session: when the queue is full, the block is
  // lost. The log line appears at drops 1, 2, 4, 8 and so on, and the count runs on across
  // sessions.
  if (mic_forward_.try_send(std::move(forward)) == SendStatus::Full) {
    ++forward_drops_;
    if (std::has_single_bit(forward_drops_)) {
      base::diag_err("ZORVEL_MIC forward_queue_dropped_chunks={}", forward_drops_);
    }
  }
}

boost::asio::awaitable<PreparedStart> EngineLoop::prepare(StartCommand command, std::uint64_t generation,
                                                          bool personal) {
  PreparedStart p;
  p.generation = generation;
  p.direction = command.direction;
  p.languages = command.languages;
  std::optional<AccountProfile> profile;
  if (!personal) {
    if (!in_.account) {
      p.message = std::string(kNoAccountServiceText);
      co_return p;
    }
    auto fetched = co_await bounded(in_.account->fetch_profile(), *in_.clock, in_.account_wait_limit);
    if (!fetched) {
      p.message = std::move(fetched.error());
      co_return p;
    }
    profile = std::move(*fetched);
    if (!counter(command.direction)->is_current(generation)) co_return p;  // overtaken: ends silently
  }
  // Hosted access uses Qwen whatever provider the command names; that choice counts only with
  // personal keys.
  p.service = personal ? command.provider : ProviderKind::QwenLiveTranslate;
  p.keys = in_.provider_keys ? in_.provider_keys() : providers::ProviderKeys{};
  auto options = in_.sessions->resolve_session_voice(p.service, p.keys);
  if (!options) {
    p.message = base::redact_secrets(options.error().text());
    co_return p;
  }
  p.options = std::move(*options);
  if (!personal) {
    p.options.qwen_clone.reset();  // hosted sessions run without a saved voice
    // The price is checked before a token is requested, so a refused start makes no further
    // account call.
    if (auto refused = managed_price_check(*profile)) {
      p.message = std::string(*refused);
      co_return p;
    }
    auto token = co_await bounded(in_.account->access_token(), *in_.clock, in_.account_wait_limit);
    if (!token) {
      p.message = std::move(token.error());
      co_return p;
    }
    auto url = in_.account->hosted_relay_url(relay_path_name(p.service));
    if (!url) {
      p.message = std::move(url.error());
      co_return p;
    }
    // finish_start marks the direction as managed when this value is present, which is what lets a
    // watchdog start. The last field is true for Listen only.
    p.options.hosted_relay = providers::HostedRelay{std::move(*url), std::move(*token), "meeting",
                                                    command.direction == Direction::Listen};
  } else {
    const auto& k = p.keys;
    const bool has_key = [&] {
      switch (p.service) {
        case ProviderKind::DoubaoAst: return k.doubao_api_key.has_value();
        case ProviderKind::GeminiLiveTranslate: return k.gemini_api_key.has_value();
        case ProviderKind::OpenAiTranslate: return k.openai_api_key.has_value();
        case ProviderKind::QwenLiveTranslate: break;
      }
      return k.dashscope_api_key.has_value();
    }();
    if (!has_key) p.message = std::string(kPersonalKeyMissingText);
  }
  co_return p;
}

boost::asio::awaitable<void> EngineLoop::on_command(StampedCommand stamped) {
  const Direction d = command_direction(stamped.command);
  // A later command for the same direction outdates this one. If a start with generation 5 and a
  // stop with 6 are both queued, the start is skipped and only the stop acts.
  if (!counter(d)->is_current(stamped.generation)) co_return;
  if (std::holds_alternative<StopCommand>(stamped.command)) {
    if (d == Direction::Speak) speak_start_ = in_.clock->now();
    retire(d);
    clear_queue(d);
    co_return;
  }
  const auto& start = std::get<StartCommand>(stamped.command);
  // Recorded before anything is awaited, so a change wake-up for this same generation finds
  // nothing to do. Otherwise on_change would retire the session that this start is about to build.
  handled_[idx(d)] = stamped.generation;
  // Uses the sending time, so a block captured while the command was queued still passes the age
  // check in on_mic_block.
  if (d == Direction::Speak) speak_start_ = stamped.sent_at;
  retire(d);
  const bool personal = in_.personal_key_mode ? in_.personal_key_mode() : true;
  if (personal) {
    finish_start(co_await prepare(start, stamped.generation, true));
    co_return;
  }
  // Managed access waits on the network: in a task of its own, so that the loop goes on
  // serving commands; its result comes back on the prepared channel.
  auto body = [](EngineLoop* self, StartCommand command, std::uint64_t generation,
                 base::Sender<PreparedStart> out) -> boost::asio::awaitable<void> {
    PreparedStart prepared = co_await self->prepare(std::move(command), generation, false);
    (void)out.try_send(std::move(prepared));
  };
  // body captures nothing, since captures would die with the closure when on_command returns,
  // while arguments are kept in the coroutine frame. The scoped handle lets retire abort the wait.
  // self is a bare pointer, so the loop object must outlive this task.
  pending_starts_[idx(d)] = base::spawn(executor_, body(this, start, stamped.generation, prepared_tx_));
}

void EngineLoop::finish_start(PreparedStart p) {
  const Direction d = p.direction;
  const auto G = p.generation;
  // Preparation may have taken a while, so the generation is checked again; this also drops a
  // start that prepare gave up as overtaken.
  if (!counter(d)->is_current(G)) return;
  if (p.message) {
    in_.window->post_session_status(d, G, std::move(*p.message));
    return;
  }
  base::diag_out("ZORVEL_CMD {} {} route=Live", direction_name(d), provider_kind_name(p.service));
  auto session = in_.sessions->make_session(p.service, p.keys, p.options);
  if (!session) {
    in_.window->post_session_status(d, G, base::redact_secrets(session.error().text()));
    return;
  }
  auto wrapped = std::make_unique<StartNotifyingSession>(std::move(*session), ready_tx_, G, d);
  auto [stop, stop_rx] = StopSignal::create();
  base::Receiver<DriveBlock> capture_rx;
  base::Sender<DriveBlock> speak_forward;
  // Speak is fed by on_mic_block through a fresh channel, while Listen takes its receiver straight
  // from the capture.
  if (d == Direction::Speak) {
    auto [tx, rx] = base::channel<DriveBlock>(kCaptureChannelCapacity);
    speak_forward = std::move(tx);
    capture_rx = std::move(rx);
  } else {
    capture_rx = in_.listen_capture->reset();
  }
  auto transcripts = spawn_forward_task(executor_, caption_tx_, counter(d), G);
  auto playback = audio::spawn_playback_worker(executor_, feeds_[idx(d)], counter(d), G);
  DirectionTaskInputs task{p.languages,
                           d,
                           p.service,
                           G,
                           std::move(capture_rx),
                           std::move(stop_rx),
                           std::move(playback),
                           std::move(transcripts),
                           failure_tx_,
                           std::move(wrapped),
                           in_.clock};
  slots_[idx(d)] = base::spawn(executor_, run_direction_task(std::move(task)));
  stops_[idx(d)].emplace(std::move(stop));
  managed_[idx(d)] = p.options.hosted_relay.has_value();
  if (d == Direction::Speak) mic_forward_ = std::move(speak_forward);
}

void EngineLoop::start_account_watchdog(const ReadyNotice& notice) {
  const auto i = idx(notice.direction);
  // watched_ is empty at first and so equals no generation, not even 0. A repeated notice for
  // generation 7 finds 7 there and returns.
  if (!managed_[i] || !stops_[i] || !in_.account || watched_[i] == notice.generation) return;
  watched_[i] = notice.generation;  // one per start, also when the session reconnects
  AccountWatchdogInputs watch{in_.account,        *stops_[i],        stops_[i]->subscribe(),
                              counter(notice.direction), notice.generation, in_.window,
                              notice.direction,   in_.clock};
  (void)base::spawn(executor_, account_watchdog(std::move(watch)));  // detached
}

boost::asio::awaitable<void> EngineLoop::run() {
  executor_ = co_await boost::asio::this_coro::executor;
  base::diag_out("ZORVEL_ENGINE loop=running");
  for (Direction d : {Direction::Speak, Direction::Listen}) {
    auto [tx, rx] = base::channel<audio::PlaybackMessage>(audio::kPlaybackFeedCapacity);
    feeds_[idx(d)] = std::move(tx);
    (void)base::spawn(executor_, audio::playback_worker_loop(std::move(rx), in_.commands.producer(d), counter(d),
                                                             *in_.clock));
  }
  auto [failure_tx, failure_rx] = base::channel<DirectionErrorReport>(kDirectionErrorCapacity);
  // Unbounded, as is the prepared channel: both are filled by try_send with the result discarded,
  // so a full queue would silently lose a notice or a start.
  auto [ready_tx, ready_rx] = base::unbounded_channel<ReadyNotice>();
  auto [caption_tx, caption_rx] = base::channel<TaggedTranscript>(kCaptionChannelCapacity);
  auto [prepared_tx, prepared_rx] = base::unbounded_channel<PreparedStart>();
  failure_tx_ = std::move(failure_tx);
  ready_tx_ = std::move(ready_tx);
  caption_tx_ = std::move(caption_tx);
  prepared_tx_ = std::move(prepared_tx);
  mic_forward_ = closed_capture_channel(kCaptureChannelCapacity);
  for (Direction d : {Direction::Speak, Direction::Listen}) slots_[idx(d)] = base::spawn(executor_, idle_direction_task(d));
  speak_start_ = in_.clock->now();

  base::Selector selector;
  for (;;) {
    // Results are numbered 1 to 7 in the order of these arguments, and the switch relies on it; a
    // source added in the middle renumbers those after it.
    auto picked = co_await selector.select(in_.changes, failure_rx, ready_rx, caption_rx, in_.microphone,
                                           in_.command_rx, prepared_rx);
    switch (picked.index()) {
      case 1: on_change(); break;
      case 2: on_failure(std::move(std::get<2>(picked))); break;
      case 3: {
        const auto& notice = std::get<3>(picked);
        if (counter(notice.direction)->is_current(notice.generation)) {
          in_.window->post_direction_ready(notice.direction, notice.generation);
          start_account_watchdog(notice);
        }
        break;
      }
      case 4: {
        auto& caption = std::get<4>(picked);
        // forward_transcripts has checked already, but the generation can move while the caption
        // waits in this queue.
        if (counter(caption.update.direction)->is_current(caption.generation)) {
          in_.window->post_caption(caption.generation, std::move(caption.update));
        }
        break;
      }
      case 5: on_mic_block(std::move(std::get<5>(picked))); break;
      case 6: co_await on_command(std::move(std::get<6>(picked))); break;
      case 7: {
        finish_start(std::move(std::get<7>(picked)));
        break;
      }
      default: break;  // cannot happen: the loop holds senders of its own channels
    }
  }
}

}  // namespace

// The loop object lives in this coroutine's frame, which keeps pointers to it valid while run is
// suspended. run has no return, so this ends only through cancellation or an exception.
boost::asio::awaitable<void> run_engine_loop(EngineLoopInputs inputs) {
  EngineLoop loop(std::move(inputs));
  co_await loop.run();
}

}  // namespace zorvel::engine
