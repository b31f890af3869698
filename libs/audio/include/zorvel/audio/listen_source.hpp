#pragma once
// Listen-source control: one worker thread, "zorvel-source-control", applies the user's choice of
// the other side's source (off, the meeting bus, all system audio, one application) and owns
// whatever captures it. Callers send numbered requests with `SourceControl::select` and read the
// outcome from the shared `SourceState`. A request is current while the shared request counter
// equals its number; every result of an overtaken request (a start, a published state, a
// reader's report) is dropped.

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/audio/selection_state.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvel::audio {

inline constexpr std::string_view kSourceInterruptedText = "对方音频采集已中断；请重新选择来源或检查权限";
// A capture host whose recordings deliver nothing (the source's error, with `stalled`, until they
// deliver again).
inline constexpr std::string_view kSystemAudioStalledText = "system audio delivers no audio; waiting for it";
inline constexpr std::string_view kApplicationAudioStalledText = "selected application delivers no audio; waiting for it";
// Why a capture was interrupted when its hosts kept ending or hanging (the source's error).
inline constexpr std::string_view kHostKeepsFailingText =
    "the capture helper stopped working repeatedly; select the source again";

// How many hosts one capture starts anew for a host's own fault (it ended by itself, or it hung)
// within kHostFaultWindow: the next fault within it interrupts the capture. Hosts that keep
// failing within a minute or two are a crash loop, which this stops; a host that fails now and
// then in a long meeting, minutes apart, is started anew each time.
inline constexpr std::uint32_t kHostFaultRestarts = 3;
inline constexpr std::chrono::minutes kHostFaultWindow{2};

// How long a host started anew during a stall may say nothing of its recordings, from its format
// line on, before it counts as recording no stream that plays (which ends the stall): the most
// telling a stall takes it, and a stall limit more for a busy machine (the host's looks can come
// late, and its word comes through a pipe and a reader thread).
inline constexpr std::chrono::milliseconds kQuietHostLimit = kHostStallToldWithin + kCaptureStallLimit;

// How long the end of a host whose PCM ended by itself waits, after it was reaped, for its event
// reader to take the lines it wrote before it exited (its stderr ends with it, unless a process
// it left behind holds it open): an error line read late still tells its failure.
inline constexpr std::chrono::milliseconds kHostEventsDrainLimit{2'000};

// What a running capture host's recordings did since the last look.
enum class CaptureDelivery : std::uint8_t {
  Unchanged,
  Stalled,  // they stopped delivering
  Back,     // they deliver again after a stall
};

struct SourceRequest {
  ListenSource source;
  std::uint64_t request_id = 0;
};

struct SourceStateRecord {
  ListenSource source = ListenSourceOff{};
  std::optional<std::string> error;
  std::uint64_t request_id = 0;
  std::uint64_t interruptions = 0;
  std::uint64_t version = 0;
  bool ready = false;
  // The capture is open and its recordings deliver nothing for now (`error` says which source):
  // Listen goes on and hears the source again once it delivers.
  bool stalled = false;
};

// The shared outcome of the newest request.
class SourceState {
 public:
  explicit SourceState(std::shared_ptr<base::Generation> request_counter)
      : counter_(std::move(request_counter)) {}

  // Stores `update` only when its request is current and it differs from the stored record in
  // request_id, ready, interruptions, source or error; a stored change raises `version` by one
  // and writes "ZORVEL_SOURCE_STATE selection={} source={} ready={} error={}". True when stored.
  bool publish(SourceStateRecord update);
  SourceStateRecord snapshot() const;

 private:
  std::shared_ptr<base::Generation> counter_;
  mutable std::mutex mutex_;
  SourceStateRecord stored_;
};

// A running meeting-bus monitor as the source control sees it.
class RunningBusMonitor {
 public:
  virtual ~RunningBusMonitor() = default;  // dropping it stops the monitor
  virtual MeetingBusState snapshot() const = 0;
};

// Starts the meeting-bus monitor for request `request_number`: the monitor forwards blocks only
// while `request_counter` holds that number, and reports a loss through the links.
using MeetingBusStarter = std::function<std::expected<std::unique_ptr<RunningBusMonitor>, std::string>(
    const std::shared_ptr<base::Generation>& request_counter, std::uint64_t request_number,
    const ListenCaptureLinks& links)>;

// What the worker owns: the running capture child and the running meeting-bus monitor.
struct SourceRuntimeConfig {
  std::filesystem::path host;
  std::int32_t own_pid = 0;
  ListenCaptureLinks links;
  MeetingBusStarter start_meeting_bus;  // empty: the meeting bus cannot be started
  // The sound server behind the capture, whose stops are not the capture's own (none: every
  // stall the host tells is the capture's).
  std::shared_ptr<AudioController> controller = nullptr;
};

class SourceRuntime {
 public:
  SourceRuntime(SourceRuntimeConfig config, std::shared_ptr<base::Generation> request_counter)
      : config_(std::move(config)), counter_(std::move(request_counter)) {}
  // A host still running is stopped on purpose: the end of its streams is not told.
  virtual ~SourceRuntime();

  // Starts `source` for `request_number` after stopping whatever ran: true when ready, false when
  // it settles as not ready, or the start's error text.
  virtual std::expected<bool, std::string> start(const ListenSource& source, std::uint64_t request_number);
  // The running meeting-bus monitor's state, if one runs.
  virtual std::optional<MeetingBusState> bus_state() const;
  // Whether the current start's capture reported an interruption, and why, in the source's words
  // (kSourceInterruptedText; kCaptureFailedNotice for a host that told its failure;
  // kHostKeepsFailingText for a capture whose hosts kept failing). This is all the window is told
  // of it: the runtime posts no notice of its own.
  virtual bool interrupted() const { return interrupted_ && interrupted_->load(); }
  std::string_view interruption_text() const noexcept;
  // One look at the running capture host. A host that ended by itself (killed, crashed, stopped
  // by a signal: its PCM ended with no failure of its own told) is started anew at once, and Listen
  // goes on; one that ends again within the capture-stall limit of being started so, or that
  // cannot be started anew, interrupts the capture as a host's failure does (Listen stopped, and
  // interrupted() with its text). A host that told its failure (an error line, a failing exit) interrupts
  // it too.
  // A host that hangs (frozen, stuck) writes nothing: one that has sent no PCM, and has none
  // waiting in its pipe, for the capture-stall limit while the sound server runs (before its
  // format line: for kHostAnnouncedWithin from its start) is stopped and started anew, and the
  // capture's stall is told (Listen goes on; the stall ends as below). Hosts started anew for a
  // fault of their own, an end or a hang, are kHostFaultRestarts at most within kHostFaultWindow
  // (on the clock of `now`): the next fault within it interrupts the capture with
  // kHostKeepsFailingText. A new start (the source chosen again, a new session) counts afresh.
  // Then its word on its recordings. A stall it tells counts once the sound server has run for the
  // capture-stall limit (its recordings fall silent with a stopped server too, and take a moment to
  // deliver again once it runs). A stall is not a lost source: Listen goes on (hearing silence),
  // and a host whose recordings still deliver nothing a stall limit after it said so is started
  // anew. The stall is over once a host says its recordings deliver (a host started anew: from
  // its first delivery), or once one started anew has said nothing for longer than telling a stall
  // takes it (nothing plays); the stall is answered once, as is the return after it.
  virtual CaptureDelivery look_at_capture(base::Clock::time_point now);
  // Whether the running capture host has said its recordings deliver nothing (and not since that
  // they deliver), whether it has announced its format, how many hosts were started anew during
  // the current stall, and the running host's process id (0: none).
  bool host_says_stalled() const noexcept { return report_ && report_->delivery.load() == HostDelivery::Stalled; }
  bool host_announced() const noexcept { return report_ && report_->announced.load(); }
  std::uint64_t hosts_started_anew() const noexcept { return stall_.reopened; }
  pid_t host_pid() const noexcept { return child_ ? child_->pid() : 0; }
  // Since which look the running host has sent nothing (none: it was heard at the last look), and
  // whether it has sent something since the last look.
  std::optional<base::Clock::time_point> host_silent_since() const noexcept { return silent_since_; }
  bool host_sent_since_last_look() const noexcept;
  // Drops the meeting-bus monitor, kills and reaps the capture child.
  virtual void stop();

 private:
  SourceRuntimeConfig config_;
  std::shared_ptr<base::Generation> counter_;
  std::shared_ptr<std::atomic<bool>> interrupted_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<CaptureHostChild> child_;
  // The running host once its PCM ended by itself and it was reaped, while its end waits for its
  // event reader to take what it wrote before it exited.
  struct ReapedHost {
    pid_t pid = 0;
    std::optional<platform::ExitStatus> status;
    base::Clock::time_point at;
  };
  std::optional<ReapedHost> reaped_;
  // The running host's "stopped on purpose" mark (capture_host_client.hpp).
  std::shared_ptr<std::atomic<bool>> host_stopped_;
  std::unique_ptr<RunningBusMonitor> bus_;
  // The request and source of the running capture, what its readers report, and its stall watch.
  std::expected<void, std::string> start_host();
  // Stops the running host on purpose and starts another; one that cannot start interrupts the
  // capture.
  void start_host_anew(base::Clock::time_point now);
  // The running host's PCM ended by itself: it is reaped, and its end is answered once its event
  // reader has ended (kHostEventsDrainLimit after the reaping at the latest), so an error line the
  // host wrote just before it exited is taken before the end is judged.
  void answer_host_end(base::Clock::time_point now);
  // Whether the running host has sent nothing for longer than a running host can (its PCM is its
  // heartbeat), as this look finds it (`announced_now`: the look that first sees its format line).
  bool host_hangs(base::Clock::time_point now, bool paused, bool announced_now);
  // The running host hangs: it is started anew, or the capture is interrupted.
  CaptureDelivery answer_host_hang(base::Clock::time_point now);
  // Counts a host started anew at `now` for a fault of its own (`fault` says which, for the
  // diagnostics): false when the capture has had its kHostFaultRestarts within kHostFaultWindow
  // before `now` already, and is interrupted.
  bool may_restart_for_fault(std::string_view fault, base::Clock::time_point now);
  // The context the runtime reports the current capture's interruption with.
  CaptureContext reporting_context() const;
  std::uint64_t request_number_ = 0;
  ListenSource source_ = ListenSourceOff{};
  std::shared_ptr<HostReport> report_;
  std::optional<base::Clock::time_point> announced_at_;  // the first look that saw its format line
  // When the running host was started (a first start: the first look after it), and whether it
  // replaced one that ended by itself or hung.
  std::optional<base::Clock::time_point> host_started_at_;
  bool host_started_for_fault_ = false;
  // When the hosts of this capture started anew for a fault within the window were started, oldest
  // first (kHostFaultRestarts at most).
  std::vector<base::Clock::time_point> fault_restarts_;
  std::string_view interruption_text_ = kSourceInterruptedText;
  // The running host's PCM reads at the last look, and since which look nothing more came.
  std::uint64_t heard_reads_ = 0;
  std::optional<base::Clock::time_point> silent_since_;
  std::optional<base::Clock::time_point> server_stopped_at_;
  struct Stall {
    bool told = false;               // a stall was told and is not over
    bool host_said_stalled = false;  // the running host has said so
    base::Clock::time_point host_since{};  // since the running host said it
    std::uint64_t reopened = 0;      // hosts started anew during the stall
  } stall_;
};

class SourceControl {
 public:
  SourceControl(SourceControl&&) noexcept = default;
  ~SourceControl();

  // The new request number, or "source control worker closed". Never waits for the worker.
  std::expected<std::uint64_t, std::string> select(ListenSource source);
  // A copy of the whole state.
  SourceStateRecord current_source_selection() const { return state_->snapshot(); }
  const std::shared_ptr<base::Generation>& request_counter() const noexcept { return counter_; }
  // Whether the worker has finished its first pass (always true when the spawner waited for it).
  bool initialised() const;

 private:
  friend std::expected<SourceControl, std::string> spawn_source_control(
      ListenSource, std::shared_ptr<base::Generation>, std::unique_ptr<SourceRuntime>, const base::Clock&,
      std::optional<base::Clock::duration>, std::function<void()>);
  SourceControl() = default;

  // The worker's start notice, while it has not been seen.
  std::shared_ptr<base::Receiver<std::monostate>> start_notice_;
  std::shared_ptr<std::atomic<bool>> initialised_ = std::make_shared<std::atomic<bool>>(false);

  base::Sender<SourceRequest> requests_;
  std::shared_ptr<SourceState> state_;
  std::shared_ptr<base::Generation> counter_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread worker_;
};

// Starts the worker with `initial` as request 0 and waits for its first pass (at most
// `first_pass_wait` when given: the worker then goes on, and the state shows its first pass when
// it comes). `runtime` must be built on `request_counter`. `on_first_pass` (when given) runs once
// on the worker's thread as soon as its first pass is out and `initialised()` is true, so that
// whoever waits for it needs no polling; it must be quick. Errors: "source control worker: {}",
// "source control exited during initialization".
std::expected<SourceControl, std::string> spawn_source_control(
    ListenSource initial, std::shared_ptr<base::Generation> request_counter, std::unique_ptr<SourceRuntime> runtime,
    const base::Clock& clock = base::real_clock(), std::optional<base::Clock::duration> first_pass_wait = std::nullopt,
    std::function<void()> on_first_pass = {});

}  // namespace zorvel::audio
