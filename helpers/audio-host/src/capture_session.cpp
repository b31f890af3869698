#include "capture_session.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "delivery_watch.hpp"
#include "pcm_output.hpp"
#include "process_tree.hpp"
#include "protocol.hpp"
#include "stream_mixer.hpp"
#include "zorvel/audio/capture.hpp"
#include "zorvel/platform/console_signals.hpp"
#include "zorvel/platform/process.hpp"
#include "zorvel/platform/process_audio.hpp"

namespace zorvel::audio_host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kCaptureChannels = platform::kRecordingChannels;  // the output is mono
constexpr std::chrono::milliseconds kTick{10};
// The most the mixer hands on at once; after a longer stall the clock skips ahead.
constexpr std::uint64_t kMaxPushFrames = kSampleRate / 10;

std::uint64_t frames_since(Clock::duration elapsed) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (ns <= 0) return 0;
  const auto n = static_cast<std::uint64_t>(ns);
  return n / 1'000'000'000u * kSampleRate + n % 1'000'000'000u * kSampleRate / 1'000'000'000u;
}

struct Session {
  platform::ProcessIdentity parent;
  std::optional<platform::ProcessIdentity> target;
  StreamMixer& mixer;
  platform::ProcessAudioCapture& recordings;
  audio::CaptureWriter& ring;
  const PcmWriter& pcm;
  const std::atomic<bool>& output_stopped;

  // Once the selected process has ended, what it played is still on its way: in the server's
  // recordings of its streams, which end once the server has removed them (it does so on seeing
  // the process's end), in the mixer's queues, in the block being filled and in the ring. The
  // capture ends once all of that is written: its streams no longer recorded, the mixer done with
  // them, and the block holding their last frame written. (A server that fails meanwhile has
  // nothing more to deliver.)
  struct Ending {
    bool begun = false;                     // the selected process has ended
    bool pushed_all = false;                // its last frame is pushed; the capture ends at last_block_end
    std::uint64_t last_block_end = 0;       // in frames pushed
  };

  bool ended_whole(Ending& ending, std::uint64_t pushed) {
    if (!ending.pushed_all && (recordings.failure() || (recordings.recording_count_of(target->pid) == 0 &&
                                                        !mixer.playing_out()))) {
      ending.pushed_all = true;
      ending.last_block_end = (pushed + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    }
    return ending.pushed_all && pcm.frames_written() >= ending.last_block_end;
  }

  // One pass per tick: stop conditions first, then what the recordings delivered (every
  // kDeliveryLookInterval), then the frames the clock says are due.
  std::expected<void, std::string> capture_loop() {
    std::vector<float> mixed;
    std::uint64_t emitted = 0;
    std::uint64_t pushed = 0;
    const auto start = Clock::now();
    DeliveryWatch delivery;
    auto next_look = start;
    Ending ending;
    for (;;) {
      if (platform::console_stop_requested() || output_stopped.load() || parent.handle.has_exited())
        return {};
      if (!ending.begun && target && target->handle.has_exited()) ending.begun = true;
      if (ending.begun && ended_whole(ending, pushed)) return std::unexpected(std::string("selected process exited"));
      if (!ending.begun) {
        if (auto failure = recordings.failure()) return std::unexpected(*failure);
      }

      pollfd waits[3] = {{parent.handle.native(), POLLIN, 0},
                         {target && !ending.begun ? target->handle.native() : -1, POLLIN, 0},
                         {platform::console_stop_fd(), POLLIN, 0}};
      ::poll(waits, 3, static_cast<int>(kTick.count()));

      if (const auto now = Clock::now(); now >= next_look) {
        if (const std::string line = delivery.look(recordings.delivery(), now); !line.empty()) write_event_line(line);
        next_look = now + kDeliveryLookInterval;
      }

      std::uint64_t due = frames_since(Clock::now() - start) - emitted;
      if (due > kMaxPushFrames) {
        emitted += due - kMaxPushFrames;
        due = kMaxPushFrames;
      }
      if (due == 0) continue;
      mixer.mix(due, mixed);
      audio::capture_writer_push(ring, mixed.data(), mixed.size());
      emitted += due;
      pushed += due;
    }
  }
};

}  // namespace

std::expected<void, std::string> run_capture(const CaptureCommand& command) {
  const ProcessId self = platform::current_process_id();
  auto parents = platform::snapshot_parent_map();
  if (!parents) return std::unexpected(parents.error());
  if (auto checked = check_process_tree(command.target, command.excluded_pid, self, *parents); !checked)
    return std::unexpected(checked.error());

  auto parent = platform::process_identity(command.excluded_pid);
  if (!parent) return std::unexpected(parent.error());
  std::optional<platform::ProcessIdentity> target;
  if (const auto* process = std::get_if<ProcessTarget>(&command.target)) {
    auto identity = platform::process_identity(process->pid);
    if (!identity) return std::unexpected(identity.error());
    if (!platform::identity_matches(*identity, process->expected_exe, process->expected_start))
      return std::unexpected(std::string("selected process identity changed; refresh the process list"));
    target = std::move(*identity);
  }

  // Streams are matched against the process tree as it is when they appear.
  StreamMixer mixer({.channels = kCaptureChannels});
  const CaptureTarget capture_target = command.target;
  const ProcessId excluded = command.excluded_pid;
  auto recordings = platform::ProcessAudioCapture::open(
      [capture_target, excluded](std::optional<ProcessId> owner) {
        const auto now = platform::snapshot_parent_map();
        return now && stream_selected(capture_target, excluded, owner, *now);
      },
      mixer);
  if (!recordings) return std::unexpected(recordings.error());

  std::atomic<bool> output_stopped{false};
  PcmWriter pcm(STDOUT_FILENO, output_stopped);
  audio::CaptureWorkerOptions options;
  options.largest_callback_frames = static_cast<std::uint32_t>(kMaxPushFrames);
  options.diagnostics = audio::audio_diagnostics_enabled();
  auto worker = audio::spawn_capture_worker(
      kCaptureChannels, kSampleRate,
      [&pcm](audio::CaptureBlock block) {
        if (block.is_live()) pcm.write_block(block.samples, block.channels);
      },
      options);
  if (!worker) return std::unexpected(worker.error());

  std::expected<void, std::string> result;
  if (auto installed = platform::install_console_stop_handler(); !installed) {
    result = std::unexpected(installed.error());
  } else if (parent->handle.has_exited() || (target && target->handle.has_exited())) {
    result = std::unexpected(std::string("selected or parent process exited before capture"));
  } else {
    write_event_line(format_line());
    mixer.discard_buffered();  // start from what plays now
    Session session{std::move(*parent), std::move(target), mixer, **recordings,
                    worker->writer, pcm, output_stopped};
    result = session.capture_loop();
  }

  // Teardown: stop recording, then stop the worker (a partial block is not written).
  recordings->reset();
  worker->handle.stop();
  return result;
}

}  // namespace zorvel::audio_host
