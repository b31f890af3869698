#include "zorvel/audio/device_lists.hpp"

#include "zorvel/base/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace zorvel::audio {

namespace {

using ControllerResult = std::expected<std::shared_ptr<AudioController>, std::string>;
using ControllerSource = std::function<ControllerResult()>;

// Runs `action` with the process-wide controller, or returns its start failure.
template <typename R, typename Action>
std::expected<R, AudioError> with_process_controller(Action&& action) {
  auto controller = audio_controller();
  if (!controller) return std::unexpected(AudioError(std::move(controller.error())));
  return std::forward<Action>(action)(**controller);
}

DescriptorList to_descriptors(const DeviceList& devices) {
  DescriptorList out;
  out.reserve(devices.size());
  for (const AudioDeviceInfo& device : devices) out.push_back(device_descriptor(device));
  return out;
}

std::expected<DeviceList, AudioError> physical_devices(AudioController& controller, DeviceDirection direction,
                                                       ListingWait wait) {
  auto raw = controller.list_devices(direction, wait);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return drop_virtual_devices(*raw, direction);
}

std::expected<DescriptorList, AudioError> physical_descriptors(AudioController& controller,
                                                               DeviceDirection direction, ListingWait wait) {
  auto devices = physical_devices(controller, direction, wait);
  if (!devices) return std::unexpected(std::move(devices.error()));
  return to_descriptors(*devices);
}

DescriptorList printed(std::expected<DescriptorList, AudioError> listed) {
  if (listed) return std::move(*listed);
  base::diag_err("ZORVEL_DEVICES {}", listed.error().text);
  return {};
}

// The entry marked default, else the first.
const AudioDeviceInfo* default_entry(const DeviceList& devices) {
  auto it = std::ranges::find_if(devices, [](const AudioDeviceInfo& d) { return d.is_default; });
  if (it != devices.end()) return &*it;
  return devices.empty() ? nullptr : &devices.front();
}


void venue_worker_loop(const ControllerSource& source, base::Sender<VenueCatalogMessage>& results,
                       base::Receiver<VenueCatalogRefresh>& refresh, const std::atomic<bool>& stop,
                       const base::Clock& clock) {
  while (!stop.load()) {
    VenueCatalogMessage message = [&]() -> VenueCatalogMessage {
      auto controller = source();
      if (!controller) return std::unexpected(std::move(controller.error()));
      AudioController& c = **controller;
      auto inputs = physical_descriptors(c, DeviceDirection::Input, ListingWait::ForAnswer);
      if (!inputs) return std::unexpected(std::move(inputs.error().text));
      auto outputs = physical_descriptors(c, DeviceDirection::Output, ListingWait::ForAnswer);
      if (!outputs) return std::unexpected(std::move(outputs.error().text));
      return VenueDeviceCatalog{std::move(*inputs), std::move(*outputs), default_input_device(c, ListingWait::ForAnswer),
                                select_listen_output(c, ListingWait::ForAnswer)};
    }();
    if (results.send_blocking(std::move(message), clock) == base::SendStatus::Closed) return;

    auto request = refresh.receive_blocking_for(kVenueCatalogInterval, clock);
    if (!request && request.error() == base::ReceiveError::Closed) return;
    while (refresh.try_receive()) {
    }
  }
}

}  // namespace

// --- one listing, several answers ---------------------------------------------------------------

std::expected<DeviceLists, AudioError> list_device_lists(AudioController& controller, ListingWait wait) {
  auto inputs = controller.list_devices(DeviceDirection::Input, wait);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  auto outputs = controller.list_devices(DeviceDirection::Output, wait);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  return DeviceLists{std::move(*inputs), std::move(*outputs)};
}

DescriptorList physical_descriptors_in(std::span<const AudioDeviceInfo> raw, DeviceDirection direction) {
  return to_descriptors(drop_virtual_devices(raw, direction));
}

std::optional<std::string> default_input_device_in(std::span<const AudioDeviceInfo> raw_inputs) {
  const DeviceList inputs = drop_virtual_devices(raw_inputs, DeviceDirection::Input);
  const AudioDeviceInfo* entry = default_entry(inputs);
  if (entry == nullptr) return std::nullopt;
  return entry->id;
}

std::optional<std::string> select_listen_output_in(std::span<const AudioDeviceInfo> raw_outputs) {
  auto device = resolve_output_device_in(raw_outputs, "default");
  if (!device) return std::nullopt;
  return std::move(device->id);
}

bool listen_route_available_in(const DeviceLists& lists) {
  auto routes = windows_routes_snapshot();
  return routes && resolve_listen_route(*routes, lists.inputs, lists.outputs).has_value();
}

bool speak_route_available_in(const DeviceLists& lists) {
  auto routes = windows_routes_snapshot();
  return routes && resolve_speak_route(*routes, lists.inputs, lists.outputs).has_value();
}

DeviceList endpoints_in(const DeviceLists& lists) {
  DeviceList all = lists.inputs;
  all.insert(all.end(), lists.outputs.begin(), lists.outputs.end());
  return all;
}

// --- physical devices ---------------------------------------------------------------------------

DeviceList drop_virtual_devices(std::span<const AudioDeviceInfo> devices, const WindowsAudioRoutes* routes) {
  DescriptorList descriptors;
  descriptors.reserve(devices.size());
  for (const AudioDeviceInfo& device : devices) descriptors.push_back(device_descriptor(device));
  const DescriptorList kept = non_virtual_devices(descriptors);
  DeviceList out;
  for (const AudioDeviceInfo& device : devices) {
    const bool recognised_physical =
        std::ranges::any_of(kept, [&](const DeviceDescriptor& d) { return d.id == device.id; });
    if (!recognised_physical) continue;
    if (routes != nullptr && routes->contains_id(device.id)) continue;
    out.push_back(device);
  }
  return out;
}

DeviceList drop_virtual_devices(std::span<const AudioDeviceInfo> devices, DeviceDirection /*direction*/) {
  // A poisoned or empty registry skips the configured-endpoint test.
  auto routes = windows_routes_snapshot();
  return drop_virtual_devices(devices, routes ? &*routes : nullptr);
}

std::expected<DescriptorList, AudioError> list_input_devices(AudioController& controller, ListingWait wait) {
  return physical_descriptors(controller, DeviceDirection::Input, wait);
}
std::expected<DescriptorList, AudioError> list_output_devices(AudioController& controller, ListingWait wait) {
  return physical_descriptors(controller, DeviceDirection::Output, wait);
}
std::expected<DescriptorList, AudioError> list_input_devices(ListingWait wait) {
  return with_process_controller<DescriptorList>([wait](AudioController& c) { return list_input_devices(c, wait); });
}
std::expected<DescriptorList, AudioError> list_output_devices(ListingWait wait) {
  return with_process_controller<DescriptorList>([wait](AudioController& c) { return list_output_devices(c, wait); });
}

DescriptorList print_speak_inputs(ListingWait wait) { return printed(list_input_devices(wait)); }
DescriptorList print_listen_outputs(ListingWait wait) { return printed(list_output_devices(wait)); }
DescriptorList print_speak_inputs(AudioController& controller, ListingWait wait) {
  return printed(list_input_devices(controller, wait));
}
DescriptorList print_listen_outputs(AudioController& controller, ListingWait wait) {
  return printed(list_output_devices(controller, wait));
}

std::optional<std::string> default_input_device(AudioController& controller, ListingWait wait) {
  auto inputs = controller.list_devices(DeviceDirection::Input, wait);
  if (!inputs) return std::nullopt;
  return default_input_device_in(*inputs);
}
std::optional<std::string> default_input_device() {
  auto controller = audio_controller();
  if (!controller) return std::nullopt;
  return default_input_device(**controller, ListingWait::ForAnswer);
}

// --- listen-output preference -------------------------------------------------------------------

std::expected<void, std::string> validate_listen_output_preference(std::string_view preference) {
  if (preference == "default" || (preference.size() >= 5 && preference.starts_with("uid:"))) return {};
  return std::unexpected(std::string("invalid listen output preference"));
}

std::expected<AudioDeviceInfo, AudioError> resolve_output_device_in(std::span<const AudioDeviceInfo> raw_outputs,
                                                                    std::string_view preference) {
  const DeviceList outputs = drop_virtual_devices(raw_outputs, DeviceDirection::Output);
  if (preference == "default") {
    const AudioDeviceInfo* entry = default_entry(outputs);
    if (entry == nullptr) return std::unexpected(std::string("no physical output available"));
    return *entry;
  }
  if (preference.size() >= 5 && preference.starts_with("uid:")) {
    const std::string_view id = preference.substr(4);
    auto it = std::ranges::find_if(outputs, [&](const AudioDeviceInfo& d) { return d.id == id; });
    if (it == outputs.end()) return std::unexpected(fmt::format("selected physical output unavailable: {}", id));
    return *it;
  }
  return std::unexpected(std::string("invalid listen output preference"));
}

std::expected<AudioDeviceInfo, AudioError> resolve_output_device(AudioController& controller,
                                                                 std::string_view preference, ListingWait wait) {
  auto raw = controller.list_devices(DeviceDirection::Output, wait);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return resolve_output_device_in(*raw, preference);
}
std::expected<AudioDeviceInfo, AudioError> resolve_output_device(std::string_view preference) {
  return with_process_controller<AudioDeviceInfo>(
      [preference](AudioController& c) { return resolve_output_device(c, preference, ListingWait::ForAnswer); });
}

std::optional<std::string> select_listen_output(AudioController& controller, ListingWait wait) {
  auto outputs = controller.list_devices(DeviceDirection::Output, wait);
  if (!outputs) return std::nullopt;
  return select_listen_output_in(*outputs);
}
std::optional<std::string> select_listen_output() {
  auto device = resolve_output_device("default");
  if (!device) return std::nullopt;
  return std::move(device->id);
}

// --- opening streams ----------------------------------------------------------------------------

std::expected<AudioStream, AudioError> open_output_stream(AudioController& controller,
                                                          std::string_view device_id,
                                                          PlaybackConsumer playback) {
  return controller.open_stream(DeviceSelector::by_id(std::string(device_id)), DeviceDirection::Output,
                                std::nullopt, std::move(playback));
}
std::expected<AudioStream, AudioError> open_output_stream(std::string_view device_id, PlaybackConsumer playback) {
  return with_process_controller<AudioStream>([&](AudioController& c) {
    return open_output_stream(c, device_id, std::move(playback));
  });
}

void forward_mic_block(MicrophoneSink& sink, CaptureBlock block) {
  if (!block.is_live()) return;
  base::send_or_drop(sink.sender_, std::move(block), sink.dropped_);
}

std::expected<AudioStream, AudioError> open_microphone_capture(AudioController& controller,
                                                               DeviceSelector selector,
                                                               base::Sender<CaptureBlock> sender) {
  auto sink = std::make_unique<MicrophoneSink>(std::move(sender));
  BlockSink block_sink = [sink = std::move(sink)](CaptureBlock block) {
    forward_mic_block(*sink, std::move(block));
  };
  return controller.open_stream(std::move(selector), DeviceDirection::Input, std::move(block_sink), std::nullopt);
}

std::expected<AudioStream, AudioError> open_microphone(AudioController& controller, std::string_view selection,
                                                       base::Sender<CaptureBlock> sender) {
  auto listed = list_input_devices(controller, ListingWait::ForAnswer);
  if (!listed) base::diag_err("ZORVEL_DEVICES {}", listed.error().text);
  const DescriptorList inputs = listed ? std::move(*listed) : DescriptorList{};
  if (selection.size() >= 4 && selection.starts_with("uid:")) {
    const std::string_view id = selection.substr(4);
    if (std::ranges::none_of(inputs, [&](const DeviceDescriptor& d) { return d.id == id; })) {
      return std::unexpected(fmt::format("speak input unavailable: {}", id));
    }
    return open_microphone_capture(controller, DeviceSelector::by_id(std::string(id)), std::move(sender));
  }
  if (std::ranges::none_of(inputs, [&](const DeviceDescriptor& d) { return d.name == selection; })) {
    return std::unexpected(fmt::format("speak input unavailable: {}", selection));
  }
  return open_microphone_capture(controller, DeviceSelector::by_name(std::string(selection)), std::move(sender));
}
std::expected<AudioStream, AudioError> open_microphone(std::string_view selection, base::Sender<CaptureBlock> sender) {
  return with_process_controller<AudioStream>([&](AudioController& c) {
    return open_microphone(c, selection, std::move(sender));
  });
}

// --- cables and the full listing ----------------------------------------------------------------

bool listen_route_available(AudioController& controller, ListingWait wait) {
  if (!windows_routes_snapshot()) return false;
  auto lists = list_device_lists(controller, wait);
  return lists && listen_route_available_in(*lists);
}
bool speak_route_available(AudioController& controller, ListingWait wait) {
  if (!windows_routes_snapshot()) return false;
  auto lists = list_device_lists(controller, wait);
  return lists && speak_route_available_in(*lists);
}
bool listen_route_available() {
  auto controller = audio_controller();
  return controller && listen_route_available(**controller, ListingWait::ForAnswer);
}

std::expected<AudioStream, AudioError> open_virtual_mic_route(AudioController& controller,
                                                              PlaybackConsumer playback) {
  auto routes = windows_routes_snapshot();
  if (!routes) return std::unexpected(std::move(routes.error()));
  auto lists = list_device_lists(controller, ListingWait::ForAnswer);
  if (!lists) return std::unexpected(std::move(lists.error()));
  auto cable = resolve_speak_route(*routes, lists->inputs, lists->outputs);
  if (!cable) return std::unexpected(std::move(cable.error()));
  return open_output_stream(controller, cable->render.id, std::move(playback));
}
std::expected<AudioStream, AudioError> open_virtual_mic_route(PlaybackConsumer playback) {
  return with_process_controller<AudioStream>([&](AudioController& c) {
    return open_virtual_mic_route(c, std::move(playback));
  });
}

std::expected<DeviceList, AudioError> list_audio_endpoints(AudioController& controller, ListingWait wait) {
  auto lists = list_device_lists(controller, wait);
  if (!lists) return std::unexpected(std::move(lists.error()));
  return endpoints_in(*lists);
}
std::expected<DeviceList, AudioError> list_audio_endpoints() {
  return with_process_controller<DeviceList>([](AudioController& c) { return list_audio_endpoints(c, ListingWait::ForAnswer); });
}

std::string device_line(const AudioDeviceInfo& device) {
  return fmt::format("ZORVEL_DEVICE direction={} id={} label={} rate={} channels={}", direction_text(device.direction),
                     device.id, device.label, device.rate, device.channels);
}

// --- venue device catalogue ---------------------------------------------------------------------

void venue_device_catalog_worker(base::Sender<VenueCatalogMessage> results,
                                 base::Receiver<VenueCatalogRefresh> refresh,
                                 std::shared_ptr<std::atomic<bool>> stop) {
  const ControllerSource source = [] { return audio_controller(); };
  venue_worker_loop(source, results, refresh, *stop, base::real_clock());
}

void venue_device_catalog_worker(AudioController& controller, base::Sender<VenueCatalogMessage> results,
                                 base::Receiver<VenueCatalogRefresh> refresh,
                                 std::shared_ptr<std::atomic<bool>> stop, const base::Clock& clock) {
  std::shared_ptr<AudioController> held = controller.shared_from_this();
  const ControllerSource source = [held] { return ControllerResult(held); };
  venue_worker_loop(source, results, refresh, *stop, clock);
}

}  // namespace zorvel::audio
