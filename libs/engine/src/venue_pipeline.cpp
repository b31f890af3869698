#include "zorvel/engine/venue_pipeline.hpp"

#include "zorvel/base/task.hpp"
#include "zorvel/base/white_space.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

namespace zorvel::engine {

// ---- FinishOnceSession ------------------------------------------------------------------------

FinishOnceSession::~FinishOnceSession() { finish(); }

boost::asio::awaitable<providers::ProviderSession::StartResult> FinishOnceSession::start(
    providers::SessionLanguages languages, providers::EventSender events) {
  finished_.store(false);
  co_return co_await inner_->start(std::move(languages), std::move(events));
}

void FinishOnceSession::finish() {
  if (!finished_.exchange(true)) inner_->finish();
}

// ---- Helpers ----------------------------------------------------------------------------------

namespace {

bool stop_requested(base::WatchReceiver<bool>& stop) { return stop.is_closed() || stop.get(); }

boost::asio::awaitable<void> forward_venue_capture(base::Receiver<VenueCaptureBlock> blocks,
                                                   base::Sender<DriveBlock> relay) {
  for (;;) {
    auto block = co_await blocks.receive();
    if (!block) co_return;
    DriveBlock drive{std::move(block->samples), block->channel_count, 0, block->sample_rate};
    const auto sent = co_await relay.send(std::move(drive));
    if (sent == base::SendStatus::Closed) co_return;
  }
}

boost::asio::awaitable<void> venue_transcript_task(base::Receiver<TranscriptUpdate> updates,
                                                   std::optional<base::Sender<TranscriptUpdate>> sink) {
  for (;;) {
    auto update = co_await updates.receive();
    if (!update) co_return;
    if (!sink) continue;
    const auto sent = co_await sink->send(std::move(*update));
    if (sent == base::SendStatus::Closed) co_return;
  }
}

}  // namespace

boost::asio::awaitable<void> wait_for_stop(base::WatchReceiver<bool>& stop) {
  for (;;) {
    if (stop_requested(stop)) co_return;
    auto changed = co_await stop.receive();
    if (!changed) co_return;  // sender gone
  }
}

// ---- The pipeline -----------------------------------------------------------------------------

boost::asio::awaitable<std::expected<bool, EngineError>> run_venue_pipeline(VenuePipelineInputs in) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto session = std::make_unique<FinishOnceSession>(std::move(in.session));

  if (base::trim_white_space(in.languages.target).empty()) {
    co_return std::unexpected(EngineError::protocol(std::string(kVenueTargetMissingText)));
  }
  if (stop_requested(in.stop)) co_return true;

  auto executor = co_await boost::asio::this_coro::executor;
  auto [relay_tx, relay_rx] = base::channel<DriveBlock>(kCaptureChannelCapacity);
  base::ScopedTask<void> relay_task =
      base::spawn(executor, forward_venue_capture(std::move(in.capture_blocks), std::move(relay_tx)));
  auto [transcript_tx, transcript_rx] = base::channel<TranscriptUpdate>(kVenueTranscriptChannelCapacity);
  base::ScopedTask<void> transcript_task =
      base::spawn(executor, venue_transcript_task(std::move(transcript_rx), std::move(in.transcripts)));

  // The request carries the target as given; only its emptiness is judged on the trimmed form.
  StartRequest request{in.languages.target, in.languages.source, in.start_flag, in.provider};
  base::WatchReceiver<bool> drive_stop = in.stop;
  base::WatchReceiver<bool> drain_stop = in.stop;

  std::expected<bool, EngineError> result = false;
  {
    DriveInputs drive{DriveState(Direction::Speak, in.provider),
                      std::move(request),
                      std::move(relay_rx),
                      std::move(drive_stop),
                      std::move(in.playback),
                      std::move(transcript_tx),
                      std::move(session),
                      in.clock,
                      /*unasked_close_fails=*/false};
    // Drive phase. A stop that wins abandons the drive loop wherever it is (also in a start);
    // its FinishOnceSession then finishes the provider session as it is dropped.
    auto phase = co_await (wait_for_stop(in.stop) || drive_direction(std::move(drive)));
    if (phase.index() == 0 || stop_requested(in.stop)) {
      co_return true;  // the tasks are aborted as their handles go
    }
    auto& ended = std::get<1>(phase);
    if (!ended) co_return std::unexpected(std::move(ended.error()));
  }

  // Drain phase: every queued caption is handed on unless the stop comes first.
  auto drained = co_await (wait_for_stop(drain_stop) || transcript_task.handle().join());
  if (drained.index() == 0 || stop_requested(drain_stop)) {
    result = true;
  } else if (auto& end = std::get<1>(drained); !end) {
    const std::string what = end.error().kind == base::TaskError::Kind::Aborted ? "cancelled" : end.error().message;
    result = std::unexpected(EngineError::protocol("venue transcript task: " + what));
  } else {
    result = false;
  }
  transcript_task = base::ScopedTask<void>();
  relay_task = base::ScopedTask<void>();
  co_return result;
}

}  // namespace zorvel::engine
