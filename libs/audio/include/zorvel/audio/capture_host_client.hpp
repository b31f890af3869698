#pragma once
// The program's side of the capture host (`zorvel_audio_host`): where the executable is found,
// the short `--list` run that lists the applications that can be captured, the long capture run
// with its two reader threads (JSON event lines on standard error, raw mono s16le PCM on standard
// output), and stopping and reaping the child.
//
// The Listen direction's capture slot and session commands live in the engine, which comes after
// this library; they reach the readers through the small interfaces below (`ListenBlockSender`,
// `ListenCaptureLinks`), which the start-up wiring adapts.

#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/platform/process_audio.hpp"
#include "zorvel/platform/spawn.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio {

class SoundServerCell;

// --- links to the Listen direction ---------------------------------------------------------------

// One block of captured audio for the Listen direction.
struct ListenBlock {
  std::vector<float> samples;  // interleaved by frame
  std::uint16_t channels = 1;
  std::uint8_t source_tag = 0;  // 1 meeting bus, 2 one application, 3 all system audio
  std::uint32_t sample_rate = 0;
};

enum class ListenSendResult : std::uint8_t { Sent, Full, Closed, Stale };

// The Listen direction's capture slot. Never waits. Stale when `source_generation` no longer
// holds `source_started_at` (or the block was captured before the slot's last reset).
class ListenBlockSender {
 public:
  virtual ~ListenBlockSender() = default;
  virtual ListenSendResult try_send(ListenBlock block, std::optional<base::Clock::time_point> captured_at,
                                    const base::Generation* source_generation, std::uint64_t source_started_at) = 0;
};

enum class CaptureNotice : std::uint8_t {
  Failed,       // the host reported an error line; the source-ready flag is left as it is
  Interrupted,  // the host stopped delivering audio; the source-ready flag is cleared
};
inline constexpr std::string_view kCaptureFailedNotice = "对方音频采集失败；请重新选择来源或检查录制权限";
inline constexpr std::string_view kCaptureInterruptedNotice = "对方音频采集已中断；请重新选择来源";
std::string_view capture_notice_text(CaptureNotice notice) noexcept;

struct ListenCaptureLinks {
  std::shared_ptr<ListenBlockSender> sender;
  // Stops the Listen direction while `request_counter` still equals `request_number`
  // (the session commands' stop_listen_if_current).
  std::function<void(const base::Generation& request_counter, std::uint64_t request_number)> stop_listen_if_current;
  // Posts a notice to the interface thread; the poster itself drops it there when the request is
  // no longer current or the window is gone.
  std::function<void(CaptureNotice notice, std::uint64_t request_number)> post_notice;
};

// --- locating the host --------------------------------------------------------------------------

inline constexpr std::string_view kCaptureHostFileName = "zorvel_audio_host";

// $ZORVEL_AUDIO_HOST when set (whether or not the file exists); else the host beside the
// program; else, for a program in a folder named "deps", the host in the folder above when it
// exists there; else the path beside the program (possibly missing); empty when the program's
// own path cannot be had.
std::filesystem::path capture_helper_path();
// The same rules with the environment value and the program's path given.
std::filesystem::path capture_helper_path_from(const std::optional<std::string>& environment_value,
                                               const std::optional<std::filesystem::path>& program_path);

// --- process list -------------------------------------------------------------------------------

inline constexpr std::size_t kProcessListLimit = 1'048'576;

// The rows of the host's `--list` output (a JSON array; `id`, `label`, `exe`, `active` required,
// `start_time` null or absent allowed, other keys ignored). One row that cannot be read is left
// out on its own: a required field missing or of the wrong type, an id that is not "pid:" and a
// positive process id, a start time that is not an unsigned number or is 0, or texts holding
// bytes outside UTF-8 (the rest of the list is read with those bytes replaced). The error, when
// the whole text is not a JSON array, is the JSON reader's text.
std::expected<std::vector<ProcessRow>, std::string> parse_process_rows(std::string_view json);

// Runs `host --list` with its standard output in an anonymous temporary file and standard error
// discarded, polls it every 10 ms on `clock`, and builds the listen-source list from the rows.
// Errors: "audio process list exceeds size limit" (over 1 MiB), "audio process list timed out"
// (from 5 s on; the child is killed and reaped first), "audio process list exited exit code: N",
// the start failure's system text, or the JSON reader's text.
std::expected<ListenSourceOptions, std::string> list_audio_processes(const std::filesystem::path& host,
                                                                     std::int32_t own_pid,
                                                                     bool meeting_bus_available,
                                                                     const base::Clock& clock = base::real_clock());
// The same, asking the device lists whether the Listen cable pair is available.
std::expected<ListenSourceOptions, std::string> list_audio_processes(const std::filesystem::path& host,
                                                                     std::int32_t own_pid);

// --- capture run --------------------------------------------------------------------------------

// The carry state of the PCM decoder: one byte left over from an odd read.
struct PcmCarry {
  bool has_byte = false;
  std::uint8_t byte = 0;
};

// Little-endian signed 16-bit samples to floats (v / 32768); an unpaired last byte is carried
// into the next call.
std::vector<float> decode_pcm16_bytes(std::span<const std::uint8_t> bytes, PcmCarry& carry);

// The sample rate announced in one event line: the digits right after the first `"sampleRate":`
// as an unsigned 32-bit number; nothing without digits or on overflow.
std::optional<std::uint32_t> announced_sample_rate(std::string_view line);

// Splits the host's standard error into lines, looking at every byte once. A line is what comes
// before a line feed, without one trailing carriage return. A line longer than
// kHelperEventLineLimit bytes is not an event line of the host: its bytes are dropped as they
// come, up to and with its line feed, so the buffer never holds more than the limit.
inline constexpr std::size_t kHelperEventLineLimit = 65'536;
class HelperEventLines {
 public:
  // The whole lines that `bytes` completes, in order; the views hold until the next call.
  const std::vector<std::string_view>& push(std::string_view bytes);

 private:
  std::string pending_;      // completed lines of the last call, then the open line
  std::size_t open_at_ = 0;  // where the open line starts in `pending_`
  bool dropping_ = false;    // inside an overlong line
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::vector<std::string_view> lines_;
};

// What one event line says: whether it is UTF-8 (the reader ends at a line that is not), whether
// it is an error event (it holds the bytes "event":"error"), the sample rate it announces, and
// whether the host's recordings deliver: false for "event":"stalled" (the recordings of the
// streams that play have delivered nothing for a while; the host's PCM goes on as silence), true
// for "event":"delivering" (they deliver: the first time since the host started, or again).
struct HelperEventLine {
  bool utf8 = false;
  bool error = false;
  std::optional<std::uint32_t> sample_rate;
  std::optional<bool> delivering;
};
HelperEventLine read_helper_event_line(std::string_view line);

// What the host last said of its recordings: nothing yet, that they deliver nothing, or that they
// deliver (the first time since it started, or again after a stall).
enum class HostDelivery : std::uint8_t { Untold, Stalled, Delivering };

// How often the host looks at what its recordings have delivered, and by when, counted from its
// format line, a host whose recordings of the streams that play never deliver has said so: the
// capture-stall limit, the first-delivery allowance and one look.
inline constexpr std::chrono::milliseconds kHostDeliveryLookInterval{500};
inline constexpr std::chrono::milliseconds kHostStallToldWithin =
    kCaptureStallLimit + kFirstDeliveryAllowance + kHostDeliveryLookInterval;

// By when a host that runs has written its format line (or its failure), from its start: its two
// waits for the sound server as it opens its recordings (the connection, then the streams), and a
// stall limit more. From its format line on, a running host writes a block of PCM every 20 ms on
// its own clock, sound or silence, whatever its recordings deliver.
inline constexpr std::chrono::milliseconds kHostAnnouncedWithin =
    2 * platform::kCaptureOpenWait + kCaptureStallLimit;

// What the readers of one running host tell its owner.
struct HostReport {
  std::atomic<bool> announced{false};  // its format line came
  std::atomic<HostDelivery> delivery{HostDelivery::Untold};
  // The reads of its PCM that brought bytes: what the host has written moves it.
  std::atomic<std::uint64_t> pcm_reads{0};
  // Its PCM ended while the capture was current: the owner reaps it and decides what follows.
  std::atomic<bool> ended{false};
  // It told its failure (an error line), before the capture was marked interrupted.
  std::atomic<bool> failed{false};
  // Its event reader has ended (the host's stderr ended, or the reader stopped reading it): every
  // line the host wrote before it exited has been taken.
  std::atomic<bool> events_ended{false};
};

// What both readers of one capture share.
struct CaptureContext {
  std::shared_ptr<base::Generation> request_counter;  // the listen-source request counter
  std::uint64_t request_number = 0;                   // the request this capture was started for
  std::shared_ptr<std::atomic<bool>> interrupted;     // set by the readers
  ListenCaptureLinks links;
  // Filled by the readers for the host's owner (none: the host's word on its recordings is not
  // followed, and the end of its PCM while current is reported as an interruption at once).
  std::shared_ptr<HostReport> report = nullptr;
  // Set by the owner before it stops the host on purpose: the end of the streams that follows is
  // not an interruption (none: only the request counter says).
  std::shared_ptr<std::atomic<bool>> stopped = nullptr;
  // Where the PCM reader counts the capture while it reads and the frames of its blocks that carry
  // sound (the controller's sound-server cell; none: not counted).
  std::shared_ptr<SoundServerCell> deliveries = nullptr;

  bool current() const noexcept {
    return (stopped == nullptr || !stopped->load()) && request_counter->is_current(request_number);
  }
};

// Reports a current capture's interruption: sets the interrupted flag, stops Listen while current
// and posts `notice`. A capture with an owner (a report in the context) is told by its owner, in the
// source's state (one text for one interruption): its failure is marked in the report instead.
void report_capture_interruption(const CaptureContext& context, CaptureNotice notice);

// The standard-error reader: one line at a time; an error event sets the interrupted flag, stops
// Listen while current and posts the failure notice (marks the failure in the report, with one); every line's announced rate goes to `rate`,
// and, in the context's report, that the format was announced and what the line says of the
// recordings' delivery. Ends at the end of the stream, a read error, a line that is not UTF-8, or
// when the capture is no longer current. Closes `fd`.
void read_helper_events(platform::FileDescriptor fd, const CaptureContext& context,
                        const std::shared_ptr<std::atomic<std::uint32_t>>& rate);
// The standard-output reader: reads of up to 4,096 bytes become one Listen block each (tag
// `source_tag`, the rate from `rate`, 0 raised to 1); full-slot drops are counted and logged at
// powers of two. While it reads it counts as a capture in the context's `deliveries`, with the
// frames of each block that holds a sample other than silence; each read that brings bytes counts
// in the context's report (`pcm_reads`). When the stream ends while
// current: with a report in the context, its `ended` mark; without, the interruption is reported
// (interrupted flag, Listen stopped, the interrupted notice). Closes `fd`.
void read_helper_pcm(platform::FileDescriptor fd, const CaptureContext& context,
                     const std::shared_ptr<std::atomic<std::uint32_t>>& rate, std::uint8_t source_tag);

// A running capture child. Dropping it without stop() also kills and reaps it (silently).
class CaptureHostChild {
 public:
  CaptureHostChild() = default;
  // `pcm_watch`: a second descriptor of the read end of its PCM pipe, to see what waits there.
  explicit CaptureHostChild(platform::ChildProcess child, platform::FileDescriptor pcm_watch = {})
      : child_(std::move(child)), pcm_watch_(std::move(pcm_watch)) {}
  pid_t pid() const noexcept { return child_.pid(); }
  bool running() const noexcept { return child_.running(); }
  // Whether PCM it wrote waits in the pipe, not yet taken by its reader (a reader kept off the
  // cores: the host has written all the same).
  bool pcm_waiting() const noexcept;
  // Kills the child, waits for it and writes "ZORVEL_TAP_CHILD reaped pid={} status={}". The
  // status it ended with (one that had ended already: its own), or nothing when it was not running
  // or could not be waited for.
  std::optional<platform::ExitStatus> stop();

 private:
  platform::ChildProcess child_;
  platform::FileDescriptor pcm_watch_;
};

// The host's arguments for a System or App source: "--target" system|pid:N, "--exclude-pids"
// own pid, and for an App "--expected-exe" exe "--expected-start" start time. An App without a
// start time: "Windows process identity is missing; refresh the list". Other sources: an error.
std::expected<std::vector<std::string>, std::string> capture_host_arguments(const ListenSource& source,
                                                                            std::int32_t own_pid);

// Starts the capture host for a System or App source with both outputs on pipes, starts the two
// readers (detached threads), keeps a second descriptor of the PCM pipe in the child for
// `pcm_waiting` (none when it cannot be had), and checks once, without waiting, that the child
// still runs:
// "capture helper exited during startup: exit code: N", "capture helper startup wait: ...".
std::expected<CaptureHostChild, std::string> start_capture_host(const std::filesystem::path& host,
                                                                const ListenSource& source, std::int32_t own_pid,
                                                                CaptureContext context);

}  // namespace zorvel::audio
