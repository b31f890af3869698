/*
 * Publishes the state of the audio devices into locked cells and carries wake-ups for the listen
 * output preference. An update takes its cell's lock and hands a whole new record to publish,
 * which compares it with the stored one, writes a diagnostic line and replaces the record. Writing
 * the line under the same lock keeps the lines of one cell in version order. ListenOutputControl
 * stands apart: a setter stores the preference and then posts a wake, and a waiting thread takes
 * the wake and reads the preference again.
 */
#include "zorvel/audio/selection_state.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/quoted_text.hpp"
#include "zorvel/base/diagnostics.hpp"

#include <fmt/format.h>

#include <tuple>

namespace zorvel::audio {

using base::quoted_text;
using base::optional_text;

namespace {

std::string_view flag(bool value) { return value ? "true" : "false"; }

// The error's text as the lines show it: Some("…") or None.
std::string error_text(const std::optional<AudioError>& error) {
  return optional_text(error ? std::optional<std::string>(error->text) : std::nullopt);
}

// Steps 3-5 of every update: counters, the unchanged test, the line and the store, all under
// the cell's lock (held by the caller).
template <typename Record, typename Same>
void publish(Record& stored, Record next, std::uint64_t bump, Same same) {
  // The count grows from the stored value, so what the caller put in next is overwritten: stored 2
  // with bump 1 gives 3. Records without the field skip this.
  if constexpr (requires { next.interruptions; }) next.interruptions = stored.interruptions + bump;
  next.version = stored.version;
  // A bump publishes even when the compared fields are equal, so an interruption still gets a line
  // and a new version.
  if (bump == 0 && same(stored, next)) return;
  next.version += 1;
  // The line must be built before the move below, which may empty the strings of next.
  base::diag_err("{}", state_line(next));
  stored = std::move(next);
}

}  // namespace

// Generation and stalled are compared by update but not printed, so two lines in a row can read
// the same.
std::string state_line(const MicrophoneState& s) {
  return fmt::format("ZORVEL_MIC_STATE selected={} ready={} error={}", optional_text(s.selected), flag(s.ready),
                     error_text(s.error));
}
std::string state_line(const VirtualMicState& s) {
  return fmt::format("ZORVEL_VIRTUAL_MIC ready={} rate={} error={}", flag(s.ready), s.rate, error_text(s.error));
}
std::string state_line(const MeetingBusState& s) {
  return fmt::format("ZORVEL_MEETING_BUS ready={} error={}", flag(s.ready), error_text(s.error));
}
std::string state_line(const OutputDeviceState& s) {
  return fmt::format("ZORVEL_OUTPUT_STATE ready={} device={} rate={} error={}", flag(s.ready), quoted_text(s.label),
                     s.rate, error_text(s.error));
}

void MicrophoneState::update(Cell& cell, const std::atomic<std::uint64_t>& selection_generation,
                             std::uint64_t generation, MicrophoneState next, std::uint64_t bump) {
  std::lock_guard lock(cell.mutex_);
  // Tested under the lock, so an update that had to wait is measured against the generation
  // current when it gets in. A stale one, say 4 when the selection is at 5, leaves no line and its
  // bump is not counted.
  if (generation != selection_generation.load()) return;
  next.generation = generation;
  publish(cell.record_, std::move(next), bump, [](const MicrophoneState& a, const MicrophoneState& b) {
    return std::tie(a.generation, a.ready, a.stalled, a.selected, a.error) ==
           std::tie(b.generation, b.ready, b.stalled, b.selected, b.error);
  });
}

void VirtualMicState::update(Cell& cell, VirtualMicState next, std::uint64_t bump) {
  std::lock_guard lock(cell.mutex_);
  publish(cell.record_, std::move(next), bump, [](const VirtualMicState& a, const VirtualMicState& b) {
    return std::tie(a.ready, a.rate, a.error) == std::tie(b.ready, b.rate, b.error);
  });
}

void MeetingBusState::update(Cell& cell, MeetingBusState next, std::uint64_t bump) {
  std::lock_guard lock(cell.mutex_);
  publish(cell.record_, std::move(next), bump, [](const MeetingBusState& a, const MeetingBusState& b) {
    return std::tie(a.ready, a.stalled, a.error) == std::tie(b.ready, b.stalled, b.error);
  });
}

void OutputDeviceState::update(Cell& cell, OutputDeviceState next) {
  std::lock_guard lock(cell.mutex_);
  // The bump is fixed at 0, so an output record is published only when one of these fields
  // differs.
  publish(cell.record_, std::move(next), 0, [](const OutputDeviceState& a, const OutputDeviceState& b) {
    return std::tie(a.ready, a.rate, a.selection, a.device_id, a.label, a.error) ==
           std::tie(b.ready, b.rate, b.selection, b.device_id, b.label, b.error);
  });
}

// One slot is enough because a wake carries no data: several changes before the waiter looks
// become one wake.
ListenOutputControl::ListenOutputControl(std::string preference) : preference_(std::move(preference)) {
  auto [tx, rx] = base::channel<Wake>(1);
  wake_tx_ = std::move(tx);
  wake_rx_ = std::move(rx);
}

std::string ListenOutputControl::preference() const {
  std::lock_guard lock(mutex_);
  return preference_;
}

// An invalid preference returns before the lock, leaving the old text in place and waking nobody.
std::expected<void, std::string> ListenOutputControl::set_preference(std::string_view preference) {
  if (auto valid = validate_listen_output_preference(preference); !valid) return valid;
  {
    std::lock_guard lock(mutex_);
    preference_ = std::string(preference);
  }
  wake_tx_.try_send(Wake{});  // Full: a wake is already pending
  return {};
}

void ListenOutputControl::wake() { wake_tx_.try_send(Wake{}); }

// True means a wake was taken, not that the text differs: wake() and setting the same preference
// again cause it too.
bool ListenOutputControl::wait_for_change(base::Clock::duration timeout, const base::Clock& clock) {
  return wake_rx_.receive_blocking_for(timeout, clock).has_value();
}

}  // namespace zorvel::audio
