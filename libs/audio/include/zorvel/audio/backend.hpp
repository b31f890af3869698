#pragma once
// The seam between the audio control thread and the audio library.
//
// `cubeb_backend()` is the real one: libcubeb with its "pulse" backend, required by name (a
// libcubeb that can only offer another backend is refused, never used silently). The fake of
// fake_backend.hpp stands in for what a PulseAudio server cannot produce in a test.
//
// A backend and every stream it makes are used only on the audio control thread; the stream
// callbacks run on the backend's own audio threads. Result codes are libcubeb's (0 success,
// -1 Error, -2 InvalidFormat, -3 InvalidParameter, -4 NotSupported, -5 DeviceUnavailable).

#include "zorvel/audio/device.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio {

// Not a libcubeb code: a listing that the sound server behind the library left unanswered (a
// server that was stopped keeps its connection open and answers nothing).
inline constexpr int kBackendServerSilent = -1000;

// The name of a libcubeb result code as messages show it; any other failure reads "Error".
std::string_view backend_error_name(int code) noexcept;

enum class BackendDeviceState : std::uint8_t { Disabled, Unplugged, Enabled };

inline constexpr std::uint32_t kPreferMultimedia = 1;  // the `preferred` bit of a default device

// One device record as the library lists it (texts as raw bytes, not yet checked).
struct BackendDevice {
  const void* handle = nullptr;  // the library's device handle; null marks "the default device"
  std::optional<std::string> device_id;
  std::optional<std::string> friendly_name;
  BackendDeviceState state = BackendDeviceState::Enabled;
  std::uint32_t preferred = 0;
  std::uint32_t max_channels = 0;
  std::uint32_t default_rate = 0;
};

// A device list; the handles inside stay valid while it lives.
class BackendDeviceList {
 public:
  virtual ~BackendDeviceList() = default;
  virtual std::span<const BackendDevice> devices() const noexcept = 0;
};

// Channel layouts passed to the library.
enum class ChannelLayout : std::uint8_t { Undefined, Mono, Stereo };

struct BackendStreamParams {
  DeviceDirection direction = DeviceDirection::Input;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  ChannelLayout layout = ChannelLayout::Undefined;
  bool disable_device_switching = true;
};

enum class BackendStreamState : std::uint8_t { Started, Stopped, Drained, Error };

// What the library calls on its audio thread. Must not block, allocate or log.
class BackendCallbacks {
 public:
  virtual ~BackendCallbacks() = default;
  // Input streams get `input`, output streams fill `output`; both hold frames × channels
  // interleaved float samples. Returns the frames consumed or produced.
  virtual long data(const float* input, float* output, long frames) noexcept = 0;
  virtual void state(BackendStreamState state) noexcept = 0;
  virtual void device_changed() noexcept = 0;
};

class BackendStream {
 public:
  // Destroys the stream; no callback runs after the destructor returns.
  virtual ~BackendStream() = default;
  virtual int start() = 0;
  virtual int stop() = 0;
  virtual int latency(std::uint32_t& frames) = 0;
};

class Backend {
 public:
  // Destroys the context; every stream must be gone first.
  virtual ~Backend() = default;

  virtual std::string id() const = 0;
  virtual std::expected<std::unique_ptr<BackendDeviceList>, int> enumerate(DeviceDirection direction) = 0;
  virtual std::expected<std::uint32_t, int> preferred_rate() = 0;
  virtual std::expected<std::uint32_t, int> min_latency(const BackendStreamParams& params) = 0;
  // `callbacks` must outlive the stream. `device` is a handle from a list that is still alive.
  // With `device_changed`, the library also reports a change of device (AudioUnit only).
  virtual std::expected<std::unique_ptr<BackendStream>, int> stream_init(
      const std::string& name, const void* device, const BackendStreamParams& params,
      std::uint32_t latency_frames, BackendCallbacks* callbacks, bool device_changed) = 0;
  // Asks to have `*changed` set (from any thread) whenever the device lists change, including
  // the server's choice of default output or input. False
  // when the library cannot tell; lost devices are then found by the periodic check only.
  virtual bool watch_device_lists(std::atomic<bool>* changed) = 0;
  // True once the connection to the sound server behind the library has gone (the server
  // stopped, restarted or crashed). Such a backend lists nothing and opens nothing any more:
  // its owner releases it and makes a new one when the server is back.
  virtual bool connection_lost() const { return false; }
  // Asks to have `on_lost` run (once, on any thread, quickly) when the connection is lost, so
  // others learn of it before the control thread's next turn.
  virtual void watch_connection(std::function<void()> on_lost) { (void)on_lost; }
  // Asks to have `on_change` run (on any thread, quickly) each time the server stops answering
  // questions while its connection stays open (false), and when it answers again (true). While
  // it does not answer, listing fails with kBackendServerSilent.
  virtual void watch_answers(std::function<void(bool answering)> on_change) { (void)on_change; }
};

// Why a factory made no backend: the kind decides what the control thread does, the text is
// what its diagnostics and a failed start say.
struct BackendFailure {
  enum class Kind {
    unreachable,   // no sound server there, or its connection failed: tried again, ever later
    not_answered,  // the server took the connection and has not answered it yet: looked at again soon
    refused,       // the library refused (no such backend, a failed context): the start fails
  };
  Kind kind = Kind::refused;
  std::string text;
};

// Creates a backend on the audio control thread.
using BackendFactory = std::function<std::expected<std::unique_ptr<Backend>, BackendFailure>()>;

// libcubeb with the named backend ("pulse" in the program), beside a watch on the sound server
// that reports the connection lost (platform/sound_server.hpp). Failures: unreachable or
// not_answered with the watch's text ("sound server unreachable: {}") when no server answers
// (libcubeb is then not tried, so it cannot fall back to another backend); refused with
// "cubeb context: {}" and the result code's name, or "cubeb context: {} backend unavailable
// (libcubeb offered {})" when libcubeb fell back to another backend.
std::expected<std::unique_ptr<Backend>, BackendFailure> cubeb_backend(std::string_view backend_name = "pulse");

// The program's factory: one libcubeb pulse backend a call, as cubeb_backend makes it, except
// that a connection the sound server has taken and not answered yet (a stopped server) is kept
// from one call to the next and looked at again, so the context is made at the first call after
// the server answers it, however long it was stopped. The first call waits at most half a second
// for the answer, later ones a tenth of a second for a new connection and not at all for one
// asked before; an unanswered call fails as not_answered (platform::kSoundServerTimedOut). libcubeb's
// own context, made once the watch's connection is answered, is made on a thread of its own within
// the same wait: a server that stops between the two connections leaves libcubeb's unanswered, and
// that context is kept and looked at likewise (not_answered meanwhile, and once libpulse gives it
// up). Calls must not overlap (the audio control thread makes them one at a time).
BackendFactory pulse_backends();

}  // namespace zorvel::audio
