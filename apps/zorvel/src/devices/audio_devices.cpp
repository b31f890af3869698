/*
 * Starts the three repeating interface timers and works out the text that one of them rewrites.
 * Two of the ticks need only their captured copy of the group; the supervision tick carries its
 * memory from one run to the next in an object its closure keeps alive.
 */
#include "devices/audio_devices.hpp"

#include "devices/device_labels.hpp"

#include "zorvel/ui/main_window.hpp"

#include <memory>

namespace zorvel::app {

void refresh_virtual_mic_queue_text(const AudioDeviceGroup& group, ui::MainWindow& window) {
  const bool english = window.get_english_ui();
  // Tested first, so the stopped text wins over any queue length; outside a session a recorded
  // loss is ignored.
  if (window.get_translating() && group.runs.speak->lost != LostDevice::None) {
    window.set_virtual_mic_queue_text(qt_text(speak_stopped_queue_label(english)));
    return;
  }
  // The borrow ends with this statement, before the window property is written.
  const bool connected = group.choices.borrow()->virtual_mic_ready;
  const auto& speak = group.commands.producer(engine::Direction::Speak);
  // Without a Speak producer the label receives no length, which differs from a queue of 0 ms.
  const auto queued = speak ? speak.queued_ms() : std::nullopt;
  window.set_virtual_mic_queue_text(qt_text(virtual_mic_queue_label(connected, queued, english)));
}

ui::UiTimer start_route_supervision_timer(const AudioDeviceGroup& group,
                                          std::optional<audio::SoundServerState> listed_with,
                                          const ShownDeviceStates& shown) {
  auto supervisor = std::make_shared<RouteSupervisor>(group, listed_with, shown);
  return ui::UiTimer::start_repeating(group.window, kRouteSupervisionPeriod,
                                      [supervisor](ui::MainWindow& window) { supervisor->tick(&window); });
}

ui::UiTimer start_queue_label_timer(const AudioDeviceGroup& group) {
  return ui::UiTimer::start_repeating(group.window, kQueueLabelPeriod, [group](ui::MainWindow& window) {
    refresh_virtual_mic_queue_text(group, window);
  });
}

ui::UiTimer start_device_refresh_timer(const AudioDeviceGroup& group) {
  return ui::UiTimer::start_repeating(group.window, kDeviceRefreshPeriod, [group](ui::MainWindow& window) {
    audio_device_refresh_tick(group, &window);
  });
}

}  // namespace zorvel::app
