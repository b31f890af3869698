#pragma once
// Device list entries, device selectors and the shared status of an open stream.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zorvel::audio {

// Input = capture, Output = render. The backend's device type is direction + 1.
enum class DeviceDirection : std::uint8_t { Input = 0, Output = 1 };

std::string_view direction_name(DeviceDirection direction) noexcept;  // "input" / "output"

// One endpoint of a device list; inside an AudioStream, the opened device with the rate in use.
struct AudioDeviceInfo {
  std::string id;     // stable identifier, valid UTF-8, never empty
  std::string label;  // friendly name, valid UTF-8, may be empty
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  DeviceDirection direction = DeviceDirection::Input;
  bool is_default = false;  // the system's default device for its direction
  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

// How an open request names its device: by stable id or by label (byte for byte).
struct DeviceSelector {
  enum class Kind : std::uint8_t { Id, Name };
  Kind kind = Kind::Id;
  std::string text;

  static DeviceSelector by_id(std::string id) { return {Kind::Id, std::move(id)}; }
  static DeviceSelector by_name(std::string name) { return {Kind::Name, std::move(name)}; }
  bool matches(const AudioDeviceInfo& device) const noexcept {
    return (kind == Kind::Id ? device.id : device.label) == text;
  }
  friend bool operator==(const DeviceSelector&, const DeviceSelector&) = default;
};

// The selector as messages show it: Id("...") or Name("..."), with " and \ escaped.
std::string selector_debug_text(const DeviceSelector& selector);

// The state of an open stream. Stopped, Error, Drained and DeviceChanged are terminal: the
// stream moves no more audio and its owner should close it and reopen. DeviceChanged is also
// what a stream whose device has disappeared becomes (the audio server would otherwise move
// it silently to another device).
enum class StreamState : std::uint8_t {
  Created = 0,
  Started = 1,
  Stopped = 2,
  Error = 3,
  Drained = 4,
  DeviceChanged = 5,
};

std::string_view stream_state_text(StreamState state) noexcept;
constexpr bool is_terminal(StreamState state) noexcept {
  return static_cast<std::uint8_t>(state) >= 2;
}

// Written by a stream's callbacks, read by anyone without locking.
struct StreamStatus {
  std::atomic<std::uint64_t> requested_frames{0};  // frames asked for or delivered
  std::atomic<std::uint64_t> played_frames{0};     // output: frames taken from the queue
  std::atomic<std::uint64_t> max_callback_us{0};   // only measured with diagnostics on
  std::atomic<std::uint8_t> state{0};

  StreamState current_state() const noexcept { return static_cast<StreamState>(state.load()); }
};

}  // namespace zorvel::audio
