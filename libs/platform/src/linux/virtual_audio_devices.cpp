#include "zorvel/platform/virtual_audio_devices.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace zorvel::platform {

namespace {

constexpr const char* kVirtualMic = "ZorvelVirtualMic";
constexpr const char* kMeetingBus = "ZorvelMeetingBus";
constexpr const char* kVirtualMicSource = "ZorvelVirtualMicSource";
// How long one wait for the server lasts before `should_stop` is asked again.
constexpr int kPollMicroseconds = 50'000;

std::string null_sink_arguments(const std::string& name) {
  return "sink_name=" + name + " sink_properties=device.description=" + name + " rate=48000 channels=2";
}

std::string remap_source_arguments() {
  return std::string("source_name=") + kVirtualMicSource + " master=" + kVirtualMic +
         ".monitor source_properties=device.description=" + kVirtualMic;
}

// One connection to the server on a private main loop that this thread drives.
class Connection {
 public:
  explicit Connection(std::function<bool()> should_stop) : should_stop_(std::move(should_stop)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }

  std::expected<void, std::string> connect(const std::string& server) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return std::unexpected(std::string("sound server unreachable: no main loop"));
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Zorvel");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "zorvel");
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Zorvel", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) return std::unexpected(std::string("sound server unreachable: no context"));
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
      return std::unexpected("sound server unreachable: " + server_error());
    }
    auto settled = wait([this] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return std::unexpected(settled.error());
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      return std::unexpected("sound server unreachable: " + server_error());
    }
    return {};
  }

  // The names of the server's sinks and sources.
  std::expected<std::pair<std::set<std::string>, std::set<std::string>>, std::string> device_names() {
    struct Listing {
      std::set<std::string> names;
      bool done = false;
      bool failed = false;
    };
    Listing sinks;
    Listing sources;
    pa_operation* sink_query = pa_context_get_sink_info_list(
        context_,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* listing = static_cast<Listing*>(data);
          if (eol != 0) {
            listing->done = true;
            listing->failed = eol < 0;
          } else if (info != nullptr && info->name != nullptr) {
            listing->names.insert(info->name);
          }
        },
        &sinks);
    pa_operation* source_query = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* listing = static_cast<Listing*>(data);
          if (eol != 0) {
            listing->done = true;
            listing->failed = eol < 0;
          } else if (info != nullptr && info->name != nullptr) {
            listing->names.insert(info->name);
          }
        },
        &sources);
    if (sink_query != nullptr) pa_operation_unref(sink_query);
    if (source_query != nullptr) pa_operation_unref(source_query);
    if (sink_query == nullptr || source_query == nullptr) {
      return std::unexpected("listing the sound devices failed: " + server_error());
    }
    auto listed = wait([&] { return sinks.done && sources.done; });
    if (!listed) return std::unexpected(listed.error());
    if (sinks.failed || sources.failed) return std::unexpected("listing the sound devices failed: " + server_error());
    return std::pair{std::move(sinks.names), std::move(sources.names)};
  }

  std::expected<void, std::string> load_module(const char* name, const std::string& arguments) {
    struct Loading {
      bool done = false;
      std::uint32_t index = PA_INVALID_INDEX;
    };
    Loading loading;
    pa_operation* operation = pa_context_load_module(
        context_, name, arguments.c_str(),
        [](pa_context*, std::uint32_t index, void* data) {
          auto* state = static_cast<Loading*>(data);
          state->index = index;
          state->done = true;
        },
        &loading);
    if (operation == nullptr) return std::unexpected("loading " + std::string(name) + " failed: " + server_error());
    pa_operation_unref(operation);
    auto loaded = wait([&] { return loading.done; });
    if (!loaded) return std::unexpected(loaded.error());
    if (loading.index == PA_INVALID_INDEX) {
      return std::unexpected("loading " + std::string(name) + " failed: " + server_error());
    }
    return {};
  }

 private:
  std::string server_error() const {
    return pa_strerror(context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL);
  }

  // Drives the loop until `done` holds, the connection breaks or `should_stop` says so.
  template <typename Done>
  std::expected<void, std::string> wait(Done done) {
    while (!done()) {
      if (should_stop_ && should_stop_()) return std::unexpected(std::string("timed out"));
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        return std::unexpected("sound server connection lost: " + server_error());
      }
      if (pa_mainloop_prepare(loop_, kPollMicroseconds) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0) {
        return std::unexpected(std::string("sound server main loop failed"));
      }
    }
    return {};
  }

  std::function<bool()> should_stop_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace

VirtualAudioDeviceIds virtual_audio_device_ids() {
  return {kVirtualMic, kVirtualMicSource, kMeetingBus, std::string(kMeetingBus) + ".monitor"};
}

std::expected<VirtualAudioDeviceReport, std::string> create_virtual_audio_devices(
    const VirtualAudioDeviceRequest& request) {
  Connection connection(request.should_stop);
  if (auto connected = connection.connect(request.server); !connected) return std::unexpected(connected.error());
  auto names = connection.device_names();
  if (!names) return std::unexpected(names.error());
  const auto& [sinks, sources] = *names;

  VirtualAudioDeviceReport report{virtual_audio_device_ids(), 0};
  for (const char* sink : {kVirtualMic, kMeetingBus}) {
    if (sinks.contains(sink)) continue;
    if (auto loaded = connection.load_module("module-null-sink", null_sink_arguments(sink)); !loaded) {
      return std::unexpected(loaded.error());
    }
    ++report.created;
  }
  if (!sources.contains(kVirtualMicSource)) {
    if (auto loaded = connection.load_module("module-remap-source", remap_source_arguments()); !loaded) {
      return std::unexpected(loaded.error());
    }
    ++report.created;
  }
  return report;
}

}  // namespace zorvel::platform
