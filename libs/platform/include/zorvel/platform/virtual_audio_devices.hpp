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
// Creating keeps what exists: a device already there is neither loaded twice nor changed, save
// the source of a sink that is gone (below), which is made anew with the sink. The
// work blocks its caller; run it off the interface thread. `should_stop` is asked between the
// steps (at least every 50 ms while waiting for the server) and ends the work as not answered
// ("timed out") when it answers true, so a server that never answers cannot hold it forever.

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  // Asked between steps; true ends the work as not answered ("timed out"). Empty: never.
  std::function<bool()> should_stop;
};

// What creating found and did.
struct VirtualAudioDeviceReport {
  VirtualAudioDeviceIds ids;
  int created = 0;  // devices made now (0: all three were there already)
};

// Why creating failed: what kind of failure, and its text for the diagnostics ("sound server
// unreachable: Connection refused", "loading module-null-sink failed: …", "timed out"). Callers
// decide on the kind, never on the text.
struct VirtualAudioDeviceFailure {
  enum class Kind {
    unreachable,      // no sound server there, or it refused the connection
    not_answered,     // it did not answer in time, or the caller asked to stop first
    connection_lost,  // the connection ended during the work
    refused,          // the server refused a request: listing, loading or unloading, watching
    failed,           // the program's own side failed (its main loop)
  };
  Kind kind = Kind::failed;
  std::string text;
};

// Makes whichever of the three devices is missing.
std::expected<VirtualAudioDeviceReport, VirtualAudioDeviceFailure> create_virtual_audio_devices(
    const VirtualAudioDeviceRequest& request);

// The source `ZorvelVirtualMicSource` without its sink `ZorvelVirtualMic`: PulseAudio unloads a
// remapped source with its master, PipeWire's pulse server keeps it and its session manager
// links it to the default sink's monitor, so the meeting would hear the user's speakers. Such
// an orphan of the program's own making (a module-remap-source of that name on
// `ZorvelVirtualMic.monitor`) is unloaded; a source of that name made otherwise is left alone.
// Creating (above) unloads it too before it makes the sink again.

// Unloads the orphan whenever one appears, as soon as the server says that a sink, a source or a
// module changed; on the sink's removal it asks for the unload at once, from the modules it
// noted while both were there (the session manager links the orphan within milliseconds). A
// thread of its own ("zorvel-vmic-guard") with its own connection, made again a second after the
// server goes away. Dropping it stops the thread and joins it.
class VirtualMicSourceGuard {
 public:
  // `server` empty: the user's own sound server.
  static std::expected<std::unique_ptr<VirtualMicSourceGuard>, std::string> start(std::string server = {});
  ~VirtualMicSourceGuard();
  VirtualMicSourceGuard(const VirtualMicSourceGuard&) = delete;
  VirtualMicSourceGuard& operator=(const VirtualMicSourceGuard&) = delete;

  // How many orphaned modules it unloaded so far.
  int removed() const;

 private:
  VirtualMicSourceGuard() = default;
  void run(const std::string& server);
  bool stopping() const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  int removed_ = 0;
  std::thread thread_;
};

}  // namespace zorvel::platform
