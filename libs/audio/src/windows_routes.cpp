/*
 * Keeps the configured endpoint ids of two virtual cables, speak and listen, and matches them
 * against device lists. Start-up passes the routes to init_windows_route_registry, which validates
 * and stores them; threads then take a copy with windows_routes_snapshot and resolve one cable
 * into its render and capture devices. Resolving validates the routes again, so it also works on
 * routes that never went through the registry. The functions at the end compare routes and devices
 * with the ids that the platform layer reports for its own virtual devices.
 */
#include "zorvel/audio/windows_routes.hpp"

#include "zorvel/base/quoted_text.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/platform/virtual_audio_devices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace zorvel::audio {

using base::quoted_text;
using languages::for_build_platform;

namespace {

constexpr std::string_view kPoisoned = for_build_platform(kRegistryPoisonedText);

// The registry: written once by start-up, read from many threads. A writer that fails while
// holding the lock leaves it poisoned, and every later access reports that.
struct RouteRegistry {
  std::shared_mutex mutex;
  std::optional<WindowsAudioRoutes> routes;
  bool poisoned = false;
};

// Never destroyed: readers on threads that outlive main may still look at it while the process
// exits.
RouteRegistry& registry() {
  static auto* instance = new RouteRegistry;
  return *instance;
}

// A cable is complete with both ids, half with exactly one, and unused with none; unused is
// neither complete nor half.
bool complete(std::string_view render, std::string_view capture) { return !render.empty() && !capture.empty(); }
bool half(std::string_view render, std::string_view capture) { return render.empty() != capture.empty(); }

enum class Cable { Speak, Listen };

std::expected<CableEndpoints, std::string> resolve_cable(const WindowsAudioRoutes& routes, Cable cable,
                                                         std::span<const AudioDeviceInfo> inputs,
                                                         std::span<const AudioDeviceInfo> outputs) {
  if (auto valid = validate_windows_routes(routes); !valid) return std::unexpected(std::move(valid.error()));
  const bool speak = cable == Cable::Speak;
  const std::string& render_id = speak ? routes.speak_render_id : routes.listen_render_id;
  const std::string& capture_id = speak ? routes.speak_capture_id : routes.listen_capture_id;
  // Validation has refused half pairs, so an empty render id means that the capture id is empty
  // too and the cable is unused.
  if (render_id.empty()) {
    return std::unexpected(
        std::string(for_build_platform(speak ? kSpeakNotConfiguredText : kListenNotConfiguredText)));
  }
  // The render end is looked up among the outputs and the capture end among the inputs. If both
  // are missing, the error names the render end.
  auto render = resolve_route_endpoint(outputs, render_id, DeviceDirection::Output);
  if (!render) return std::unexpected(std::move(render.error()));
  auto capture = resolve_route_endpoint(inputs, capture_id, DeviceDirection::Input);
  if (!capture) return std::unexpected(std::move(capture.error()));
  return CableEndpoints{std::move(*render), std::move(*capture)};
}

}  // namespace

std::string_view direction_text(DeviceDirection direction) noexcept {
  return direction == DeviceDirection::Input ? "Input" : "Output";
}

// An empty id never matches; otherwise it would equal the blank fields of an unused cable.
bool WindowsAudioRoutes::contains_id(std::string_view id) const noexcept {
  return !id.empty() && (id == speak_render_id || id == speak_capture_id || id == listen_render_id ||
                         id == listen_capture_id);
}

// At least one cable must be complete and the other complete or unused. A lone speak_render_id
// gets the first message; a complete speak cable with a lone listen_render_id gets the second.
std::expected<void, std::string> validate_windows_routes(const WindowsAudioRoutes& routes) {
  const bool speak_complete = complete(routes.speak_render_id, routes.speak_capture_id);
  const bool listen_complete = complete(routes.listen_render_id, routes.listen_capture_id);
  if (!speak_complete && !listen_complete) {
    return std::unexpected(std::string(for_build_platform(kNoCompletePairText)));
  }
  if ((speak_complete && half(routes.listen_render_id, routes.listen_capture_id)) ||
      (listen_complete && half(routes.speak_render_id, routes.speak_capture_id))) {
    return std::unexpected(std::string(for_build_platform(kUnpairedIdsText)));
  }
  const std::array<std::pair<std::string_view, const std::string*>, 4> keys = {{
      {"speak_render_id", &routes.speak_render_id},
      {"speak_capture_id", &routes.speak_capture_id},
      {"listen_render_id", &routes.listen_render_id},
      {"listen_capture_id", &routes.listen_capture_id},
  }};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& id = *keys[i].second;
    if (id.empty()) continue;
    // The trimmed text serves only for the length comparison. Ids are matched exactly against
    // device ids, so they are refused here rather than repaired.
    if (base::trim_white_space(id).size() != id.size()) {  // white space at either end
      return std::unexpected(fmt::format(fmt::runtime(for_build_platform(kMalformedRouteText)), keys[i].first));
    }
    // Looking only at earlier keys tests each pair once. All four ids must differ, across the two
    // cables as well as within one.
    for (std::size_t j = 0; j < i; ++j) {
      if (*keys[j].second == id) {
        return std::unexpected(
            fmt::format(fmt::runtime(for_build_platform(kReusedEndpointText)), quoted_text(id)));
      }
    }
  }
  return {};
}

std::expected<void, std::string> init_windows_route_registry(WindowsAudioRoutes routes) {
  RouteRegistry& reg = registry();
  std::unique_lock lock(reg.mutex);
  if (reg.poisoned) return std::unexpected(std::string(kPoisoned));
  try {
    // Cleared before the checks, so a refused or empty configuration also removes the routes
    // stored earlier.
    reg.routes.reset();
    const bool all_empty = routes.speak_render_id.empty() && routes.speak_capture_id.empty() &&
                           routes.listen_render_id.empty() && routes.listen_capture_id.empty();
    // No ids at all is a valid setup: it succeeds here, and a later snapshot reports that there
    // are no routes.
    if (all_empty) return {};
    auto valid = validate_windows_routes(routes);
    if (!valid) return valid;
    reg.routes = std::move(routes);
    return {};
  } catch (...) {
    reg.poisoned = true;
    reg.routes.reset();
    return std::unexpected(std::string(kPoisoned));
  }
}

std::expected<WindowsAudioRoutes, std::string> windows_routes_snapshot() {
  RouteRegistry& reg = registry();
  // A shared lock lets readers run side by side. The copy is made before it is released, so the
  // caller's routes do not change under it.
  std::shared_lock lock(reg.mutex);
  if (reg.poisoned) return std::unexpected(std::string(kPoisoned));
  if (!reg.routes) {
    return std::unexpected(std::string(for_build_platform(kNoRoutesText)));
  }
  return *reg.routes;
}

std::expected<AudioDeviceInfo, std::string> resolve_route_endpoint(std::span<const AudioDeviceInfo> devices,
                                                                   std::string_view configured_id,
                                                                   DeviceDirection wanted) {
  const AudioDeviceInfo* found = nullptr;
  std::size_t matches = 0;
  // Goes on after the first match, because a second device with the same id and direction makes
  // the id ambiguous. The same id in the other direction does not count.
  for (const AudioDeviceInfo& device : devices) {
    if (device.id == configured_id && device.direction == wanted) {
      if (matches++ == 0) found = &device;
    }
  }
  if (matches == 0) {
    return std::unexpected(fmt::format("configured {} endpoint {} is unavailable", direction_text(wanted),
                                       quoted_text(configured_id)));
  }
  if (matches > 1) {
    return std::unexpected(fmt::format("configured {} endpoint {} is ambiguous", direction_text(wanted),
                                       quoted_text(configured_id)));
  }
  return *found;
}

std::expected<CableEndpoints, std::string> resolve_speak_route(const WindowsAudioRoutes& routes,
                                                               std::span<const AudioDeviceInfo> inputs,
                                                               std::span<const AudioDeviceInfo> outputs) {
  return resolve_cable(routes, Cable::Speak, inputs, outputs);
}

std::expected<CableEndpoints, std::string> resolve_listen_route(const WindowsAudioRoutes& routes,
                                                                std::span<const AudioDeviceInfo> inputs,
                                                                std::span<const AudioDeviceInfo> outputs) {
  return resolve_cable(routes, Cable::Listen, inputs, outputs);
}

// Splits one mixed list into the two that resolving expects. Every failure gives false: invalid
// routes, an unused speak cable, or an end that is missing or ambiguous.
bool speak_route_listed(const WindowsAudioRoutes& routes, std::span<const AudioDeviceInfo> endpoints) {
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;
  for (const auto& device : endpoints) (device.direction == DeviceDirection::Input ? inputs : outputs).push_back(device);
  return resolve_speak_route(routes, inputs, outputs).has_value();
}

WindowsAudioRoutes own_virtual_device_routes() {
  platform::VirtualAudioDeviceIds ids = platform::virtual_audio_device_ids();
  // The braces fill the fields by position, so this order has to follow the order in which the
  // struct declares them.
  return {std::move(ids.speak_render_id), std::move(ids.speak_capture_id), std::move(ids.listen_render_id),
          std::move(ids.listen_capture_id)};
}

// Empty ids fit, so routes with no ids at all give true. Each id is compared with its own
// counterpart only: a speak id placed in a listen field does not fit.
bool names_no_other_device(const WindowsAudioRoutes& routes) {
  const WindowsAudioRoutes own = own_virtual_device_routes();
  const auto fits = [](const std::string& id, const std::string& own_id) { return id.empty() || id == own_id; };
  return fits(routes.speak_render_id, own.speak_render_id) && fits(routes.speak_capture_id, own.speak_capture_id) &&
         fits(routes.listen_render_id, own.listen_render_id) &&
         fits(routes.listen_capture_id, own.listen_capture_id);
}

// One cable with both of its ends listed is enough. Unlike resolve_route_endpoint, this accepts an
// id that is listed twice.
bool own_virtual_devices_present(std::span<const AudioDeviceInfo> endpoints) {
  const auto listed = [&](const std::string& id, DeviceDirection direction) {
    return std::ranges::any_of(endpoints, [&](const AudioDeviceInfo& d) { return d.id == id && d.direction == direction; });
  };
  const WindowsAudioRoutes own = own_virtual_device_routes();
  const bool speak = listed(own.speak_render_id, DeviceDirection::Output) &&
                     listed(own.speak_capture_id, DeviceDirection::Input);
  const bool listen = listed(own.listen_render_id, DeviceDirection::Output) &&
                      listed(own.listen_capture_id, DeviceDirection::Input);
  return speak || listen;
}

}  // namespace zorvel::audio
