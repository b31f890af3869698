#pragma once
// The live page's audio choices between the audio workers and the main window: the five device
// callbacks and the three interface timers that keep the pickers, readiness marks and notices
// true while devices come and go. Start-up hands the group over once (device_group.hpp); each
// part has a file of its own:
//
//   device_group.hpp        the ports to the workers, the group, the course of a device change
//   device_callbacks.hpp    the five callbacks (the pickers, the refresh, the microphone settings)
//   route_supervision.hpp   route supervision  250 ms   the sound server, the four device states
//                           and the stops sent for lost devices → readiness, notices, restarts;
//                           a device that appeared or went → a new catalogue
//   device_refresh.hpp      device refresh      50 ms   a new audio catalogue → rows,
//                           re-selection, texts
//   here                    queue label        100 ms   `virtual_mic_queue_text`; each timer's start
//
// Everything here runs on the interface thread. Ticks read the workers' shared states (one short
// lock each) and never list devices or ask the audio control thread anything.

#include "devices/device_callbacks.hpp"
#include "devices/device_group.hpp"
#include "devices/device_refresh.hpp"
#include "devices/route_supervision.hpp"

#include "zorvel/audio/selection_state.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <chrono>
#include <optional>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// `virtual_mic_queue_text` from the virtual microphone's readiness and the Speak playback queue
// (the session commands' Speak producer); while a lost device has stopped Speak in a running
// session, that it is stopped.
void refresh_virtual_mic_queue_text(const AudioDeviceGroup& group, ui::MainWindow& window);

inline constexpr std::chrono::milliseconds kRouteSupervisionPeriod{250};
inline constexpr std::chrono::milliseconds kQueueLabelPeriod{100};
inline constexpr std::chrono::milliseconds kDeviceRefreshPeriod{50};

// Each timer on its own (interface thread); the supervision memory is seeded now (the sound
// server's from `listed_with`, the devices' from `shown`, see RouteSupervisor).
ui::UiTimer start_route_supervision_timer(const AudioDeviceGroup& group,
                                          std::optional<audio::SoundServerState> listed_with = std::nullopt,
                                          const ShownDeviceStates& shown = {});
ui::UiTimer start_queue_label_timer(const AudioDeviceGroup& group);
ui::UiTimer start_device_refresh_timer(const AudioDeviceGroup& group);

}  // namespace zorvel::app
