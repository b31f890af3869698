#pragma once
// The live page's device choices: the five callbacks of the pickers, the refresh button and the
// microphone settings link, and the refresh once the virtual devices were made.
//
//   microphone_selected(row)       stop Speak, MicrophoneMonitor::select, save `mic_source`
//   remote_source_selected(row)    stop Listen, SourceControl::select, save `listen_source`
//   output_device_selected(row)    stop Listen, OutputFollow::set_preference, save `listen_output`
//   refresh_audio_devices()        AudioCatalogClient::request
//   open_microphone_settings()     the system's microphone page, or a hint where there is none
//
// A device switch during a session never waits for the new device: the callback stops the
// affected direction through the session commands, hands the choice to the worker that owns the
// device, marks the device not ready and arms a restart of the direction (`DirectionRunState`),
// which the route supervision sends once the direction's devices report ready.

#include "devices/device_group.hpp"

#include "zorvel/ui/main_window_handle.hpp"

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

void on_microphone_selected(const AudioDeviceGroup& group, int row);
void on_remote_source_selected(const AudioDeviceGroup& group, int row);
void on_output_device_selected(const AudioDeviceGroup& group, int row);
void on_refresh_audio_devices(const AudioDeviceGroup& group);
// The refresh once the program's own virtual devices were made (the creation answered): what the
// choices hold of them was had before, so until the listing asked for now is applied and the
// virtual microphone's worker has answered since, it does not call them missing
// (`DeviceChoices::made_virtual_devices`). A table that names other devices holds nothing: the
// devices made are not the ones it uses.
void refresh_made_virtual_devices(const AudioDeviceGroup& group);
void open_microphone_privacy_settings(const ui::MainWindowHandle& window);

// microphone_selected, remote_source_selected, output_device_selected.
void install_device_selection_callbacks(ui::MainWindow& window, const AudioDeviceGroup& group);
// refresh_audio_devices.
void install_refresh_audio_devices(ui::MainWindow& window, const AudioDeviceGroup& group);
// open_microphone_settings.
void install_open_microphone_settings(ui::MainWindow& window, ui::MainWindowHandle handle);
// All five.
void install_audio_device_callbacks(ui::MainWindow& window, const AudioDeviceGroup& group);

}  // namespace zorvel::app
