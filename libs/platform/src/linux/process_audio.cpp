#include "zorvel/platform/process_audio.hpp"

#include "linux/libpulse_overrides.hpp"
#include "linux/pulse_connection.hpp"
#include "linux/stream_owner.hpp"
#include "zorvel/base/decimal.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <string_view>

namespace zorvel::platform {

namespace {

std::string server_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

PlaybackStream stream_of(const pa_sink_input_info& info, std::string_view local_host) {
  PlaybackStream stream;
  stream.index = info.index;
  stream.sink = info.sink;
  stream.owner = pulse::stream_owner(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID),
                                     pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_HOST),
                                     local_host);
  return stream;
}

// PipeWire's pulse server names itself "PulseAudio (on PipeWire 0.3.65)". A server that did not
// answer counts as PulseAudio.
bool on_pipewire(const pa_server_info* info) {
  return info != nullptr && info->server_name != nullptr && std::strstr(info->server_name, "PipeWire") != nullptr;
}

}  // namespace

std::optional<ProcessId> pulse::stream_owner(const char* process_id, const char* process_host,
                                             std::string_view local_host) {
  if (process_id == nullptr) return std::nullopt;
  if (process_host != nullptr && !local_host.empty() && local_host != process_host) return std::nullopt;
  const auto pid = base::parse_decimal_u32(process_id);
  if (!pid || *pid == 0) return std::nullopt;
  return pid;
}

// ---------------------------------------------------------------------------------------------
// One-shot listing on a private main loop.

std::expected<std::vector<PlaybackStream>, std::string> list_playback_streams(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pulse::DrivenConnection connection(pulse::kAudioHostClient,
                                     [deadline] { return std::chrono::steady_clock::now() >= deadline; });
  // The server's text, or the library's for a time-out or a client it could not make.
  const auto error = [](const pulse::Failure& failure) -> std::string {
    using Kind = pulse::Failure::Kind;
    switch (failure.kind) {
      case Kind::no_loop:
      case Kind::no_context:
      case Kind::no_thread:
        return "cannot create an audio server client";
      case Kind::timed_out:
        return pa_strerror(PA_ERR_TIMEOUT);
      case Kind::failed:
      case Kind::loop_failed:
        break;
    }
    return pa_strerror(failure.error);
  };
  if (auto connected = connection.connect(); !connected) return std::unexpected(error(connected.error()));

  struct Listing {
    std::string host = local_host_name();
    std::vector<PlaybackStream> streams;
    bool done = false;
    bool failed = false;
  } listing;
  pa_operation* operation = pa_context_get_sink_input_info_list(
      connection.context(),
      [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        auto* state = static_cast<Listing*>(data);
        if (eol != 0) {
          state->done = true;
          state->failed = eol < 0;
          return;
        }
        state->streams.push_back(stream_of(*info, state->host));
      },
      &listing);
  if (operation == nullptr) return std::unexpected(server_error(connection.context()));
  pa_operation_unref(operation);
  if (auto listed = connection.run_until([&listing] { return listing.done; }); !listed) {
    return std::unexpected(error(listed.error()));
  }
  if (listing.failed) return std::unexpected(server_error(connection.context()));
  return std::move(listing.streams);
}

// ---------------------------------------------------------------------------------------------
// Recording on a threaded main loop. Every member below is touched with the loop's lock held
// (pulse callbacks run with it held), except the receiver, which has its own lock, and the
// atomics.

struct ProcessAudioCapture::Impl {
  struct Recording {
    Impl* owner = nullptr;
    std::uint32_t input = 0;
    std::uint32_t sink = 0;
    std::optional<ProcessId> player;  // the stream's owner
    pa_stream* stream = nullptr;  // null while the sink's monitor is being looked up
    bool ready = false;
    bool counted_pending = false;
    bool corked = false;  // the stream is paused: its recording delivers nothing, and need not
  };
  struct SinkQuery {
    Impl* owner = nullptr;
    std::uint32_t input = 0;
    std::uint32_t sink = 0;
    bool answered = false;
  };
  // A sink the server has, with its monitor and, on PulseAudio, the paused recording of that
  // monitor that keeps the sink mixing in short blocks (see the header).
  struct Sink {
    Impl* owner = nullptr;
    std::uint32_t monitor = PA_INVALID_INDEX;
    pa_stream* hold = nullptr;  // null once the server ended it
    bool counted_pending = false;
  };

  Selector selector;
  RecordingReceiver* receiver = nullptr;
  std::string host = local_host_name();
  pulse::ThreadedConnection connection;
  bool subscribed = false;
  bool server_known = false;
  // Whether the sinks are held to short blocks: on PulseAudio, not on PipeWire's pulse server
  // (see the header).
  bool hold_sinks = true;
  bool sinks_listed = false;
  bool listed = false;
  bool context_ready = false;
  int pending_setups = 0;
  std::map<std::uint32_t, std::unique_ptr<Recording>> recordings;
  std::map<std::uint32_t, std::unique_ptr<Sink>> sinks;
  std::list<SinkQuery> sink_queries;
  std::vector<pa_stream*> ended_streams;  // unreferenced at teardown, never inside their callbacks
  pa_time_event* look_again = nullptr;
  std::atomic<bool> failed{false};
  std::string failure_text;  // written once before `failed` is set
  std::atomic<std::size_t> recording_count{0};
  std::atomic<std::uint64_t> delivered_frames{0};  // by every recording, holes included

  ~Impl() {
    connection.close([this] { end_recordings(); });
  }

  pa_context* context() const { return connection.context(); }
  void signal() { connection.signal(); }

  // Waits (lock held) until `done` holds, the deadline passes or the connection fails.
  bool wait_for(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    connection.wait(timeout, [&] { return done() || failed.load(); });
    return done();
  }

  // A listing's answer: `Each` for every entry, then `Done` set.
  template <typename Info, bool Impl::*Done, void (Impl::*Each)(const Info&)>
  static void on_listed(pa_context*, const Info* info, int eol, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (eol != 0) {
      self->*Done = true;
      self->signal();
      return;
    }
    (self->*Each)(*info);
  }

  void fail(std::string text) {
    if (failed.load()) return;
    failure_text = std::move(text);
    failed.store(true);
    signal();
  }

  void on_context_state(pa_context_state_t state) {
    switch (state) {
      case PA_CONTEXT_READY:
        context_ready = true;
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        fail((context_ready ? "audio server connection lost: " : "connect to audio server: ") + server_error(context()));
        break;
      default:
        break;
    }
  }

  static void on_subscribe(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                           void* data) {
    auto* self = static_cast<Impl*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK) {
      switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW:
        case PA_SUBSCRIPTION_EVENT_CHANGE:
          if (!self->sinks.contains(index)) self->query_sink(index);
          break;
        case PA_SUBSCRIPTION_EVENT_REMOVE:
          self->forget_sink(index);
          break;
        default:
          break;
      }
      return;
    }
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
      case PA_SUBSCRIPTION_EVENT_NEW:
      case PA_SUBSCRIPTION_EVENT_CHANGE:
        self->query_input(index);
        break;
      case PA_SUBSCRIPTION_EVENT_REMOVE:
        self->stop_recording(index);
        break;
      default:
        break;
    }
    (void)c;
  }

  // The answer about one sink or stream: `Each` for it (nothing when it is gone).
  template <typename Info, void (Impl::*Each)(const Info&)>
  static void on_answer(pa_context*, const Info* info, int eol, void* data) {
    if (eol == 0 && info != nullptr) (static_cast<Impl*>(data)->*Each)(*info);
  }

  void query_sink(std::uint32_t index) {
    if (pa_operation* op =
            pa_context_get_sink_info_by_index(context(), index, on_answer<pa_sink_info, &Impl::note_sink>, this))
      pa_operation_unref(op);
  }

  // A sink seen for the first time: its monitor is noted, and its mixing held to short blocks.
  void note_sink(const pa_sink_info& info) {
    if (sinks.contains(info.index)) return;
    auto& sink = *sinks.emplace(info.index, std::make_unique<Sink>()).first->second;
    sink.owner = this;
    sink.monitor = info.monitor_source;
    if (sink.monitor == PA_INVALID_INDEX || !hold_sinks) return;
    pa_stream* stream = new_recording_stream("application capture standby");
    if (stream == nullptr) return;
    pa_stream_set_state_callback(stream, on_hold_state, &sink);
    sink.hold = stream;
    sink.counted_pending = true;
    ++pending_setups;
    const auto attributes = recording_attributes(kHoldFragmentFrames);
    const std::string device = std::to_string(sink.monitor);
    if (pa_stream_connect_record(stream, device.c_str(), &attributes,
                                 static_cast<pa_stream_flags_t>(
                                     PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                     PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND)) < 0) {
      end_hold(sink);
    }
  }

  static void on_hold_state(pa_stream* stream, void* data) {
    auto& sink = *static_cast<Sink*>(data);
    switch (pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        sink.owner->setup_finished(sink.counted_pending);
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        sink.owner->end_hold(sink);
        break;
      default:
        break;
    }
  }

  void end_hold(Sink& sink) {
    setup_finished(sink.counted_pending);
    if (sink.hold == nullptr) return;
    end_stream(sink.hold);
    sink.hold = nullptr;
  }

  void forget_sink(std::uint32_t index) {
    const auto found = sinks.find(index);
    if (found == sinks.end()) return;
    end_hold(*found->second);
    sinks.erase(found);
  }

  void query_input(std::uint32_t index) {
    if (pa_operation* op =
            pa_context_get_sink_input_info(context(), index, on_answer<pa_sink_input_info, &Impl::consider>, this))
      pa_operation_unref(op);
  }

  // PipeWire's pulse server tells of no change when a stream that is being recorded moves to
  // another sink, and the recording begun on the old sink goes on but no longer keeps the
  // stream's time: on a busy machine the stream's sound came out bent and broken up. So each
  // recorded stream is looked at again every so often, and one that plays on another sink now
  // is recorded anew there (consider), as on PulseAudio, which ends the recording of a stream
  // that moves.
  static constexpr pa_usec_t kLookAgainUsec = 500 * PA_USEC_PER_MSEC;

  void start_looking_again() {
    look_again = pa_context_rttime_new(
        context(), pa_rtclock_now() + kLookAgainUsec,
        [](pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
          auto* self = static_cast<Impl*>(data);
          for (const auto& [input, recording] : self->recordings) {
            if (recording->ready) self->query_input(input);
          }
          pa_context_rttime_restart(self->context(), event, pa_rtclock_now() + kLookAgainUsec);
        },
        this);
  }

  void consider(const pa_sink_input_info& info) {
    const PlaybackStream input = stream_of(info, host);
    if (const auto found = recordings.find(input.index); found != recordings.end()) {
      Recording& recording = *found->second;
      recording.corked = info.corked != 0;
      if (recording.sink == input.sink) return;  // already recorded on that sink
      if (input.sink == PA_INVALID_INDEX) return;  // between two sinks: looked at again
      if (recording.sink == PA_INVALID_INDEX && recording.stream != nullptr) {
        // Recorded since before it played on any sink (PipeWire's pulse server tells a new
        // stream's sink only once the stream is linked to it): that is where it plays now.
        recording.sink = input.sink;
        return;
      }
      stop_recording(input.index);  // it moved: record it on the new sink
    }
    if (!selector(input.owner)) return;
    auto recording = std::make_unique<Recording>();
    recording->owner = this;
    recording->input = input.index;
    recording->sink = input.sink;
    recording->player = input.owner;
    recording->corked = info.corked != 0;
    recording->counted_pending = true;
    ++pending_setups;
    recordings[input.index] = std::move(recording);

    if (const auto sink = sinks.find(input.sink); sink != sinks.end()) {
      start_recording(input.index, input.sink, sink->second->monitor);
      return;
    }
    if (!hold_sinks && input.sink == PA_INVALID_INDEX) {
      // PipeWire's pulse server tells a new stream's sink only once it has linked the stream to
      // it, and links a recording of one stream to that stream whatever source the recording
      // names. So the recording is opened at once: the sound that the stream starts with as it is
      // linked is not lost to a look-up of its sink first (on a busy machine that took 35-75 ms).
      start_recording(input.index, input.sink, PA_INVALID_INDEX);
      return;
    }
    // A sink not seen yet, or none yet: the server names the monitor to record.
    auto& query = sink_queries.emplace_back(SinkQuery{this, input.index, input.sink, false});
    pa_operation* op = pa_context_get_sink_info_by_index(context(), input.sink, on_sink_info, &query);
    if (op == nullptr) {
      sink_queries.pop_back();
      stop_recording(input.index);
      return;
    }
    pa_operation_unref(op);
  }

  static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* query = static_cast<SinkQuery*>(data);
    Impl* self = query->owner;
    if (eol == 0 && info != nullptr) {
      query->answered = true;
      self->note_sink(*info);
      self->start_recording(query->input, query->sink, info->monitor_source);
      return;
    }
    if (!query->answered) {
      // The sink is gone: nothing to record from.
      const auto found = self->recordings.find(query->input);
      if (found != self->recordings.end() && found->second->stream == nullptr &&
          found->second->sink == query->sink) {
        self->stop_recording(query->input);
      }
    }
    self->sink_queries.remove_if([query](const SinkQuery& q) { return &q == query; });
  }

  void start_recording(std::uint32_t input, std::uint32_t sink, std::uint32_t monitor) {
    const auto found = recordings.find(input);
    if (found == recordings.end() || found->second->stream != nullptr || found->second->sink != sink)
      return;  // stopped or moved meanwhile
    Recording& recording = *found->second;

    pa_stream* stream = new_recording_stream("application capture");
    if (stream == nullptr || pa_stream_set_monitor_stream(stream, input) < 0) {
      if (stream != nullptr) pa_stream_unref(stream);
      stop_recording(input);
      return;
    }
    pa_stream_set_state_callback(stream, on_stream_state, &recording);
    pa_stream_set_read_callback(stream, on_stream_read, &recording);

    const auto attributes = recording_attributes(kFragmentFrames);
    const std::string device = monitor == PA_INVALID_INDEX ? std::string() : std::to_string(monitor);
    recording.stream = stream;
    receiver->add_source(input);
    recording_count.store(recordings.size());
    if (pa_stream_connect_record(stream, device.empty() ? nullptr : device.c_str(), &attributes,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                                PA_STREAM_DONT_MOVE)) < 0) {
      stop_recording(input);
    }
  }

  static void on_stream_state(pa_stream* stream, void* data) {
    auto* recording = static_cast<Recording*>(data);
    Impl* self = recording->owner;
    switch (pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        recording->ready = true;
        self->setup_finished(recording->counted_pending);
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED: {
        // The server ended the recording, for example because the stream moved to another
        // sink. Look at the stream again: it is recorded anew where it now plays.
        const std::uint32_t input = recording->input;
        const bool was_ready = recording->ready;
        self->stop_recording(input);
        if (was_ready) self->query_input(input);
        break;
      }
      default:
        break;
    }
  }

  static void on_stream_read(pa_stream* stream, std::size_t, void* data) {
    auto* recording = static_cast<Recording*>(data);
    RecordingReceiver& receiver = *recording->owner->receiver;
    const void* bytes = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) break;
      recording->owner->delivered_frames.fetch_add(length / (2 * sizeof(float)), std::memory_order_relaxed);
      if (bytes == nullptr) {
        receiver.push_silence(recording->input, length / (2 * sizeof(float)));  // a hole
      } else {
        receiver.push(recording->input, std::span(static_cast<const float*>(bytes), length / sizeof(float)));
      }
      pa_stream_drop(stream);
    }
  }

  // A recording as the capture makes them: 32-bit float stereo at 48 kHz, in short fragments.
  pa_stream* new_recording_stream(const char* name) {
    const pa_sample_spec sample_spec{PA_SAMPLE_FLOAT32LE, kRecordingRateHz, kRecordingChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    pa_stream* stream = pa_stream_new_with_proplist(context(), name, &sample_spec, &map, properties);
    pa_proplist_free(properties);
    return stream;
  }

  static pa_buffer_attr recording_attributes(std::size_t fragment_frames) {
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(fragment_frames * 2 * sizeof(float));
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    return attributes;
  }

  void setup_finished(bool& counted_pending) {
    if (counted_pending) {
      counted_pending = false;
      --pending_setups;
      signal();
    }
  }

  // Disconnects a stream without its callbacks; it is unreferenced at teardown.
  void end_stream(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY || pa_stream_get_state(stream) == PA_STREAM_CREATING)
      pa_stream_disconnect(stream);
    ended_streams.push_back(stream);
  }

  void stop_recording(std::uint32_t input) {
    const auto found = recordings.find(input);
    if (found == recordings.end()) return;
    Recording& recording = *found->second;
    setup_finished(recording.counted_pending);
    if (recording.stream != nullptr) {
      end_stream(recording.stream);
      receiver->remove_source(input);
    }
    recordings.erase(found);
    recording_count.store(recordings.size());
  }

  // Ends every recording and the timer (lock held), before the connection ends.
  void end_recordings() {
    while (!recordings.empty()) stop_recording(recordings.begin()->first);
    while (!sinks.empty()) forget_sink(sinks.begin()->first);
    for (pa_stream* stream : ended_streams) pa_stream_unref(stream);
    ended_streams.clear();
    if (look_again != nullptr) {
      pa_threaded_mainloop_get_api(connection.loop())->time_free(look_again);
      look_again = nullptr;
    }
  }

  static constexpr std::size_t kFragmentFrames = 480;  // 10 ms
  // The latency the paused recordings ask for: a sink mixes at most that far ahead, so a new
  // stream's recording misses at most that and the time it takes to open it. (The recordings'
  // own 10 ms cost the test session's PulseAudio, four idle null sinks, 2 % of a core; 20 ms 1 %.)
  static constexpr std::size_t kHoldFragmentFrames = 960;  // 20 ms
};

ProcessAudioCapture::ProcessAudioCapture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProcessAudioCapture::~ProcessAudioCapture() = default;

std::optional<std::string> ProcessAudioCapture::failure() const {
  if (!impl_->failed.load()) return std::nullopt;
  return impl_->failure_text;
}

std::size_t ProcessAudioCapture::recording_count() const { return impl_->recording_count.load(); }

std::size_t ProcessAudioCapture::recording_count_of(ProcessId owner) const {
  pulse::ThreadedConnection::Lock lock(impl_->connection);
  return static_cast<std::size_t>(std::ranges::count_if(
      impl_->recordings, [owner](const auto& entry) { return entry.second->player == owner; }));
}

RecordingDelivery ProcessAudioCapture::delivery() const {
  RecordingDelivery delivery;
  pulse::ThreadedConnection::Lock lock(impl_->connection);
  for (const auto& [input, recording] : impl_->recordings) {
    if (recording->ready && !recording->corked) ++delivery.playing;
  }
  delivery.frames = impl_->delivered_frames.load(std::memory_order_relaxed);
  return delivery;
}

std::expected<std::unique_ptr<ProcessAudioCapture>, std::string> ProcessAudioCapture::open(
    Selector selector, RecordingReceiver& receiver, std::chrono::milliseconds timeout) {
  auto impl = std::make_unique<Impl>();
  impl->selector = std::move(selector);
  impl->receiver = &receiver;
  Impl& s = *impl;
  if (auto started = s.connection.start(pulse::kAudioHostClient, nullptr,
                                        [&s](pa_context_state_t state) { s.on_context_state(state); });
      !started) {
    using Kind = pulse::Failure::Kind;
    switch (started.error().kind) {
      case Kind::no_thread:
        return std::unexpected(std::string("connect to audio server: cannot start the client thread"));
      case Kind::failed:
        return std::unexpected("connect to audio server: " + started.error().reason());
      default:
        return std::unexpected(std::string("connect to audio server: out of memory"));
    }
  }

  std::string error;
  {
    pulse::ThreadedConnection::Lock lock(s.connection);
    if (!s.wait_for(timeout, [&] { return s.context_ready; })) {
      error = s.failed.load() ? s.failure_text
                              : "connect to audio server: " + std::string(pa_strerror(PA_ERR_TIMEOUT));
    } else {
      // Subscribe first, then list: a sink or stream that appears in between is seen at least
      // once. The sinks are listed first: the server answers in order, so the streams find theirs.
      // Which server it is comes first: the answers come in order, so it is known before the
      // first sink is.
      if (pa_operation* info = pulse::ask_server_info(
              s.context(),
              [](pa_context*, const pa_server_info* answer, void* data) {
                auto* self = static_cast<Impl*>(data);
                self->hold_sinks = !on_pipewire(answer);
                self->server_known = true;
                self->signal();
              },
              &s)) {
        pa_operation_unref(info);
      } else {
        s.server_known = true;
      }
      pa_context_set_subscribe_callback(s.context(), Impl::on_subscribe, &s);
      pa_operation* op = pa_context_subscribe(
          s.context(),
          static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT),
          [](pa_context*, int, void* data) {
            auto* self = static_cast<Impl*>(data);
            self->subscribed = true;
            self->signal();
          },
          &s);
      if (op != nullptr) pa_operation_unref(op);
      pa_operation* sink_list =
          op == nullptr ? nullptr
                        : pa_context_get_sink_info_list(
                              s.context(), Impl::on_listed<pa_sink_info, &Impl::sinks_listed, &Impl::note_sink>, &s);
      if (sink_list != nullptr) pa_operation_unref(sink_list);
      pa_operation* list =
          sink_list == nullptr
              ? nullptr
              : pa_context_get_sink_input_info_list(
                    s.context(), Impl::on_listed<pa_sink_input_info, &Impl::listed, &Impl::consider>, &s);
      if (list != nullptr) pa_operation_unref(list);
      if (list == nullptr) {
        error = "follow audio streams: " + server_error(s.context());
      } else if (!s.wait_for(timeout, [&] {
                   return s.server_known && s.subscribed && s.sinks_listed && s.listed && s.pending_setups == 0;
                 })) {
        error = s.failed.load() ? s.failure_text
                                : "follow audio streams: " + std::string(pa_strerror(PA_ERR_TIMEOUT));
      }
    }
    if (error.empty()) s.start_looking_again();
  }
  if (!error.empty()) return std::unexpected(error);
  return std::unique_ptr<ProcessAudioCapture>(new ProcessAudioCapture(std::move(impl)));
}

}  // namespace zorvel::platform
