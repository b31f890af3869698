/*
 * Always answers NoSuchPage, since this implementation opens no settings page.
 */
#include "zorvel/platform/microphone_settings.hpp"

namespace zorvel::platform {

MicrophoneSettingsOutcome open_microphone_settings_page() { return MicrophoneSettingsOutcome::NoSuchPage; }

}  // namespace zorvel::platform
