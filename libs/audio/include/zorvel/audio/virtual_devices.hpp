#pragma once
// Recognising virtual audio devices, so the microphone and output pickers offer only real ones.
//
// Virtual are: Zorvel's own two cables (ZorvelVirtualMic, ZorvelMeetingBus) and the auxiliary
// cable, every monitor source of the audio server (a sink's ".monitor" is a recording of what
// plays, never a microphone; it may still serve as a cable's capture side, which the cable
// routes find in the raw lists), and the usual virtual-cable and mixer products of other
// makers, found by keywords in their labels.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio {

struct AudioDeviceInfo;

// The device record of the pickers: `uid` is the stable device id again, `name` the label.
struct DeviceDescriptor {
  std::string id;
  std::string name;
  std::string uid;
  std::uint32_t rate = 0;
  friend bool operator==(const DeviceDescriptor&, const DeviceDescriptor&) = default;
};

// {id, label, id, rate} of a list entry.
DeviceDescriptor device_descriptor(const AudioDeviceInfo& device);

inline constexpr std::string_view kVirtualMicName = "ZorvelVirtualMic";
inline constexpr std::string_view kMeetingBusName = "ZorvelMeetingBus";
inline constexpr std::string_view kAuxCableName = "ZorvelAuxCable";
inline constexpr std::string_view kVirtualMicUid = "ZorvelVirtualMic2ch_UID";
inline constexpr std::string_view kMeetingBusUid = "ZorvelMeetingBus2ch_UID";
inline constexpr std::string_view kAuxCableUid = "ZorvelAuxCable2ch_UID";
// The audio server's id suffix of a sink's monitor source.
inline constexpr std::string_view kMonitorSuffix = ".monitor";

// First match wins: the uid is one of the three product uids (exact bytes); the uid ends in
// ".monitor"; the name contains a product name (letter case significant); the name, with
// ASCII letters lower-cased, contains one of "vb-audio", "virtual cable", "cable input",
// "cable output", "cable-a", "cable-b", "voicemeeter". Only `name` and `uid` are looked at.
bool is_virtual_device_name(const DeviceDescriptor& device) noexcept;

// Copies of the descriptors that are not virtual, in their order.
std::vector<DeviceDescriptor> non_virtual_devices(std::span<const DeviceDescriptor> devices);

}  // namespace zorvel::audio
