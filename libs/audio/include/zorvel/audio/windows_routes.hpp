#pragma once
// The two virtual audio cables between Zorvel and the meeting program.
//
// The Speak cable carries translated speech into the meeting: Zorvel renders into its render
// endpoint and the meeting program records its capture endpoint as its microphone. The Listen
// cable carries the meeting's other side: the meeting program plays into its render endpoint as
// its speaker and Zorvel captures its capture endpoint. The four endpoint ids come from the
// `[windows_audio]` table of settings.toml. On Linux the cables are null sinks
// (scripts/setup-virtual-cables.sh):
//
//   speak_render_id   = "ZorvelVirtualMic"          listen_render_id  = "ZorvelMeetingBus"
//   speak_capture_id  = "ZorvelVirtualMicSource"    listen_capture_id = "ZorvelMeetingBus.monitor"
//
// Start-up validates the ids once and keeps a valid set in a process-wide registry
// (`init_windows_route_registry`); the device lists read it to hide the cable endpoints, and
// the endpoint monitors resolve a cable to the two devices of the current lists that carry its
// ids. Every failure is a text shown or logged unchanged.

#include "zorvel/audio/device.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zorvel::audio {

// Empty texts mean "not configured".
struct WindowsAudioRoutes {
  std::string speak_render_id;
  std::string speak_capture_id;
  std::string listen_render_id;
  std::string listen_capture_id;

  // True when `id` is non-empty and equals one of the four texts byte for byte.
  bool contains_id(std::string_view id) const noexcept;
  friend bool operator==(const WindowsAudioRoutes&, const WindowsAudioRoutes&) = default;
};

// The two devices a cable resolves to.
struct CableEndpoints {
  AudioDeviceInfo render;   // from the output list
  AudioDeviceInfo capture;  // from the input list
};

// Success, or the first of: "at least one complete Windows virtual cable pair is required";
// "Windows virtual cable render/capture IDs must be configured in pairs"; then per non-empty id
// in key order "Windows virtual audio route {key} is malformed" (leading or trailing Unicode
// white space) or "Windows virtual audio endpoint {"id"} is reused; Speak and Listen require
// separate cables".
std::expected<void, std::string> validate_windows_routes(const WindowsAudioRoutes& routes);

// Empties the registry, then stores `routes` when valid. All four ids empty: success with an
// empty registry. Invalid: the validation text, registry empty.
std::expected<void, std::string> init_windows_route_registry(WindowsAudioRoutes routes);

// A copy of the registered routes; "Windows virtual audio requires a complete Speak and/or
// Listen cable pair in settings.toml" when none are registered.
std::expected<WindowsAudioRoutes, std::string> windows_routes_snapshot();

// The one device of `devices` with exactly this id and direction; "configured {Output|Input}
// endpoint {"id"} is unavailable" or "... is ambiguous".
std::expected<AudioDeviceInfo, std::string> resolve_route_endpoint(std::span<const AudioDeviceInfo> devices,
                                                                   std::string_view configured_id,
                                                                   DeviceDirection wanted);

// Validates the whole routes value, then resolves the cable's render id in `outputs` and its
// capture id in `inputs`; "Windows Speak cable is not configured" / "Windows Listen cable is
// not configured" when the pair is empty.
std::expected<CableEndpoints, std::string> resolve_speak_route(const WindowsAudioRoutes& routes,
                                                               std::span<const AudioDeviceInfo> inputs,
                                                               std::span<const AudioDeviceInfo> outputs);
std::expected<CableEndpoints, std::string> resolve_listen_route(const WindowsAudioRoutes& routes,
                                                                std::span<const AudioDeviceInfo> inputs,
                                                                std::span<const AudioDeviceInfo> outputs);

// "Input" / "Output", as the route messages and the endpoint listing print a direction.
std::string_view direction_text(DeviceDirection direction) noexcept;

}  // namespace zorvel::audio
