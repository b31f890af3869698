/*
 * Keeps a capture stream open on the Listen cable and forwards its blocks to the listen sender. A
 * follow thread opens the stream, watches it for an end or a stall, opens it again when needed and
 * records the result in a shared state cell. Each attempt to open takes a new stream generation,
 * and blocks carrying an older one are dropped. The request number ties the forwarding to one
 * listen request in the same way.
 */
#include "zorvel/audio/bus_monitor.hpp"

#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <fmt/format.h>

#include <optional>

namespace zorvel::audio {

// Runs for each captured block and drops it when the follow is stopping, the stream has been
// replaced, the block is no longer live or the listen request is no longer current.
void forward_bus_block(const BusSink& sink, CaptureBlock block) {
  if (sink.stop->load() || !sink.stream_generation->is_current(sink.generation)) return;
  if (!block.is_live()) return;
  const BusForwardTarget& target = sink.target;
  if (!target.request_counter->is_current(target.request_number)) return;
  if (!target.sender) return;
  ListenBlock out{std::move(block.samples), block.channels, kMeetingBusSourceTag, block.rate};
  const auto result =
      target.sender->try_send(std::move(out), block.captured_at, target.request_counter.get(), target.request_number);
  if (result == ListenSendResult::Full) {
    const std::uint64_t count = target.dropped->fetch_add(1) + 1;
    // Logs drops 1, 2, 4, 8 and so on, so a queue that stays full does not flood the log.
    if (base::is_power_of_two(count)) base::diag_err("ZORVEL_BUS capture_queue_dropped_chunks={}", count);
  }
}

// Reads the routes and both device lists anew at each attempt, so devices that changed since the
// last one are found. Only the capture endpoint is opened, but the render endpoint must resolve
// too.
std::expected<AudioStream, AudioError> meeting_bus_capture_step(AudioController& controller, BusSink sink) {
  auto routes = windows_routes_snapshot();
  if (!routes) return std::unexpected(routes.error());
  auto inputs = controller.list_devices(DeviceDirection::Input, ListingWait::ForAnswer);
  if (!inputs) return std::unexpected(inputs.error());
  auto outputs = controller.list_devices(DeviceDirection::Output, ListingWait::ForAnswer);
  if (!outputs) return std::unexpected(outputs.error());
  auto cable = resolve_listen_route(*routes, *inputs, *outputs);
  if (!cable) return std::unexpected(cable.error());
  BlockSink block_sink = [sink = std::move(sink)](CaptureBlock block) { forward_bus_block(sink, std::move(block)); };
  return controller.open_stream(DeviceSelector::by_id(cable->capture.id), DeviceDirection::Input,
                                std::move(block_sink), std::nullopt);
}

namespace {

// One pass checks the open stream, then opens one if there is none. A stream that ended or stalled
// is reset in the first half, so the second half tries to replace it in the same pass.
void meeting_bus_follow_loop(AudioController& controller, const std::shared_ptr<base::Generation>& stream_generation,
                             const BusForwardTarget& target, const std::function<void()>& lost,
                             MeetingBusState::Cell& cell, const std::shared_ptr<std::atomic<bool>>& stop,
                             FollowWaker& waker, const base::Clock& clock, base::Sender<std::monostate>& report) {
  std::optional<AudioStream> stream;
  CaptureStallWatch stall;
  while (!stop->load()) {
    const auto now = clock.now();
    const bool server_paused = controller.sound_server().paused;
    if (stream && stream->has_ended()) {
      stream_generation->bump();  // no block of the lost stream is forwarded from here on
      if (lost) lost();
      stream.reset();
      stall.forget_stall();
      MeetingBusState::update(cell, {std::string(kMeetingBusLostText), 0, 0, false}, 1);
    } else if (stream) {
      // Open but silent past the limit (a suspended sink, a cut link): Listen waits for it and the
      // state says so (told once), and the bus is opened again until a stream delivers, which is
      // the bus back. The server's silence is not the bus's.
      switch (stall.update(delivered_frames(*stream), now, server_paused)) {
        case CaptureStallEvent::Stalled:
          // The generation moves on before the stream is closed, so a block still on its way is
          // dropped. `lost` is not called here, because a stall may pass.
          stream_generation->bump();
          MeetingBusState::update(cell, {std::string(kMeetingBusStalledText), 0, 0, true, true}, 0);
          stream.reset();
          break;
        case CaptureStallEvent::StalledAgain:
          stream_generation->bump();
          stream.reset();
          break;
        case CaptureStallEvent::Delivering: MeetingBusState::update(cell, {std::nullopt, 0, 0, true}, 0); break;
        case CaptureStallEvent::None: break;
      }
    }
    if (!stream) {
      // The sink keeps this number, and any later bump makes its blocks outdated.
      const std::uint64_t g = stream_generation->bump();
      auto opened = meeting_bus_capture_step(controller, BusSink{stop, stream_generation, target, g});
      if (opened) {
        stream.emplace(std::move(*opened));
        // The clock is read again because opening can take time, which must not count as silence
        // of the new stream.
        stall.start(delivered_frames(*stream), clock.now());
        // After a stall, the stream opened since is ready once it delivers.
        if (!stall.stall_told()) MeetingBusState::update(cell, {std::nullopt, 0, 0, true}, 0);
      } else {
        // A bus that stalled and cannot be opened again is lost: Listen, which waited for it, stops.
        const bool waited = stall.stall_told();
        stall.forget_stall();
        if (waited && lost) lost();
        MeetingBusState::update(cell, {opened.error(), 0, 0, false}, waited ? 1 : 0);
      }
    }
    // Sent once, after the first pass, so the state cell already holds the outcome of the first
    // attempt when the spawning call returns.
    if (report) {
      (void)report.try_send(std::monostate{});
      report.reset();
    }
    waker.wait(kFollowPassInterval, clock);
  }
  stream.reset();
}

}  // namespace

MeetingBusFollow::~MeetingBusFollow() {
  // Without a stop flag no thread was kept, so there is nothing to end. Otherwise blocks are cut
  // off first, then the thread is told to stop, woken from its wait and joined.
  if (!stop_) return;
  stream_generation_->bump();
  stop_->store(true);
  waker_->wake();
  if (thread_.joinable()) thread_.join();
}

// Waits for the thread's first pass. A bus that cannot be opened is no error here; it shows in the
// state cell and is tried again. `clock` is captured by reference and must outlive the thread.
std::expected<std::unique_ptr<MeetingBusFollow>, std::string> spawn_meeting_bus_follow(
    std::shared_ptr<AudioController> controller, std::shared_ptr<base::Generation> stream_generation,
    BusForwardTarget target, std::function<void()> lost, const base::Clock& clock) {
  std::unique_ptr<MeetingBusFollow> follow(new MeetingBusFollow());
  follow->cell_ = std::make_shared<MeetingBusState::Cell>();
  follow->stop_ = std::make_shared<std::atomic<bool>>(false);
  follow->stream_generation_ = stream_generation;
  follow->waker_ = std::make_shared<FollowWaker>();
  auto [report_tx, report_rx] = base::channel<std::monostate>(1);
  auto report = std::make_shared<base::Sender<std::monostate>>(std::move(report_tx));
  auto thread = base::start_named_thread(
      "meeting-bus-follow", [controller, stream_generation, target, lost, cell = follow->cell_, stop = follow->stop_,
                             waker = follow->waker_, report, &clock] {
        meeting_bus_follow_loop(*controller, stream_generation, target, lost, *cell, stop, *waker, clock, *report);
        // Closes the channel if the loop ended without a report, so the receive below cannot wait
        // forever.
        report->reset();
      });
  if (!thread) {
    // Makes the destructor return at once, as there is no thread to join.
    follow->stop_.reset();
    return std::unexpected(fmt::format("meeting bus monitor: {}", thread.error()));
  }
  if (!report_rx.receive_blocking()) {
    // The loop has already returned by now, and destroying a thread object that is neither joined
    // nor detached would end the program.
    thread->detach();
    follow->stop_.reset();
    return std::unexpected(std::string("meeting bus monitor exited during initialization"));
  }
  follow->thread_ = std::move(*thread);
  return follow;
}

// Each start gets its own stream generation, beginning at 0, while the controller is shared by all
// starts.
MeetingBusStarter meeting_bus_starter(std::shared_ptr<AudioController> controller) {
  return [controller](const std::shared_ptr<base::Generation>& request_counter, std::uint64_t request_number,
                      const ListenCaptureLinks& links)
             -> std::expected<std::unique_ptr<RunningBusMonitor>, std::string> {
    BusForwardTarget target{request_counter, request_number, links.sender};
    auto lost = [request_counter, request_number, stop_listen = links.stop_listen_if_current] {
      if (stop_listen) stop_listen(*request_counter, request_number);
    };
    auto follow = spawn_meeting_bus_follow(controller, std::make_shared<base::Generation>(0), std::move(target), lost);
    if (!follow) return std::unexpected(follow.error());
    return std::unique_ptr<RunningBusMonitor>(std::move(*follow));
  };
}

}  // namespace zorvel::audio
