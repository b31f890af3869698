#pragma once
// The two virtual audio cables between Zorvel and the meeting program.
//
// The Speak cable carries translated speech into the meeting: Zorvel renders into its render
// endpoint and the meeting program records its capture endpoint as its microphone. The Listen
// cable carries the meeting's other side: the meeting program plays into its render endpoint as
// its speaker and Zorvel captures its capture endpoint. The four endpoint ids come from the
// `[windows_audio]` table of settings.toml. On Linux the cables are the program's own virtual
// devices, null sinks in the user's sound server (platform/virtual_audio_devices.hpp):
//
//   speak_render_id   = "ZorvelVirtualMic"          listen_render_id  = "ZorvelMeetingBus"
//   speak_capture_id  = "ZorvelVirtualMicSource"    listen_capture_id = "ZorvelMeetingBus.monitor"
//
// Start-up validates the ids once and keeps a valid set in a process-wide registry
// (`init_windows_route_registry`); the device lists read it to hide the cable endpoints, and
// the endpoint monitors resolve a cable to the two devices of the current lists that carry its
// ids. Every failure is a text shown or logged unchanged; a text that names the Windows cables
// has a form for the other platforms that names the virtual devices (the build platform picks).

#include "zorvel/audio/device.hpp"
#include "zorvel/languages/platform_texts.hpp"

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

// The route texts, Windows form and the form elsewhere; "{}" is filled as each operation says.
inline constexpr languages::PlatformText kNoCompletePairText{
    "at least one complete Windows virtual cable pair is required",
    "at least one complete virtual device pair is required"};
inline constexpr languages::PlatformText kUnpairedIdsText{
    "Windows virtual cable render/capture IDs must be configured in pairs",
    "virtual device render/capture IDs must be configured in pairs"};
inline constexpr languages::PlatformText kMalformedRouteText{"Windows virtual audio route {} is malformed",
                                                             "virtual audio route {} is malformed"};
inline constexpr languages::PlatformText kReusedEndpointText{
    "Windows virtual audio endpoint {} is reused; Speak and Listen require separate cables",
    "virtual audio endpoint {} is reused; Speak and Listen require separate virtual devices"};
inline constexpr languages::PlatformText kSpeakNotConfiguredText{"Windows Speak cable is not configured",
                                                                 "the Speak virtual device is not configured"};
inline constexpr languages::PlatformText kListenNotConfiguredText{"Windows Listen cable is not configured",
                                                                  "the Listen virtual device is not configured"};
// The snapshot's text while no routes are registered; callers recognise it by its whole text.
inline constexpr languages::PlatformText kNoRoutesText{
    "Windows virtual audio requires a complete Speak and/or Listen cable pair in settings.toml",
    "virtual audio requires the virtual devices ZorvelVirtualMic and ZorvelMeetingBus; create them in the "
    "audio-devices settings"};
inline constexpr languages::PlatformText kRegistryPoisonedText{"Windows audio route registry poisoned",
                                                               "virtual audio route registry poisoned"};

// The two devices a cable resolves to.
struct CableEndpoints {
  AudioDeviceInfo render;   // from the output list
  AudioDeviceInfo capture;  // from the input list
};

// Success, or the first of: no complete pair (kNoCompletePairText); one pair complete and the
// other half set (kUnpairedIdsText); then per non-empty id in key order: leading or trailing
// Unicode white space (kMalformedRouteText with the key) or an id seen at an earlier key
// (kReusedEndpointText with the id quoted).
std::expected<void, std::string> validate_windows_routes(const WindowsAudioRoutes& routes);

// Empties the registry, then stores `routes` when valid. All four ids empty: success with an
// empty registry. Invalid: the validation text, registry empty.
std::expected<void, std::string> init_windows_route_registry(WindowsAudioRoutes routes);

// A copy of the registered routes; kNoRoutesText when none are registered.
std::expected<WindowsAudioRoutes, std::string> windows_routes_snapshot();

// The one device of `devices` with exactly this id and direction; "configured {Output|Input}
// endpoint {"id"} is unavailable" or "... is ambiguous".
std::expected<AudioDeviceInfo, std::string> resolve_route_endpoint(std::span<const AudioDeviceInfo> devices,
                                                                   std::string_view configured_id,
                                                                   DeviceDirection wanted);

// Validates the whole routes value, then resolves the cable's render id in `outputs` and its
// capture id in `inputs`; kSpeakNotConfiguredText / kListenNotConfiguredText when the pair is
// empty.
std::expected<CableEndpoints, std::string> resolve_speak_route(const WindowsAudioRoutes& routes,
                                                               std::span<const AudioDeviceInfo> inputs,
                                                               std::span<const AudioDeviceInfo> outputs);
std::expected<CableEndpoints, std::string> resolve_listen_route(const WindowsAudioRoutes& routes,
                                                                std::span<const AudioDeviceInfo> inputs,
                                                                std::span<const AudioDeviceInfo> outputs);

// `endpoints` (inputs and outputs, as list_audio_endpoints gives them) hold both sides of the
// Speak pair of `routes`: resolve_speak_route succeeds on them.
bool speak_route_listed(const WindowsAudioRoutes& routes, std::span<const AudioDeviceInfo> endpoints);

// The program's own two virtual devices as routes (platform::virtual_audio_device_ids).
WindowsAudioRoutes own_virtual_device_routes();
// Every non-empty id of `routes` is the program's own id at the same key: the table names no
// other device (an empty table included).
bool names_no_other_device(const WindowsAudioRoutes& routes);
// `endpoints` (inputs and outputs, as list_audio_endpoints gives them) hold at least one whole
// pair of the program's own devices: the render id among the outputs and the capture id among
// the inputs.
bool own_virtual_devices_present(std::span<const AudioDeviceInfo> endpoints);

// "Input" / "Output", as the route messages and the endpoint listing print a direction.
std::string_view direction_text(DeviceDirection direction) noexcept;

}  // namespace zorvel::audio
