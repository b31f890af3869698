#pragma once
// The device refresh: every 50 ms a new audio catalogue, when one waits, becomes the pickers'
// rows, their selections (the saved choices picked again from what is listed now), the cable
// endpoint lines and the texts. A chosen device that changed is handed to its worker, its
// direction stopped and, where it ran or waited, armed to start again once its devices are
// ready (the route supervision sends that start).

#include "devices/device_group.hpp"

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// Applies the newest audio catalogue, if one waits. Without a window it still applies it to the
// shared state and skips only the window steps.
void audio_device_refresh_tick(const AudioDeviceGroup& group, ui::MainWindow* window);

// The picker rows and the two cable endpoint lines built again in the window's language, from
// the rows and endpoints already held (a change of the interface language never lists devices:
// the sound server may be slow to answer, and the window would wait for it).
void relabel_audio_devices(const AudioDeviceGroup& group, ui::MainWindow& window);

}  // namespace zorvel::app
