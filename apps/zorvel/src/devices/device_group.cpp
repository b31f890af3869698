/*
 * Binds the audio workers to callable ports and carries out the steps that reach them when a
 * device changes or a failed capture is retried. A port is set only when its worker exists, so
 * callers test the port before calling it. The retry reads the shared choices, releases them,
 * calls the source worker and then borrows them again to record the outcome.
 */
#include "devices/device_group.hpp"

#include "zorvel/base/diagnostics.hpp"

#include <utility>

namespace zorvel::app {

DevicePorts device_ports(const AudioWorkers& workers) {
  DevicePorts ports;
  if (auto microphone = workers.microphone) {
    // The lambda copies the plain pointer and does not keep the worker alive, so the ports must
    // not be called after the worker is gone.
    ports.select_microphone = [microphone](std::optional<std::string> selection) {
      return microphone->select(std::move(selection));
    };
    ports.microphone_state = [microphone] { return microphone->state(); };
  }
  if (auto source = workers.source) {
    ports.select_source = [source](audio::ListenSource row) { return source->select(std::move(row)); };
    ports.source_state = [source] { return source->current_source_selection(); };
  }
  if (auto output = workers.output) {
    ports.set_output_preference = [output](std::string_view key) { return output->set_preference(key); };
    ports.output_state = [output] { return output->state(); };
  }
  if (auto virtual_mic = workers.virtual_mic) {
    ports.virtual_mic_state = [virtual_mic] { return virtual_mic->state(); };
  }
  if (auto slot = workers.catalog) {
    ports.request_catalog = [slot]() -> std::expected<std::uint64_t, std::string> {
      // The slot is looked at on every call, not when the port is made, so a catalogue worker
      // started later is reached through the same port.
      if (!*slot) return std::unexpected(std::string(kCatalogWorkerMissing));
      return (*slot)->request();
    };
    ports.take_catalog_reply = [slot]() -> std::optional<audio::CatalogReply> {
      if (!*slot) return std::nullopt;
      return (*slot)->take_latest_reply();
    };
  }
  if (auto controller = workers.controller) {
    // This capture copies the shared pointer, so the controller lives at least as long as the
    // port.
    ports.sound_server = [controller] { return controller->sound_server(); };
  }
  return ports;
}

bool capture_failed(const audio::SourceStateRecord& state, const audio::ListenSource& chosen) noexcept {
  // The source comparison matters because the state may still describe an earlier choice, whose
  // error says nothing of `chosen`.
  return captured_by_host(chosen) && state.source == chosen && !state.ready && state.error.has_value();
}

std::expected<bool, std::string> try_failed_capture_again(const AudioDeviceGroup& group) {
  if (!group.ports.source_state) return false;
  std::optional<audio::ListenSource> chosen;
  {
    auto choices = group.choices.borrow();
    const audio::ListenSource* selected = choices->selected_source();
    if (selected == nullptr || !capture_failed(group.ports.source_state(), *selected)) return false;
    // Copied because `selected` points into the borrowed rows, and the borrow ends with this
    // block, before the worker is called.
    chosen = *selected;
    choices->source_ready = false;
  }
  if (auto refused = worker_refusal(group.ports.select_source, kSourceWorkerMissing, *chosen)) {
    base::diag_err("ZORVEL_TAP the failed capture of {} is not tried again: {}", audio::listen_source_key(*chosen),
                   *refused);
    return std::unexpected(std::move(*refused));
  }
  // Cleared only once the worker has taken the choice; after a refusal the flag stays as it was.
  // This second borrow would end the program if the first were still held.
  group.choices.borrow()->source_failed = false;
  base::diag_err("ZORVEL_TAP the failed capture of {} is tried again for a new start",
                 audio::listen_source_key(*chosen));
  return true;
}

void stop_for_device_change(const AudioDeviceGroup& group, engine::Direction direction, bool restart) {
  // The stop goes first because its generation is what the restart cell is stored with, whether
  // the restart is armed or disarmed.
  const std::uint64_t stopped_at = group.commands.send(engine::StopCommand{direction}).generation;
  group.runs.of(direction).store(stopped_at, restart);
}

}  // namespace zorvel::app
