#pragma once
// The program's two virtual audio devices in the user's sound server.
//
// The meeting program plays into `ZorvelMeetingBus` as its speaker and records
// `ZorvelVirtualMic` as its microphone; Zorvel plays translated speech into `ZorvelVirtualMic`
// and records `ZorvelMeetingBus`. On Windows they are audio drivers that an installer puts in
// place. On Linux they live in the user's PulseAudio (or PipeWire pulse) server and are made
// with three modules loaded over the server's native protocol: the null sinks
// `ZorvelVirtualMic` and `ZorvelMeetingBus` (48 kHz stereo, described by their names) and the
// source `ZorvelVirtualMicSource`, a remap of `ZorvelVirtualMic.monitor` described as
// "ZorvelVirtualMic", which is the name a meeting program lists. No rights beyond the user's
// own, no shell, no configuration file: the devices last until the sound server restarts.
//
// Creating keeps what exists: a device already there is neither loaded twice nor changed. The
// work blocks its caller; run it off the interface thread. `should_stop` is asked between the
// steps (at least every 50 ms while waiting for the server) and ends the work with
// "timed out" when it answers true, so a server that never answers cannot hold it forever.

#include <expected>
#include <functional>
#include <string>

namespace zorvel::platform {

// The four endpoint ids of the two devices, as the `[windows_audio]` table names them.
struct VirtualAudioDeviceIds {
  std::string speak_render_id;    // "ZorvelVirtualMic"
  std::string speak_capture_id;   // "ZorvelVirtualMicSource"
  std::string listen_render_id;   // "ZorvelMeetingBus"
  std::string listen_capture_id;  // "ZorvelMeetingBus.monitor"
  friend bool operator==(const VirtualAudioDeviceIds&, const VirtualAudioDeviceIds&) = default;
};

// The ids this platform's devices have.
VirtualAudioDeviceIds virtual_audio_device_ids();

struct VirtualAudioDeviceRequest {
  // The sound server to use; empty: the user's own (as every other client of the session finds it).
  std::string server;
  // Asked between steps; true ends the work with "timed out". Empty: never.
  std::function<bool()> should_stop;
};

// What creating found and did.
struct VirtualAudioDeviceReport {
  VirtualAudioDeviceIds ids;
  int created = 0;  // devices made now (0: all three were there already)
};

// Makes whichever of the three devices is missing. Errors are texts such as "sound server
// unreachable: Connection refused", "loading module-null-sink failed: …" or "timed out".
std::expected<VirtualAudioDeviceReport, std::string> create_virtual_audio_devices(
    const VirtualAudioDeviceRequest& request);

}  // namespace zorvel::platform
