#pragma once
// The `[windows_audio]` table of the settings as the audio library's cable routes.

#include "settings/settings.hpp"
#include "zorvel/audio/windows_routes.hpp"

namespace zorvel::app {

inline audio::WindowsAudioRoutes audio_routes(const WindowsAudioRoutes& table) {
  return audio::WindowsAudioRoutes{table.speak_render_id, table.speak_capture_id, table.listen_render_id,
                                   table.listen_capture_id};
}

}  // namespace zorvel::app
