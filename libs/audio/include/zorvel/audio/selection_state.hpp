#pragma once
// The published state of each endpoint follow monitor, and the slot through which the
// interface hands the output monitor a new listen-output preference.
//
// Each record lives in a shared `StateCell`: the monitor publishes with `update`, readers take
// copies with `snapshot`. An update fills the record's own fields and leaves the counters at 0;
// the update sets them: `interruptions` = stored + bump (1 for a loss report), `version` rises
// by one whenever a published record differs from the stored one. An equal record with bump 0
// is dropped without a line; any other is stored and its line written to standard error under
// the cell's lock, so the lines of one record appear in update order (the error's text; its kind
// tells a device that failed from a sound server that fails every device):
//
//   ZORVEL_MIC_STATE selected=Some("uid:mic") ready=true error=None
//   ZORVEL_VIRTUAL_MIC ready=false rate=0 error=Some("configured Output endpoint ...")
//   ZORVEL_MEETING_BUS ready=true error=None
//   ZORVEL_OUTPUT_STATE ready=true device="Speakers" rate=48000 error=None

#include "zorvel/audio/audio_error.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::audio {

// One record behind its own mutex; shared by the publishing monitor and every reader.
template <typename Record>
class StateCell {
 public:
  StateCell() = default;
  explicit StateCell(Record initial) : record_(std::move(initial)) {}
  StateCell(const StateCell&) = delete;
  StateCell& operator=(const StateCell&) = delete;

  Record snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
  }

 private:
  friend struct MicrophoneState;
  friend struct VirtualMicState;
  friend struct MeetingBusState;
  friend struct OutputDeviceState;
  mutable std::mutex mutex_;
  Record record_{};
};

struct MicrophoneState {
  std::optional<std::string> selected{};  // the microphone selection the state refers to
  std::optional<AudioError> error{};      // why the microphone is not open
  std::uint64_t generation = 0;         // the selection generation of this state
  std::uint64_t interruptions = 0;
  std::uint64_t version = 0;
  bool ready = false;
  // The stream is open and delivers nothing for now (`error` says so): Speak goes on and hears the
  // microphone again once it delivers.
  bool stalled = false;

  using Cell = StateCell<MicrophoneState>;
  static MicrophoneState snapshot(const Cell& cell) { return cell.snapshot(); }
  // Publishes `next` as the state of selection generation `generation`; dropped when the
  // monitor's `selection_generation` has moved on (a stale selection never overwrites).
  // Compared: generation, ready, stalled, selected, error.
  static void update(Cell& cell, const std::atomic<std::uint64_t>& selection_generation,
                     std::uint64_t generation, MicrophoneState next, std::uint64_t bump);
};

struct VirtualMicState {
  std::optional<AudioError> error{};  // why the Speak cable's render side is not open
  std::uint64_t interruptions = 0;
  std::uint64_t version = 0;
  std::uint32_t rate = 0;  // 0 while not open
  bool ready = false;

  using Cell = StateCell<VirtualMicState>;
  static VirtualMicState snapshot(const Cell& cell) { return cell.snapshot(); }
  // Compared: ready, rate, error.
  static void update(Cell& cell, VirtualMicState next, std::uint64_t bump);
};

struct MeetingBusState {
  std::optional<AudioError> error{};  // why the Listen cable's capture side is not open
  std::uint64_t interruptions = 0;
  std::uint64_t version = 0;
  bool ready = false;  // open and forwarding
  // Open and delivering nothing for now (`error` says so): Listen goes on and hears the bus again
  // once it delivers.
  bool stalled = false;

  using Cell = StateCell<MeetingBusState>;
  static MeetingBusState snapshot(const Cell& cell) { return cell.snapshot(); }
  // Compared: ready, stalled, error.
  static void update(Cell& cell, MeetingBusState next, std::uint64_t bump);
};

// The label of an output state without a device.
inline constexpr std::string_view kOutputNotFoundLabel = "未找到";

struct OutputDeviceState {
  std::string selection{};  // the listen-output preference the state refers to
  std::string device_id{};  // the physical output in use
  std::string label{kOutputNotFoundLabel};
  std::optional<AudioError> error{};
  std::uint64_t version = 0;
  std::uint32_t rate = 0;  // 0 while not open
  bool ready = false;

  using Cell = StateCell<OutputDeviceState>;
  static OutputDeviceState make() { return OutputDeviceState{}; }
  static OutputDeviceState snapshot(const Cell& cell) { return cell.snapshot(); }
  // Compared: ready, rate, selection, device_id, label, error. No loss counter.
  static void update(Cell& cell, OutputDeviceState next);
};

// The state lines as `update` writes them (without the newline).
std::string state_line(const MicrophoneState& state);
std::string state_line(const VirtualMicState& state);
std::string state_line(const MeetingBusState& state);
std::string state_line(const OutputDeviceState& state);

// The current listen-output preference, shared between the output monitor (reads it at the
// start of every pass and parks on `wait_for_change` between passes) and its handle.
class ListenOutputControl {
 public:
  explicit ListenOutputControl(std::string preference);
  ListenOutputControl(const ListenOutputControl&) = delete;
  ListenOutputControl& operator=(const ListenOutputControl&) = delete;

  std::string preference() const;

  // Validates (validate_listen_output_preference), stores and wakes the monitor at once;
  // "invalid listen output preference" leaves the stored preference as it was.
  std::expected<void, std::string> set_preference(std::string_view preference);
  // Wakes the monitor's parked wait as a new preference would, the preference unchanged.
  void wake();

  // The monitor's parked wait: returns when `timeout` passes on `clock` or when a preference
  // was set since the last return (a wake that comes while nobody waits is kept for the next
  // wait, at most one). True when woken by a new preference.
  bool wait_for_change(base::Clock::duration timeout, const base::Clock& clock = base::real_clock());

 private:
  struct Wake {};
  mutable std::mutex mutex_;
  std::string preference_;
  base::Sender<Wake> wake_tx_;
  base::Receiver<Wake> wake_rx_;
};

}  // namespace zorvel::audio
