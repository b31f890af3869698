/*
 * Sorts virtual audio devices from the others by their uid and name, so that a device list can be
 * reduced to the ones that are not virtual.
 */
#include "zorvel/audio/virtual_devices.hpp"

#include "zorvel/audio/device.hpp"
#include "zorvel/base/text_case.hpp"

#include <algorithm>
#include <array>

namespace zorvel::audio {

namespace {

constexpr std::array<std::string_view, 3> kProductUids = {kVirtualMicUid, kMeetingBusUid, kAuxCableUid};
constexpr std::array<std::string_view, 3> kProductNames = {kVirtualMicName, kMeetingBusName, kAuxCableName};
// Keep these in lower case: they are searched for in a lowered name, so a capital letter here
// would never match.
constexpr std::array<std::string_view, 7> kKeywords = {
    "vb-audio", "virtual cable", "cable input", "cable output", "cable-a", "cable-b", "voicemeeter",
};

}  // namespace

// The id also fills the uid, so the uid tests below work on the device id.
DeviceDescriptor device_descriptor(const AudioDeviceInfo& device) {
  return DeviceDescriptor{device.id, device.label, device.id, device.rate};
}

bool is_virtual_device_name(const DeviceDescriptor& device) noexcept {
  const std::string_view uid = device.uid;
  const std::string_view name = device.name;
  if (std::ranges::find(kProductUids, uid) != kProductUids.end()) return true;
  if (uid.ends_with(kMonitorSuffix)) return true;
  // Product names match anywhere in the name but with exact case, unlike the keywords below.
  for (std::string_view product : kProductNames) {
    if (name.find(product) != std::string_view::npos) return true;
  }
  const std::string lowered = base::ascii_lowercase(name);  // other bytes stay as they are
  for (std::string_view keyword : kKeywords) {
    if (lowered.find(keyword) != std::string::npos) return true;
  }
  return false;
}

// Returns copies in the order of the input.
std::vector<DeviceDescriptor> non_virtual_devices(std::span<const DeviceDescriptor> devices) {
  std::vector<DeviceDescriptor> kept;
  for (const DeviceDescriptor& device : devices) {
    if (!is_virtual_device_name(device)) kept.push_back(device);
  }
  return kept;
}

}  // namespace zorvel::audio
