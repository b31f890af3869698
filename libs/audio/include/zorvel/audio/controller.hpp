#pragma once
// The audio control thread and its controller.
//
// One thread, `zorvel-audio-control`, owns the audio library and every open stream; it is the
// only thread that lists devices, opens, starts, queries and closes streams. Every other thread
// reaches it through the process-wide `AudioController`: each call queues a request and blocks
// until its reply arrives or the controller is shut down (so never call these from a real-time
// callback or from a BlockSink of a stream).
//
//   auto controller = zorvel::audio::audio_controller();        // starts it on first use
//   auto stream = (*controller)->open_stream(DeviceSelector::by_id(id), DeviceDirection::Input,
//                                            std::move(sink), std::nullopt);
//   ... stream->has_ended() ...                                  // terminal state: reopen
//   stream->close();                                             // also on destruction
//
// The audio server moves a stream whose device disappears to another device without telling
// anyone. The control thread therefore checks that the device of every open stream is still
// listed, whenever the library reports a change of the device lists and at least once a
// second; a stream whose device is gone turns to the terminal state DeviceChanged at once
// (its capture stops, its output plays silence), so `has_ended` reports it lost. Each change
// the library reports, and each new default output or input the server reports, is also counted
// in `sound_server().device_changes`, so whoever shows the devices can list them again a moment
// after one appears or goes or another one becomes the default.
//
// The sound server itself may go away (stopped, restarted, crashed). The backend reports that;
// the control thread then ends every open stream the same way, releases the library context,
// and answers every listing and opening with kSoundServerUnreachable while it tries a new
// context: first after `reconnect_first_delay`, then each time twice as late up to
// `reconnect_max_delay`. `sound_server()` tells any thread whether the server is reachable and
// how often it came back; whoever keeps streams open (the monitors) reopens them once it is.
//
// A server that takes the connection and does not answer it (a stopped server) is not gone: the
// control thread starts without a library context, answers every listing and opening with
// kSoundServerNotResponding, and looks at the connection every `reconnect_first_delay` until the
// server answers it; the context made then counts as a return. It never waits for that answer
// (but for `first answer wait` of the factory at the start): a start during a stop shows its
// window at once, and finds its devices once the server answers.
//
// A server that stops while its connection stays open (its process stopped, a hung server) is
// not gone: its streams stay open and go on once it runs again. The backend's answer watch tells
// `sound_server()` while it answers nothing (listings then fail with kSoundServerNotResponding),
// and the streams' data callbacks count the frames asked of the outputs and delivered by the
// captures, which stop coming when the server as a whole stops even though its pulse server
// answers (a stopped PipeWire graph). The control thread judges from both, once at each of its
// turns, whether the server has stopped (`SoundServerState::paused`); every reader reads that.
//
// The control thread itself waits inside the audio library for the server's answer to what the
// library asks (a stream's creation, a listing): a server that stops then holds it there, and it
// judges nothing. PipeWire's pulse server with its graph stopped answers listings and the watch's
// questions from what it knows but leaves a stream's creation unanswered until the graph runs
// (libpulse gives up after 30 s). So every reader also takes a turn of the control thread that has
// waited in the library for `answer_limit` (the watch gives its own question as long) as a server
// that does not answer, from then until the turn ends; a stream opening that the server failed
// that way fails as kSoundServerNotResponding, and the server counts as not answering until an
// opening is answered within the limit (the one that failed is tried again at its next pass).

#include "zorvel/audio/audio_error.hpp"
#include "zorvel/audio/backend.hpp"
#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/device.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/watch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zorvel::audio {

struct AudioControlState;
class AudioStream;

// A request: run once on the control thread with its state; a stop request is none.
using AudioRequest = std::move_only_function<void(AudioControlState&)>;

struct AudioControllerOptions {
  // Diagnostics lines and callback timing; by default on when ZORVEL_AUDIO_DIAGNOSTICS is set.
  std::optional<bool> diagnostics{};
  // The clock of the request wait (250 ms), the diagnostics second and the presence checks;
  // null: the real clock. It must outlive the controller.
  const base::Clock* clock = nullptr;
  // Device presence is checked at least this often while streams are open.
  std::chrono::milliseconds presence_interval{1000};
  // The id before the first stream's (tests of id exhaustion).
  std::uint64_t last_stream_id = 0;
  // How long a device listing waits for the control thread (see `list_devices`): the interface
  // thread's listings, which a server that leaves a library call unanswered must not hold for
  // long (a start shows its window no later than that after an ordinary one). A listing given up
  // on is counted once answered (`SoundServerState::late_listings`), so what it missed is listed
  // again.
  std::chrono::milliseconds list_reply_limit{1000};
  // The wait before the first try for a new library context after the sound server was lost,
  // doubled after each failed try up to the longest wait.
  std::chrono::milliseconds reconnect_first_delay{250};
  std::chrono::milliseconds reconnect_max_delay{2000};
  // How long a turn of the control thread may wait inside the audio library for the sound
  // server before the server counts as not answering (the backend's answer watch gives its own
  // question as long).
  std::chrono::milliseconds answer_limit{1500};
};

// The failures (audio_error.hpp): kSoundServerUnreachable, every listing and opening while the
// sound server is gone; kSoundServerNotResponding, a listing or opening that the sound server left
// unanswered while its connection stays open (a server that was stopped, or hangs).

// The sound server as the control thread last saw it.
struct SoundServerState {
  bool reachable = true;
  std::uint64_t losses = 0;   // times the connection was lost
  std::uint64_t returns = 0;  // times a context connected while there was none (after a loss, or a start the server did not answer)
  // Turns of the control thread that found the device lists changed (a device appeared or went
  // away, or the server chose another default) since the start; whoever shows devices lists them again when it moves.
  std::uint64_t device_changes = 0;
  // Whether the server answers questions now, and how often it stopped answering while its
  // connection stayed open.
  bool answering = true;
  std::uint64_t unanswered = 0;
  // Whether the server as a whole has stopped while it is reachable (it answers nothing, or it
  // feeds none of the streams): the control thread's judgement (SoundServerPause).
  bool paused = false;
  // Listings within the limit that were given up on and answered later (the control thread was
  // held, by a server that left a library call unanswered or by a busy machine): whoever showed
  // what such a listing failed to find lists the devices again when this moves.
  std::uint64_t late_listings = 0;
  friend bool operator==(const SoundServerState&, const SoundServerState&) = default;
};

// The streams as the sound server feeds them: outputs play all the time (silence when nothing is
// queued) and captures deliver all the time, so their frames are the server's pulse, which stops
// when the server as a whole stops (a stopped PipeWire graph, whose pulse server still answers
// from what it knows).
struct StreamActivity {
  std::uint64_t output_frames = 0;   // frames asked of every output stream so far
  std::uint32_t outputs_open = 0;    // output streams open and not ended
  std::uint64_t capture_frames = 0;  // frames delivered by every capture stream so far
  std::uint32_t captures_open = 0;   // capture streams open and not ended
  // Captures of the capture host begun so far: one that ended and another that began between two
  // looks leave `captures_open` as it was, and are another capture all the same.
  std::uint64_t captures_begun = 0;
};

// Written by the control thread, read by anyone.
class SoundServerCell {
 public:
  SoundServerState snapshot() const noexcept {
    SoundServerState s;
    s.reachable = reachable_.load();
    s.losses = losses_.load();
    s.returns = returns_.load();
    s.device_changes = device_changes_.load();
    const auto [held, held_spells] = held_turns();
    s.answering = answering_.load() && !held;
    s.unanswered = unanswered_.load() + held_spells;
    // A server that stops answering is told on the answer watch's thread, before the next look.
    s.paused = s.reachable && (paused_.load() || !s.answering);
    s.late_listings = late_listings_.load();
    return s;
  }
  StreamActivity streams() const noexcept {
    return {output_frames_.load(std::memory_order_relaxed), open_outputs_.load(),
            capture_frames_.load(std::memory_order_relaxed), open_captures_.load() + other_captures_.load(),
            other_captures_begun_.load()};
  }
  // Moves each time what `snapshot()` tells of `reachable`, `answering` or `paused` may have
  // changed: whoever waits for the server to stop or go (the start-up's waits) waits on it
  // instead of looking again and again.
  base::WatchReceiver<std::uint64_t> changes() const { return changes_.subscribe(); }
  // Counts one loss however often it is reported (the backend's watch and the control thread
  // both report it).
  void lost() noexcept {
    if (reachable_.exchange(false)) {
      losses_.fetch_add(1);
      changed();
    }
  }
  // A context connected while there was none: the server answers, and a judgement of a look
  // from before the return holds no more (the next look judges anew). The count moves last, so
  // whoever sees it sees the server answering too.
  void returned() noexcept {
    answering_.store(true);
    paused_.store(false);
    reachable_.store(true);
    returns_.fetch_add(1);
    changed();
  }
  void devices_changed() noexcept { device_changes_.fetch_add(1); }
  void listing_answered_late() noexcept { late_listings_.fetch_add(1); }
  // The backend's answer watch: counts each time the server stops answering.
  void set_answering(bool answering) noexcept {
    const bool was = answering_.exchange(answering);
    if (was && !answering) {
      unanswered_.fetch_add(1);
      stops_.fetch_add(1);
    }
    if (was != answering) changed();
  }
  // The control thread's judgement at its last look.
  void set_paused(bool paused) noexcept {
    const bool was = paused_.exchange(paused);
    if (!was && paused) stops_.fetch_add(1);
    if (was != paused) changed();
  }
  // Moves each time the server is seen to stop while it is reachable: it stopped answering, the
  // control thread judged it stopped, or a turn of the control thread waited in the library for
  // the answer limit (one stop may move it more than once). What a capture stream
  // hands over after a stop seen here may be the server's catch-up (`LateCaptureGate`); read
  // by the capture workers, it outlives their streams.
  const std::atomic<std::uint64_t>& stops() const noexcept { return stops_; }
  // The control thread's turns in the audio library (see the top of this file): the clock they
  // are timed on (null: the real one) and how long one may wait for the server. Set before the
  // control thread's first turn.
  void time_turns(const base::Clock* clock, std::chrono::milliseconds limit) noexcept {
    clock_ = clock;
    answer_limit_ = limit;
  }
  // Moves each time a turn of the control thread begins: whoever waits until the turn under way
  // has waited for the limit (`turn_unanswered_in`) learns of a turn that began while it slept.
  base::WatchReceiver<std::uint64_t> turns() const { return turns_.subscribe(); }
  // A turn begins and ends (the control thread).
  void turn_begins() noexcept;
  void turn_ends() noexcept;
  // The turn under way has waited for the limit (the server is taken as not answering).
  bool turn_unanswered() const noexcept { return held_turns().first; }
  // How long until the turn under way has waited for the limit (zero once it has; none without a
  // turn under way), on the clock the turns are timed on.
  std::optional<base::Clock::duration> turn_unanswered_in() const noexcept;
  // A stream opening of the turn under way failed once the turn was unanswered (the server still
  // counts as not answering after it), or was answered within the limit (that spell is over).
  void opening_unanswered() noexcept;
  void opening_answered() noexcept;
  // Written by the streams' data callbacks (any audio thread) and by the control thread.
  std::atomic<std::uint64_t>& output_frames() noexcept { return output_frames_; }
  std::atomic<std::uint64_t>& capture_frames() noexcept { return capture_frames_; }
  void set_open_streams(std::uint32_t outputs, std::uint32_t captures) noexcept {
    open_outputs_.store(outputs);
    open_captures_.store(captures);
  }
  // Captures of this server that run outside the control thread (the capture host's recordings)
  // begin and end: they are counted with the open captures, while their readers add the frames
  // that carry sound to `capture_frames` (a stopped server delivers them none, and the host's PCM
  // goes on as silence). With no microphone open they are what shows a server that runs.
  void other_capture_begins() noexcept {
    other_captures_begun_.fetch_add(1);
    other_captures_.fetch_add(1);
  }
  void other_capture_ends() noexcept { other_captures_.fetch_sub(1); }

 private:
  void changed() noexcept {
    changes_.modify([](std::uint64_t& count) { ++count; });
  }

  base::WatchSender<std::uint64_t> changes_ = base::watch<std::uint64_t>(0).first;
  base::WatchSender<std::uint64_t> turns_ = base::watch<std::uint64_t>(0).first;
  std::atomic<bool> reachable_{true};
  std::atomic<std::uint64_t> losses_{0};
  std::atomic<std::uint64_t> returns_{0};
  std::atomic<std::uint64_t> device_changes_{0};
  std::atomic<bool> answering_{true};
  std::atomic<std::uint64_t> unanswered_{0};
  std::atomic<bool> paused_{false};
  mutable std::atomic<std::uint64_t> stops_{0};  // a held spell is counted as it is read
  std::atomic<std::uint64_t> late_listings_{0};
  std::atomic<std::uint64_t> output_frames_{0};
  std::atomic<std::uint32_t> open_outputs_{0};
  std::atomic<std::uint64_t> capture_frames_{0};
  std::atomic<std::uint32_t> open_captures_{0};
  std::atomic<std::uint32_t> other_captures_{0};
  std::atomic<std::uint64_t> other_captures_begun_{0};

  // Whether the server is held not answering by the control thread's turns now, and how many
  // such spells there were (the one under way counted once it is known).
  std::pair<bool, std::uint64_t> held_turns() const noexcept;
  base::Clock::time_point turn_clock_now() const noexcept;
  const base::Clock* clock_ = nullptr;
  std::chrono::milliseconds answer_limit_{1500};
  // The turns, under their own lock: a reader and the control thread read the clock inside it, so
  // what one of them found unanswered the other finds so too.
  mutable std::mutex turn_mutex_;
  std::optional<base::Clock::time_point> turn_began_;
  mutable bool held_spell_ = false;  // a spell under way, counted
  bool opening_unanswered_ = false;  // it goes on after its turn
  mutable std::uint64_t held_spells_ = 0;
};

// kAudioControlNotAnswering (audio_error.hpp): the failure of a listing within the limit
// (`ListingWait::WithinLimit`) that got no answer in time, and of every later such listing while
// one is still unanswered.

// How long a device listing waits for the control thread, as its caller says.
enum class ListingWait {
  // However long it takes: a worker's listing (a slow control thread is not a missing device).
  ForAnswer,
  // At most the list reply limit: a listing of the interface thread, which a control thread
  // held inside the audio library (a server that does not answer) must never hold for longer.
  WithinLimit,
};

class AudioController : public std::enable_shared_from_this<AudioController> {
 public:
  // Stops the control thread (every open stream is released) and joins it.
  ~AudioController();
  AudioController(const AudioController&) = delete;
  AudioController& operator=(const AudioController&) = delete;

  // The audio library's backend id ("pulse").
  const std::string& backend() const noexcept { return backend_; }

  // The enabled devices of a direction in the library's order. With `ListingWait::WithinLimit`
  // it waits at most the list reply limit, and until the late answer comes every later such
  // listing fails at once with kAudioControlNotAnswering instead of queueing behind it. With
  // `ListingWait::ForAnswer` (a worker's) it waits for the answer however long it takes.
  std::expected<std::vector<AudioDeviceInfo>, AudioError> list_devices(DeviceDirection direction,
                                                                       ListingWait wait);

  // A capture request carries a sink, an output request a playback queue consumer. Waits for
  // the answer however long it takes (a monitor's worker asks).
  std::expected<AudioStream, AudioError> open_stream(DeviceSelector selector,
                                                     DeviceDirection direction,
                                                     std::optional<BlockSink> sink,
                                                     std::optional<PlaybackConsumer> playback);

  // The shutdown: sends the stop request and joins the thread. Requests still queued are
  // dropped ("audio controller exited during operation"), later ones fail with "audio
  // controller closed". Idempotent; the destructor runs it (after `shut_down`, it no longer
  // joins: the thread ends on its own).
  void stop() noexcept;
  // Only queues the stop request (the first half of stop()).
  void request_stop() noexcept;
  // The program's exit, which must not wait for a sound server that does not answer: every
  // caller waiting for an answer gets "audio controller closed" at once, and so does every later
  // request (a stream's close returns at once). The control thread runs no further request; once
  // out of the library call it is in (a call the server may leave unanswered for long) it
  // releases every open stream and the library context, and ends. Returns at once; idempotent.
  void shut_down() noexcept;
  bool is_shut_down() const noexcept;
  // Whether the control thread has ended (its streams and library context released), waiting at
  // most `limit` for it.
  bool wait_ended(std::chrono::milliseconds limit) const;

  // False while a listing within the limit that got no answer in time is still unanswered (the
  // control thread is held, by a library call the server leaves unanswered).
  bool answering() const noexcept { return unanswered_->load() <= 0; }

  // Requests queued so far (stop requests not counted), each counted by its caller once it is
  // queued: possibly after the control thread has taken it.
  std::uint64_t requests_sent() const noexcept { return requests_sent_.load(); }

  // Whether the sound server is reachable now, how often it was lost and came back, and whether
  // it has stopped as a whole.
  SoundServerState sound_server() const noexcept { return sound_server_->snapshot(); }
  // How the sound server feeds the open streams.
  StreamActivity stream_activity() const noexcept { return sound_server_->streams(); }
  // Where captures outside the control thread count their deliveries (SoundServerCell::other_capture_begins).
  const std::shared_ptr<SoundServerCell>& sound_server_cell() const noexcept { return sound_server_; }

  // Internal: the round trip of every request.
  template <typename R>
  std::expected<R, AudioError> request(
      std::move_only_function<std::expected<R, AudioError>(AudioControlState&)> action);

  // What the controller and its control thread share: the shutdown, the answers to the
  // requests and the thread's end (it may outlive the controller after a shutdown).
  struct Shared;

  AudioController(base::Sender<std::optional<AudioRequest>> requests, std::string backend,
                  std::thread thread,
                  std::chrono::milliseconds list_reply_limit = AudioControllerOptions{}.list_reply_limit,
                  std::shared_ptr<SoundServerCell> sound_server = std::make_shared<SoundServerCell>(),
                  std::shared_ptr<Shared> shared = nullptr);

 private:
  // A request whose caller waits at most `limit`; a late answer is dropped on the control thread.
  template <typename R>
  std::expected<R, AudioError> request_within(
      std::move_only_function<std::expected<R, AudioError>(AudioControlState&)> action,
      std::chrono::milliseconds limit);
  base::Sender<std::optional<AudioRequest>> requests_;
  std::chrono::milliseconds list_reply_limit_;
  // Bounded requests given up on and not answered yet.
  std::shared_ptr<std::atomic<int>> unanswered_ = std::make_shared<std::atomic<int>>(0);
  std::string backend_;
  std::shared_ptr<SoundServerCell> sound_server_;
  std::atomic<std::uint64_t> requests_sent_{0};
  std::shared_ptr<Shared> shared_;
  std::mutex thread_mutex_;
  std::thread thread_;
};

// An open stream, owned by whoever opened it. Releasing it closes the stream.
class AudioStream {
 public:
  AudioStream(AudioStream&& other) noexcept;
  AudioStream& operator=(AudioStream&& other) noexcept;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream() { close(); }

  const AudioDeviceInfo& device() const noexcept { return device_; }
  std::uint64_t id() const noexcept { return id_; }
  std::uint32_t rate() const noexcept { return rate_; }
  std::uint16_t channels() const noexcept { return channels_; }
  const std::shared_ptr<StreamStatus>& status() const noexcept { return status_; }
  const std::shared_ptr<PlaybackQueue>& playback() const noexcept { return playback_; }
  const std::shared_ptr<AudioController>& controller() const noexcept { return controller_; }
  // Input streams: the capture ring's counters (accepted, dropped frames, discontinuities);
  // null for output streams.
  const std::shared_ptr<CaptureStats>& capture_stats() const noexcept { return capture_stats_; }

  // Output latency in frames; "audio stream closed" once the stream is closed.
  std::expected<std::uint32_t, std::string> output_latency() const;
  // True once the stream is stopped, failed, drained, or its device changed or disappeared.
  bool has_ended() const noexcept;
  // Returns after the library stream is destroyed and the capture worker joined: no callback
  // and no sink call happens afterwards. Failures are discarded; idempotent. Once the controller
  // is shut down it returns at once, and the control thread releases the stream before it ends
  // (the sink and the playback queue it holds are its own).
  void close() noexcept;

  AudioStream(AudioDeviceInfo device, std::shared_ptr<AudioController> controller,
              std::shared_ptr<StreamStatus> status, std::uint64_t id, std::uint32_t rate,
              std::uint16_t channels, std::shared_ptr<PlaybackQueue> playback,
              std::shared_ptr<CaptureStats> capture_stats = nullptr);

 private:
  AudioDeviceInfo device_;
  std::shared_ptr<AudioController> controller_;
  std::shared_ptr<StreamStatus> status_;
  std::uint64_t id_ = 0;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::shared_ptr<PlaybackQueue> playback_;
  std::shared_ptr<CaptureStats> capture_stats_;
  bool closed_ = false;
};


// The process-wide controller over libcubeb's pulse backend, started on first use. A failed
// start is tried again from scratch on the next call.
std::expected<std::shared_ptr<AudioController>, std::string> audio_controller();

// Starts a control thread of its own over `factory` (tests, tools). Errors: "audio control
// thread: {}", "audio control thread exited", or the factory's text.
std::expected<std::shared_ptr<AudioController>, std::string> start_audio_control_thread(
    BackendFactory factory, AudioControllerOptions options = {});

// An output stream on `selector` playing `playback`.
std::expected<AudioStream, AudioError> open_output_stream_request(
    const std::shared_ptr<AudioController>& controller, const DeviceSelector& selector,
    PlaybackConsumer playback);

}  // namespace zorvel::audio
