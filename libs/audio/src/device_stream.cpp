/*
 * Lists audio devices, opens a chosen one as a cubeb stream and keeps it in the control thread's
 * table. Opening resolves the selector to a single enabled device, settles rate and latency,
 * starts a capture worker when there is a sink, then builds callbacks whose channel count is a
 * template constant. The control thread and the audio callbacks meet in a shared StreamStatus made
 * of atomics. Once its state reaches 2 or more, the data callbacks stop moving audio and no later
 * started, stopped, drained or error report replaces it.
 */
#include "device_stream.hpp"

#include "zorvel/audio/controller.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <utility>

namespace zorvel::audio {

std::string_view direction_name(DeviceDirection direction) noexcept {
  return direction == DeviceDirection::Input ? "input" : "output";
}

// Quotes and backslashes in the text are escaped so that the end of the selector stays clear
// inside an error message: the name A"B is shown as Name("A\"B").
std::string selector_debug_text(const DeviceSelector& selector) {
  std::string out = selector.kind == DeviceSelector::Kind::Id ? "Id(\"" : "Name(\"";
  for (char c : selector.text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\")";
  return out;
}

// The switch has no default label, so a value outside the listed states falls out of it and reads
// as "error".
std::string_view stream_state_text(StreamState state) noexcept {
  switch (state) {
    case StreamState::Created: return "created";
    case StreamState::Started: return "started";
    case StreamState::Stopped: return "stopped";
    case StreamState::Error: return "error";
    case StreamState::Drained: return "drained";
    case StreamState::DeviceChanged: return "device-changed";
  }
  return "error";
}

// Keep this in step with the cases in open_stream_for_width, which need a compiled instance for
// each width. 16 and 24 pass; 0, 17 and 48 do not.
bool supported_channel_count(std::uint32_t channels) noexcept {
  return (channels >= 1 && channels <= 16) || channels == 24 || channels == 32 || channels == 64;
}

std::string utf8_lossy(std::string_view bytes) { return base::utf8_lossy(bytes); }

std::expected<AudioDeviceInfo, std::string> device_info_from_backend(const BackendDevice& device,
                                                                     DeviceDirection direction) {
  if (!device.device_id) return std::unexpected(std::string("device has no stable identifier"));
  AudioDeviceInfo info;
  info.id = utf8_lossy(*device.device_id);
  // An id that is present but empty is refused like a missing one, because check_stream_presence
  // later finds a stream's device by this text.
  if (info.id.empty()) return std::unexpected(std::string("device has no stable identifier"));
  if (device.friendly_name) info.label = utf8_lossy(*device.friendly_name);
  // Checked before the narrowing cast below, which would turn 65537 channels into 1. A count of 0
  // passes here and is refused only when a stream is opened.
  if (device.max_channels > 65535) return std::unexpected(std::string("invalid channel count"));
  info.rate = device.default_rate;
  info.channels = static_cast<std::uint16_t>(device.max_channels);
  info.direction = direction;
  // The preferred field is a set of bits; the multimedia bit alone decides the default mark,
  // whatever other bits are set.
  info.is_default = (device.preferred & kPreferMultimedia) != 0;
  return info;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Shared by both callback kinds: the state and device-changed reports and the timing.
class CallbacksBase : public BackendCallbacks {
 public:
  CallbacksBase(std::shared_ptr<StreamStatus> status, bool timing, LiveFlag running)
      : status_(std::move(status)), timing_(timing), running_(std::move(running)) {}

  void state(BackendStreamState reported) noexcept override {
    // These numbers are the stored form of the stream state. 3, the error state, also stands for a
    // report that matches none of the cases.
    std::uint8_t next = 3;
    switch (reported) {
      case BackendStreamState::Started: next = 1; break;
      case BackendStreamState::Stopped: next = 2; break;
      case BackendStreamState::Drained: next = 4; break;
      case BackendStreamState::Error: next = 3; break;
    }
    // Only a state below 2 may be replaced. A failed exchange reloads current, so the loop ends
    // either with next stored or on finding a final state set by another thread. Example: Error
    // stores 3, and a Stopped report after it leaves the 3 in place.
    std::uint8_t current = status_->state.load();
    while (current < 2 && !status_->state.compare_exchange_weak(current, next)) {
    }
    // The state is loaded again because current is stale after a successful exchange: going from 1
    // to 2 leaves 1 in current, and the capture worker's flag would stay set.
    if (status_->state.load() >= 2 && running_) running_->store(false);
  }

  void device_changed() noexcept override {
    // Stored without the check made in state(), so a device change also replaces an earlier stop
    // or error.
    status_->state.store(static_cast<std::uint8_t>(StreamState::DeviceChanged));
    if (running_) running_->store(false);
  }

 protected:
  // Created (0) counts as moving too, so a data callback that arrives before the Started report
  // still carries audio.
  bool moving() const noexcept { return status_->state.load() <= 1; }
  SteadyClock::time_point timing_start() const noexcept {
    return timing_ ? SteadyClock::now() : SteadyClock::time_point{};
  }
  void timing_end(SteadyClock::time_point start) noexcept {
    if (!timing_) return;
    const auto us = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start).count());
    // Keeps a running maximum without a lock. A failed exchange reloads seen, so the loop ends
    // once the stored value is at least as large. With 250 stored, 180 changes nothing and 400
    // replaces it.
    std::uint64_t seen = status_->max_callback_us.load();
    while (us > seen && !status_->max_callback_us.compare_exchange_weak(seen, us)) {
    }
  }

  std::shared_ptr<StreamStatus> status_;
  bool timing_;
  // The capture worker's live flag. It is null for a stream without a capture worker, hence the
  // test before each store.
  LiveFlag running_;
};

// Capture side of a stream: passes interleaved samples to the writer it owns. Making N a template
// argument fixes the frame-to-sample factor at compile time.
template <unsigned N>
class InputCallbacks final : public CallbacksBase {
 public:
  InputCallbacks(std::shared_ptr<StreamStatus> status, bool timing, LiveFlag running,
                 CaptureWriter writer, std::atomic<std::uint64_t>* activity)
      : CallbacksBase(std::move(status), timing, std::move(running)), writer_(std::move(writer)), activity_(activity) {}

  long data(const float* input, float*, long frames) noexcept override {
    const auto start = timing_start();
    // The writer counts samples, not frames: 480 frames at N = 2 push 960 samples. After a final
    // state the input is dropped here but still counted below.
    if (moving() && input != nullptr && frames > 0) {
      writer_.push(input, static_cast<std::size_t>(frames) * N);
    }
    // A negative frame count is raised to 0 first, as the conversion to unsigned would make it
    // enormous.
    const auto n = static_cast<std::uint64_t>(std::max(frames, 0L));
    status_->requested_frames.fetch_add(n);
    if (activity_ != nullptr) activity_->fetch_add(n, std::memory_order_relaxed);
    timing_end(start);
    // cubeb reads a count below the requested one as the end of the stream, so the full count goes
    // back even when nothing was pushed.
    return frames;
  }

 private:
  CaptureWriter writer_;
  std::atomic<std::uint64_t>* activity_;  // outlives the stream (the controller's cell)
};

// Playback side of a stream: fills the library's buffer from the queue, and writes silence once
// the state is final.
template <unsigned N>
class OutputCallbacks final : public CallbacksBase {
 public:
  OutputCallbacks(std::shared_ptr<StreamStatus> status, bool timing, LiveFlag running,
                  PlaybackConsumer playback, std::atomic<std::uint64_t>* activity)
      : CallbacksBase(std::move(status), timing, std::move(running)),
        playback_(std::move(playback)),
        activity_(activity) {}

  long data(const float*, float* output, long frames) noexcept override {
    const auto start = timing_start();
    const std::size_t n = static_cast<std::size_t>(std::max(frames, 0L));
    std::size_t taken = 0;
    if (output != nullptr) {
      if (moving()) {
        taken = playback_.pull_frames<N>(output, n);
      } else {
        // The buffer must be written even when the stream is over, since the library would
        // otherwise play whatever the memory held. The queue is not touched.
        std::fill_n(output, n * N, 0.0f);
      }
    }
    // Requested counts what the library asked for, played only what the queue gave. A request for
    // 480 frames that draws 300 adds 480 and 300, so the gap shows how much was missing.
    status_->requested_frames.fetch_add(n);
    status_->played_frames.fetch_add(taken);
    if (activity_ != nullptr) activity_->fetch_add(n, std::memory_order_relaxed);
    timing_end(start);
    return frames;
  }

 private:
  PlaybackConsumer playback_;
  std::atomic<std::uint64_t>* activity_;  // outlives the stream (the controller's cell)
};

// Although this struct is passed by value, capture and playback refer to the caller's own
// optionals. Moving out of them while opening therefore empties the caller's objects, and these
// must live until the opening returns.
struct BuildArgs {
  AudioControlState& state;
  const void* handle;
  const AudioDeviceInfo& device;
  std::shared_ptr<StreamStatus> status;
  std::optional<CaptureWorker>& capture;
  std::optional<PlaybackConsumer>& playback;
  std::uint32_t latency;
};

template <unsigned N>
std::expected<DeviceStream, std::string> open_stream_n(BuildArgs a) {
  BackendStreamParams params;
  params.direction = a.device.direction;
  params.rate = a.device.rate;
  params.channels = N;
  params.layout = N == 1 ? ChannelLayout::Mono : N == 2 ? ChannelLayout::Stereo : ChannelLayout::Undefined;
  params.disable_device_switching = true;

  const bool timing = a.state.diagnostics;
  std::unique_ptr<BackendCallbacks> callbacks;
  // Shared with the callbacks so that a stop, error or lost device reported on a library thread
  // also tells the capture worker.
  LiveFlag running = a.capture ? a.capture->handle.live() : nullptr;
  if (a.device.direction == DeviceDirection::Output) {
    if (!a.playback) return std::unexpected(std::string("output queue missing"));
    // The consumer is copied, not moved: the caller still sets the output format through its own
    // one after the stream is built.
    callbacks = std::make_unique<OutputCallbacks<N>>(a.status, timing, running, *a.playback, a.state.output_frames);
  } else {
    if (!a.capture) return std::unexpected(std::string("capture writer missing"));
    // Only the writer moves into the callbacks. The worker's handle stays with the caller until
    // the stream exists, so that an early return still ends the worker.
    callbacks = std::make_unique<InputCallbacks<N>>(a.status, timing, running, std::move(a.capture->writer),
                                                   a.state.capture_frames);
  }

  // Only libcubeb's AudioUnit backend reports device changes to a stream.
  const bool device_changed = a.state.backend_id == "audiounit";
  // The library receives a raw pointer to the callbacks. Moving the unique_ptr into the result
  // later does not move the object itself, so the pointer stays valid for as long as the result
  // keeps it.
  auto stream = a.state.backend->stream_init("Zorvel audio", a.handle, params, a.latency,
                                             callbacks.get(), device_changed);
  if (!stream) {
    return std::unexpected(fmt::format("cubeb stream {} at {} Hz / {} channels: {}", a.device.label,
                                       a.device.rate, N, backend_error_name(stream.error())));
  }
  DeviceStream s;
  s.stream = std::move(*stream);
  s.callbacks = std::move(callbacks);
  s.id = a.device.id;
  s.label = a.device.label;
  s.rate = a.device.rate;
  s.channels = static_cast<std::uint16_t>(N);
  s.direction = a.device.direction;
  s.is_default = a.device.is_default;
  s.status = a.status;
  if (a.capture) s.capture = std::move(a.capture->handle);
  if (a.playback) s.playback = a.playback->shared();
  return s;
}

std::expected<DeviceStream, std::string> open_stream_for_width(std::uint32_t channels, BuildArgs a) {
  // Turns the runtime count into a template argument: 2 calls open_stream_n<2>. A count without a
  // case, such as 20, is an error, because running it at another width would split the samples
  // into the wrong frames.
  switch (channels) {
#define ZORVEL_WIDTH(N) \
  case N: return open_stream_n<N>(a);
    ZORVEL_WIDTH(1) ZORVEL_WIDTH(2) ZORVEL_WIDTH(3) ZORVEL_WIDTH(4) ZORVEL_WIDTH(5) ZORVEL_WIDTH(6)
    ZORVEL_WIDTH(7) ZORVEL_WIDTH(8) ZORVEL_WIDTH(9) ZORVEL_WIDTH(10) ZORVEL_WIDTH(11)
    ZORVEL_WIDTH(12) ZORVEL_WIDTH(13) ZORVEL_WIDTH(14) ZORVEL_WIDTH(15) ZORVEL_WIDTH(16)
    ZORVEL_WIDTH(24) ZORVEL_WIDTH(32) ZORVEL_WIDTH(64)
#undef ZORVEL_WIDTH
    default:
      return std::unexpected(
          fmt::format("unsupported client channel count {}; refusing to reinterpret audio", channels));
  }
}

// Latency in frames: the library's minimum for these parameters (20 ms when it cannot say),
// at least 10 ms and 1 frame, at most 96000 frames.
std::uint32_t stream_latency(Backend& backend, const AudioDeviceInfo& device) {
  BackendStreamParams params;
  params.direction = device.direction;
  params.rate = device.rate;
  params.channels = device.channels;
  params.layout = device.channels == 1   ? ChannelLayout::Mono
                  : device.channels == 2 ? ChannelLayout::Stereo
                                         : ChannelLayout::Undefined;
  auto min = backend.min_latency(params);
  // At 48000 Hz the fallback is 960 frames and the lower bound 480, so a library minimum of 256 is
  // raised to 480.
  std::uint32_t latency = min ? *min : device.rate / 50;
  latency = std::max(latency, device.rate / 100);
  // Below 100 Hz the integer division above gives 0, which this raises to one frame.
  latency = std::max<std::uint32_t>(latency, 1);
  return std::min<std::uint32_t>(latency, 96000);
}

// Whether the turn under way has waited for the server's answer for the limit.
bool turn_unanswered(const AudioControlState& state) {
  return state.sound_server != nullptr && state.sound_server->turn_unanswered();
}

// A failed listing: a server that does not answer says so (the watch knew it, or the listing
// waited for it for the limit), the library's own failures are named by their code.
AudioError enumerate_failure(const AudioControlState& state, int code) {
  if (code == kBackendServerSilent || turn_unanswered(state)) return sound_server_not_responding();
  return fmt::format("cubeb enumerate: {}", backend_error_name(code));
}

// What a listing or opening answers without a library context, or with one whose connection is lost.
AudioError without_context(AudioError::Kind kind) {
  return kind == AudioError::Kind::server_not_responding ? sound_server_not_responding() : sound_server_unreachable();
}

}  // namespace

std::expected<void, std::string> DeviceStream::start() {
  if (!stream) return std::unexpected(std::string("stream closed"));
  const int rc = stream->start();
  if (rc != 0) return std::unexpected(fmt::format("cubeb start: {}", backend_error_name(rc)));
  return {};
}

std::expected<std::uint32_t, std::string> DeviceStream::output_latency() {
  if (!stream) return std::unexpected(std::string("stream closed"));
  std::uint32_t frames = 0;
  if (stream->latency(frames) != 0) return std::unexpected(std::string("output latency unavailable"));
  return frames;
}

// Reads status without a null test, so call it only on a stream that has been opened.
void DeviceStream::diagnostics_line() const {
  std::uint64_t queued_ms = 0;
  // Example: 4800 queued samples at a rate of 48000 are 100 ms. A rate of 0 leaves the value at 0
  // instead of dividing by it.
  if (playback && rate != 0) queued_ms = playback->queued_samples() * 1000 / rate;
  base::diag_err(
      "ZORVEL_CUBEB device={} rate={} channels={} state={} requested_frames={} played_frames={} "
      "queued_ms={} max_callback_us={}",
      label, rate, channels, stream_state_text(status->current_state()),
      status->requested_frames.load(), status->played_frames.load(), queued_ms,
      status->max_callback_us.load());
}

// The state is stored before stop() is called, so a Stopped report caused by stopping finds a
// final state and cannot hide that the device was lost. The stream object itself stays until
// release().
void DeviceStream::mark_lost() noexcept {
  if (status) status->state.store(static_cast<std::uint8_t>(StreamState::DeviceChanged));
  if (capture.live()) capture.live()->store(false);
  // The audio server may have moved the stream to another device: stop it there too, so
  // nothing it still buffers is heard on a device nobody chose.
  if (stream) stream->stop();
}

// The order matters. The library stream goes first because it holds a raw pointer to the
// callbacks; the callbacks go next, and the capture writer inside them; only then is the worker
// stopped. The destructor runs this again after an explicit call and finds the stream already
// null.
void DeviceStream::release() noexcept {
  if (capture.live()) capture.live()->store(false);
  if (stream) {
    stream->stop();
    stream.reset();  // no callback runs after this
  }
  callbacks.reset();
  capture.stop();
  playback.reset();
}

std::expected<std::vector<AudioDeviceInfo>, AudioError> list_devices_request(AudioControlState& state,
                                                                             DeviceDirection direction) {
  if (!state.backend) return std::unexpected(without_context(state.no_context_error));
  if (state.backend->connection_lost()) return std::unexpected(sound_server_unreachable());
  auto list = state.backend->enumerate(direction);
  if (!list) return std::unexpected(enumerate_failure(state, list.error()));
  std::vector<AudioDeviceInfo> devices;
  for (const BackendDevice& d : (*list)->devices()) {
    // Disabled devices are skipped before they are examined, so a missing id on one of them does
    // no harm. On an enabled device it fails the whole listing.
    if (d.state != BackendDeviceState::Enabled) continue;
    auto info = device_info_from_backend(d, direction);
    if (!info) return std::unexpected(std::move(info.error()));
    devices.push_back(std::move(*info));
  }
  list->reset();  // released before the reply
  return devices;
}

std::expected<OpenedStream, AudioError> open_device_stream(AudioControlState& state,
                                                            const DeviceSelector& selector,
                                                            DeviceDirection direction,
                                                            std::optional<BlockSink> sink,
                                                            std::optional<PlaybackConsumer> playback) {
  if (!state.backend) return std::unexpected(without_context(state.no_context_error));
  if (state.backend->connection_lost()) return std::unexpected(sound_server_unreachable());
  // 1-2. The enabled devices of the direction; the list stays alive until the stream is built.
  auto list = state.backend->enumerate(direction);
  if (!list) return std::unexpected(enumerate_failure(state, list.error()));
  std::vector<std::pair<AudioDeviceInfo, const void*>> devices;
  for (const BackendDevice& d : (*list)->devices()) {
    if (d.state != BackendDeviceState::Enabled) continue;
    auto info = device_info_from_backend(d, direction);
    if (!info) return std::unexpected(std::move(info.error()));
    devices.emplace_back(std::move(*info), d.handle);
  }

  // 3-4. Exactly one explicitly named device.
  const std::pair<AudioDeviceInfo, const void*>* match = nullptr;
  // Counts all hits instead of taking the first, so two devices with the same name are reported as
  // ambiguous and list order never decides.
  std::size_t matches = 0;
  for (const auto& entry : devices) {
    if (selector.matches(entry.first)) {
      match = &entry;
      ++matches;
    }
  }
  if (matches == 0) {
    return std::unexpected(fmt::format("selected device unavailable: {}", selector_debug_text(selector)));
  }
  if (matches > 1) {
    return std::unexpected(fmt::format("ambiguous device selection: {}; choose a stable device id",
                                       selector_debug_text(selector)));
  }
  // cubeb takes a null device as the system default, so passing it on could open a device the user
  // did not name.
  if (match->second == nullptr) {
    return std::unexpected(std::string("explicit device resolved to default-device sentinel"));
  }
  AudioDeviceInfo device = match->first;
  const void* handle = match->second;

  // 5-6. The rate: the device's own, else the library's preferred one.
  if (device.rate == 0) {
    auto preferred = state.backend->preferred_rate();
    if (!preferred) {
      return std::unexpected(
          fmt::format("device client rate unavailable: {}", backend_error_name(preferred.error())));
    }
    device.rate = *preferred;
  }
  // Both bounds are allowed, and the test covers the library's preferred rate as well as the
  // device's own.
  if (device.rate < 8000 || device.rate > 768000) {
    return std::unexpected(fmt::format("unsupported device rate {}", device.rate));
  }

  // 7. The shared status.
  auto status = std::make_shared<StreamStatus>();
  const std::uint32_t latency = stream_latency(*state.backend, device);

  // 8. The capture worker; its ring holds its fixed depth in time and several of the largest
  // callbacks the library may deliver for this latency (it may hand over up to two periods at
  // once).
  std::optional<CaptureWorker> capture;
  if (sink) {
    CaptureWorkerOptions options;
    // A latency of 960 frames makes this at least 1920.
    options.largest_callback_frames = 2 * std::max(latency, frames_per_block(device.rate));
    options.diagnostics = state.diagnostics;
    options.server_stops = state.server_stops;
    auto worker = spawn_capture_worker(device.channels, device.rate, std::move(*sink), options);
    if (!worker) return std::unexpected(std::move(worker.error()));
    capture.emplace(std::move(*worker));
  }

  // 9-11. The stream for this width; the capture worker is stopped on every failure (its
  // handle's destructor joins it).
  auto built = open_stream_for_width(device.channels,
                                     BuildArgs{state, handle, device, status, capture, playback, latency});
  list->reset();
  // An opening the server left unanswered for the limit (a PipeWire graph that stood still: libpulse
  // gives the stream up after 30 s) is the server's failure; the server counts as not answering
  // until an opening is answered within the limit.
  if (state.sound_server != nullptr) {
    if (!built && turn_unanswered(state)) {
      base::diag_err("ZORVEL_AUDIO_OPEN {} left unanswered by the sound server: {}", device.id, built.error());
      state.sound_server->opening_unanswered();
      return std::unexpected(sound_server_not_responding());
    }
    // Also reached by an opening that failed in time: a refusal is still an answer from the
    // server.
    state.sound_server->opening_answered();
  }
  if (!built) return std::unexpected(std::move(built.error()));
  DeviceStream stream = std::move(*built);

  // 12. The queue learns the output format before the stream starts.
  if (playback) playback->set_output_format(device.rate, device.channels);

  // 13-14. Start, then an id (only started streams consume one).
  if (auto started = stream.start(); !started) return std::unexpected(std::move(started.error()));
  // Tested before the increment so that the counter cannot wrap round to an id already in the
  // table. With last_stream_id at 0, the first stream gets id 1.
  if (state.last_stream_id == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(std::string("audio stream id exhausted"));
  }
  const std::uint64_t id = ++state.last_stream_id;

  // 15-17.
  base::diag_err("ZORVEL_AUDIO_OPEN backend={} id={} rate={} channels={} float32=true",
                 state.backend_id, device.id, device.rate, device.channels);
  // Filled in before the stream is moved into the table, which empties the local one. The reply
  // shares status and queue with the table entry, so its holder sees later changes.
  OpenedStream opened{device, status, id, device.rate, device.channels, stream.playback, stream.capture.stats()};
  state.streams.emplace(id, std::move(stream));
  return opened;
}

// The backend is used only for a direction that has a stream still running, so it must exist
// whenever the table holds such a stream.
void check_stream_presence(AudioControlState& state) {
  for (DeviceDirection direction : {DeviceDirection::Input, DeviceDirection::Output}) {
    bool any = false;
    for (const auto& [id, s] : state.streams) {
      any = any || (s.direction == direction && !is_terminal(s.status->current_state()));
    }
    if (!any) continue;
    auto list = state.backend->enumerate(direction);
    if (!list) continue;
    std::set<std::string> present;
    for (const BackendDevice& d : (*list)->devices()) {
      // Ids go through the same conversion as when the stream was opened. Comparing raw bytes
      // would make an id with invalid UTF-8 look absent and its stream lost.
      if (d.state == BackendDeviceState::Enabled && d.device_id) present.insert(utf8_lossy(*d.device_id));
    }
    for (auto& [id, s] : state.streams) {
      if (s.direction == direction && !present.contains(s.id)) s.mark_lost();
    }
  }
}

}  // namespace zorvel::audio
