#pragma once
// The system's page where the user lets desktop programs use the microphone.
//
// Windows has one (its microphone privacy settings, opened through the shell); the program
// opens it and tells the user what to allow only when it could not be opened. Linux has no such
// page: PulseAudio lets every program record, so nothing is opened and the caller tells the user
// where to check the microphone instead. Never waits for the page.

namespace zorvel::platform {

enum class MicrophoneSettingsOutcome {
  Opened,        // the page was opened; nothing to say
  Failed,        // the page exists but could not be opened
  NoSuchPage,    // this system has no microphone permission page
};

MicrophoneSettingsOutcome open_microphone_settings_page();

}  // namespace zorvel::platform
