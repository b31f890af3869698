#include "zorvel/engine/direction_drive.hpp"

#include "zorvel/base/redaction.hpp"
#include "zorvel/base/select.hpp"
#include "zorvel/engine/event_rules.hpp"
#include "zorvel/languages/ui_text.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <utility>

namespace zorvel::engine {

namespace {

using base::ReceiveError;
using base::SendStatus;

// The stop signal as a select source: a change of its value, or its sender gone, is a stop.
struct StopSource {
  using item_type = bool;
  base::WatchReceiver<bool>& rx;
  std::expected<bool, ReceiveError> try_receive() {
    auto r = rx.try_receive();
    if (r || r.error() == ReceiveError::Closed) return true;
    return std::unexpected(ReceiveError::Empty);
  }
  auto* wait_source() noexcept { return rx.wait_source(); }
};

// The session's event channel as a select source: a channel whose senders are all gone
// (closed and empty) reads as the session's Closed event, so a session that vanishes without
// a word is handled like one that closed.
struct EventSource {
  using item_type = providers::ProviderEvent;
  base::Receiver<providers::ProviderEvent>& rx;
  std::expected<item_type, ReceiveError> try_receive() {
    auto r = rx.try_receive();
    if (r) return std::move(*r);
    if (r.error() == ReceiveError::Closed) return providers::ProviderEvent(providers::ProviderClosed{});
    return std::unexpected(r.error());
  }
  auto* wait_source() noexcept { return rx.wait_source(); }
};

bool stop_pending(base::WatchReceiver<bool>& stop) {
  return stop.has_changed() || stop.is_closed();
}

// Waits for a change of the stop signal (or its end); marks it seen.
boost::asio::awaitable<void> wait_for_stop_change(base::WatchReceiver<bool>& stop) {
  (void)co_await stop.receive();
}

providers::SessionLanguages session_languages(const StartRequest& request) {
  return providers::SessionLanguages{request.target, request.source};
}

// Starts (or restarts) the session with a new event channel; the receiver replaces `events`.
boost::asio::awaitable<std::expected<void, EngineError>> start_session(providers::ProviderSession& session,
                                                                       const StartRequest& request,
                                                                       base::Receiver<providers::ProviderEvent>& events) {
  auto [tx, rx] = base::channel<providers::ProviderEvent>(providers::kProviderEventCapacity);
  // Named locals rather than temporaries in the co_await expression (g++ 12 coroutine frames).
  providers::SessionLanguages languages = session_languages(request);
  providers::EventSender sender = std::move(tx);
  auto started = co_await session.start(std::move(languages), std::move(sender));
  if (!started) co_return std::unexpected(started.error());
  events = std::move(rx);
  co_return std::expected<void, EngineError>{};
}

// Waits for room for a final transcript update, or for the stop signal. True when sent or
// dropped for a closed channel, false on stop.
boost::asio::awaitable<bool> send_final_update(TranscriptUpdate update, base::Sender<TranscriptUpdate>& transcripts,
                                               base::WatchReceiver<bool>& stop) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (stop_pending(stop)) co_return false;
  auto r = co_await (wait_for_stop_change(stop) || transcripts.send(std::move(update)));
  co_return r.index() == 1;
}

}  // namespace

// ---- CaptureSender ----------------------------------------------------------------------------

CaptureSender::CaptureSender(const base::Clock& clock) : clock_(&clock), reset_time_(clock.now()) {
  auto [tx, rx] = base::channel<DriveBlock>(kCaptureChannelCapacity);
  sender_ = std::move(tx);
  // `rx` goes out of scope here: until the first reset every delivery reports Closed.
}

CaptureSendResult CaptureSender::try_send(DriveBlock block, std::optional<base::Clock::time_point> captured_at,
                                          const base::Generation* source_generation,
                                          std::uint64_t source_started_at) {
  std::lock_guard lock(mutex_);
  if (source_generation != nullptr && source_generation->current() != source_started_at) {
    return CaptureSendResult::Stale;
  }
  if (captured_at && *captured_at < reset_time_) return CaptureSendResult::Stale;
  switch (sender_.try_send(std::move(block))) {
    case SendStatus::Sent: return CaptureSendResult::Sent;
    case SendStatus::Full: return CaptureSendResult::Full;
    case SendStatus::Closed: break;
  }
  return CaptureSendResult::Closed;
}

base::Receiver<DriveBlock> CaptureSender::reset() {
  auto [tx, rx] = base::channel<DriveBlock>(kCaptureChannelCapacity);
  std::lock_guard lock(mutex_);
  sender_ = std::move(tx);
  reset_time_ = clock_->now();
  return std::move(rx);
}

// ---- Requests and events ----------------------------------------------------------------------

StartRequest direction_language_codes(ProviderKind provider, Direction direction,
                                      const languages::LanguagePair& pair) {
  std::string source(pair.source());
  std::string target(pair.target());
  if (direction == Direction::Listen) std::swap(source, target);
  if (provider == ProviderKind::GeminiLiveTranslate) {
    if (target == "zh") target = "zh-Hans";
    else if (target == "pt") target = "pt-BR";
  }
  return StartRequest{std::move(target), std::move(source), 0, provider};
}

std::expected<void, EngineError> push_provider_chunk(providers::ProviderSession& session, ProviderKind provider,
                                                     PcmChunk chunk) {
  const std::uint32_t rate = provider == ProviderKind::OpenAiTranslate ? 24000 : 16000;
  return session.push_audio(providers::AudioChunk{providers::make_shared_bytes(std::move(chunk)), rate});
}

boost::asio::awaitable<std::expected<PlaybackStepResult, EngineError>> playback_step(
    TranslatedAudio audio, base::Sender<TranslatedAudio>& playback, base::WatchReceiver<bool>& stop) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (stop_pending(stop)) {
    (void)stop.try_receive();
    co_return PlaybackStepResult::Stopped;
  }
  // Fast path: room is there.
  switch (playback.try_send(std::move(audio))) {
    case SendStatus::Sent: co_return PlaybackStepResult::Sent;
    case SendStatus::Closed: co_return std::unexpected(EngineError::protocol(std::string(kPlaybackClosedText)));
    case SendStatus::Full: break;
  }
  auto r = co_await (wait_for_stop_change(stop) || playback.send(std::move(audio)));
  if (r.index() == 0) co_return PlaybackStepResult::Stopped;
  if (std::get<1>(r) == SendStatus::Sent) co_return PlaybackStepResult::Sent;
  co_return std::unexpected(EngineError::protocol(std::string(kPlaybackClosedText)));
}

// ---- The drive loop ---------------------------------------------------------------------------

boost::asio::awaitable<DriveResult> drive_direction(DriveInputs in) {
  DriveState& state = in.state;
  auto& session = *in.session;
  const base::Clock& clock = *in.clock;
  const auto silence_period = provider_audio_spec(state.provider).silence_period;

  base::Receiver<providers::ProviderEvent> events;
  auto started = co_await start_session(session, in.request, events);
  if (!started) co_return std::unexpected(started.error());

  // Ends the loop normally after a stop or the service's own end.
  auto finish_normally = [&]() {
    state.finishing = true;
    session.finish();
  };
  auto fail = [&](EngineError error) -> DriveResult {
    state.finishing = true;
    session.finish();
    return std::unexpected(std::move(error));
  };

  base::Selector selector;
  StopSource stop_source{in.stop};
  EventSource event_source{events};
  for (;;) {
    bool reconnect = false;
    const auto deadline = clock.now() + silence_period;
    auto picked = co_await selector.select_until(clock, deadline, stop_source, in.capture, event_source);

    if (!picked) {
      // Silence timer: a whole period without any other branch.
      if (auto chunk = silent_chunk_if_idle(state)) {
        if (auto pushed = push_provider_chunk(session, state.provider, std::move(*chunk)); !pushed) {
          co_return fail(pushed.error());
        }
      }
      continue;
    }
    switch (picked->index()) {
      case 0:  // every source closed: the stop source never is, so this cannot happen
      case 1:  // stop
        finish_normally();
        co_return std::move(state);
      case 2: {  // capture
        auto& block = std::get<2>(*picked);
        auto chunks = convert_capture_block(state, block.source_tag, block.samples, block.channels, block.sample_rate);
        if (!chunks) co_return fail(chunks.error());
        for (auto& chunk : *chunks) {
          if (auto pushed = push_provider_chunk(session, state.provider, std::move(chunk)); !pushed) {
            co_return fail(pushed.error());
          }
        }
        break;
      }
      case 3: {  // event
        providers::ProviderEvent event = std::move(std::get<3>(*picked));
        if (auto* audio = std::get_if<providers::ProviderAudio>(&event); audio && in.playback) {
          TranslatedAudio translated{audio->sample_rate,
                                     audio->pcm ? pcm16_bytes_to_samples(*audio->pcm) : std::vector<std::int16_t>{}};
          auto step = co_await playback_step(std::move(translated), *in.playback, in.stop);
          if (!step) co_return fail(step.error());
          if (*step == PlaybackStepResult::Stopped) {
            finish_normally();
            co_return std::move(state);
          }
        } else if (auto* text = std::get_if<providers::ProviderTranscript>(&event); text && in.transcripts) {
          TranscriptUpdate update{state.direction, text->text, text->translated,
                                  transcript_update_kind(text->stage)};
          if (update.update_kind == kTranscriptFinal) {
            // A lost final update would leave its caption open and merge the next utterance
            // into it: wait for room instead of dropping it.
            if (in.transcripts->try_send(update) == SendStatus::Full) {
              const bool handed_on = co_await send_final_update(std::move(update), *in.transcripts, in.stop);
              if (!handed_on) {
                finish_normally();
                co_return std::move(state);
              }
            }
          } else {
            (void)in.transcripts->try_send(std::move(update));
          }
        }
        const bool closed_event = std::holds_alternative<providers::ProviderClosed>(event);
        const bool was_finishing = state.finishing;
        EventOutcome outcome = on_provider_event(state, std::move(event));
        switch (outcome.kind) {
          case EventOutcome::Kind::Continue: break;
          case EventOutcome::Kind::End:
            if (closed_event && !was_finishing && in.unasked_close_fails) {
              // The service closed a session nobody asked to close: the direction has ended,
              // and the window must not keep showing it as running.
              co_return fail(EngineError::protocol(std::string(kSessionClosedText)));
            }
            finish_normally();
            co_return std::move(state);
          case EventOutcome::Kind::Reconnect: reconnect = true; break;
          case EventOutcome::Kind::Fail: co_return fail(EngineError::protocol(std::move(outcome.text)));
        }
        break;
      }
      default: break;
    }

    if (reconnect) {
      session.finish();
      auto restarted = co_await start_session(session, in.request, events);
      if (!restarted) co_return std::unexpected(restarted.error());
    }
  }
}

// ---- The direction task -----------------------------------------------------------------------

std::string_view direction_error_prefix(Direction direction) noexcept {
  return direction == Direction::Speak ? "我说：" : "我听：";
}

std::string direction_failure_text(const EngineError& error) {
  return languages::translate_runtime_text(base::redact_secrets(error.text()), /*to_english=*/false);
}

boost::asio::awaitable<DriveResult> run_direction_task(DirectionTaskInputs in) {
  DriveInputs drive{DriveState(in.direction, in.provider),
                    direction_language_codes(in.provider, in.direction, in.languages),
                    std::move(in.capture),
                    std::move(in.stop),
                    std::move(in.playback),
                    std::move(in.transcripts),
                    std::move(in.session),
                    in.clock};
  DriveResult result = co_await drive_direction(std::move(drive));
  if (!result) {
    std::string text(direction_error_prefix(in.direction));
    text += direction_failure_text(result.error());
    DirectionErrorReport report{in.generation, in.direction, std::move(text)};
    (void)co_await in.errors.send(std::move(report));
  }
  in.errors.reset();
  co_return result;
}

}  // namespace zorvel::engine
