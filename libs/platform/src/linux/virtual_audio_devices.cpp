#include "zorvel/platform/virtual_audio_devices.hpp"

#include "linux/pulse_connection.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::platform {

namespace {

constexpr const char* kVirtualMic = "ZorvelVirtualMic";
constexpr const char* kMeetingBus = "ZorvelMeetingBus";
constexpr const char* kVirtualMicSource = "ZorvelVirtualMicSource";
std::string null_sink_arguments(const std::string& name) {
  return "sink_name=" + name + " sink_properties=device.description=" + name + " rate=48000 channels=2";
}

std::string remap_source_arguments() {
  return std::string("source_name=") + kVirtualMicSource + " master=" + kVirtualMic +
         ".monitor source_properties=device.description=" + kVirtualMic;
}

// A module that made the virtual microphone's source from the sink's monitor, as this program,
// the setup script and the test session load it (whatever options follow).
bool own_remap_source(const std::string& name, const std::string& argument) {
  const auto has_word = [&argument](const std::string& word) {
    for (std::size_t at = argument.find(word); at != std::string::npos; at = argument.find(word, at + 1)) {
      const bool starts = at == 0 || argument[at - 1] == ' ';
      const std::size_t end = at + word.size();
      if (starts && (end == argument.size() || argument[end] == ' ')) return true;
    }
    return false;
  };
  return name == "module-remap-source" && has_word(std::string("source_name=") + kVirtualMicSource) &&
         has_word(std::string("master=") + kVirtualMic + ".monitor");
}

// How long the orphan guard waits before it connects again to a server that went away.
constexpr std::chrono::milliseconds kGuardRetry{1000};

struct Devices {
  std::set<std::string> sinks;
  std::set<std::string> sources;
  // The index of the sink kVirtualMic; PA_INVALID_INDEX when there is none.
  std::uint32_t virtual_mic_sink = PA_INVALID_INDEX;
};

using Failure = VirtualAudioDeviceFailure;

// A failure to connect, and one met afterwards.
Failure connect_error(const pulse::Failure& failure) {
  using Kind = pulse::Failure::Kind;
  if (failure.kind == Kind::timed_out) return {Failure::Kind::not_answered, "timed out"};
  if (failure.kind == Kind::loop_failed) return {Failure::Kind::failed, "sound server main loop failed"};
  return {Failure::Kind::unreachable, "sound server unreachable: " + failure.reason()};
}

Failure wait_error(const pulse::Failure& failure) {
  using Kind = pulse::Failure::Kind;
  if (failure.kind == Kind::failed) return {Failure::Kind::connection_lost, "sound server connection lost: " + failure.reason()};
  return connect_error(failure);
}

// A request the server refused (or could not be asked).
Failure refused(std::string text) { return {Failure::Kind::refused, std::move(text)}; }

// One connection to the server on a private main loop that this thread drives.
class Connection {
 public:
  explicit Connection(std::function<bool()> should_stop)
      : pulse_(pulse::kProgramClient, std::move(should_stop)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::expected<void, Failure> connect(const std::string& server) {
    if (auto connected = pulse_.connect(server); !connected) return std::unexpected(connect_error(connected.error()));
    return {};
  }

  // The names of the server's sinks and sources, and the index of the virtual microphone's sink.
  std::expected<Devices, Failure> device_names() {
    struct Listing {
      std::set<std::string> names;
      std::uint32_t virtual_mic = PA_INVALID_INDEX;
      bool done = false;
      bool failed = false;
    };
    Listing sinks;
    Listing sources;
    pa_operation* sink_query = pa_context_get_sink_info_list(
        pulse_.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* listing = static_cast<Listing*>(data);
          if (eol != 0) {
            listing->done = true;
            listing->failed = eol < 0;
          } else if (info != nullptr && info->name != nullptr) {
            listing->names.insert(info->name);
            if (info->name == std::string_view(kVirtualMic)) listing->virtual_mic = info->index;
          }
        },
        &sinks);
    pa_operation* source_query = pa_context_get_source_info_list(
        pulse_.context(),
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
      return std::unexpected(refused("listing the sound devices failed: " + server_error()));
    }
    auto listed = wait([&] { return sinks.done && sources.done; });
    if (!listed) return std::unexpected(listed.error());
    if (sinks.failed || sources.failed) return std::unexpected(refused("listing the sound devices failed: " + server_error()));
    return Devices{std::move(sinks.names), std::move(sources.names), sinks.virtual_mic};
  }

  std::expected<void, Failure> load_module(const char* name, const std::string& arguments) {
    struct Loading {
      bool done = false;
      std::uint32_t index = PA_INVALID_INDEX;
    };
    Loading loading;
    pa_operation* operation = pa_context_load_module(
        pulse_.context(), name, arguments.c_str(),
        [](pa_context*, std::uint32_t index, void* data) {
          auto* state = static_cast<Loading*>(data);
          state->index = index;
          state->done = true;
        },
        &loading);
    if (operation == nullptr) return std::unexpected(refused("loading " + std::string(name) + " failed: " + server_error()));
    pa_operation_unref(operation);
    auto loaded = wait([&] { return loading.done; });
    if (!loaded) return std::unexpected(loaded.error());
    if (loading.index == PA_INVALID_INDEX) {
      return std::unexpected(refused("loading " + std::string(name) + " failed: " + server_error()));
    }
    return {};
  }

  // The indexes of the modules that made the virtual microphone's source (own_remap_source).
  std::expected<std::vector<std::uint32_t>, Failure> own_remap_modules() {
    struct Listing {
      std::vector<std::uint32_t> indexes;
      bool done = false;
      bool failed = false;
    };
    Listing listing;
    pa_operation* query = pa_context_get_module_info_list(
        pulse_.context(),
        [](pa_context*, const pa_module_info* info, int eol, void* data) {
          auto* state = static_cast<Listing*>(data);
          if (eol != 0) {
            state->done = true;
            state->failed = eol < 0;
          } else if (info != nullptr && info->name != nullptr &&
                     own_remap_source(info->name, info->argument != nullptr ? info->argument : "")) {
            state->indexes.push_back(info->index);
          }
        },
        &listing);
    if (query == nullptr) return std::unexpected(refused("listing the sound modules failed: " + server_error()));
    pa_operation_unref(query);
    auto listed = wait([&] { return listing.done; });
    if (!listed) return std::unexpected(listed.error());
    if (listing.failed) return std::unexpected(refused("listing the sound modules failed: " + server_error()));
    return std::move(listing.indexes);
  }

  std::expected<void, Failure> unload_module(std::uint32_t index) {
    struct Unloading {
      bool done = false;
      bool ok = false;
    };
    Unloading unloading;
    pa_operation* operation = pa_context_unload_module(
        pulse_.context(), index,
        [](pa_context*, int success, void* data) {
          auto* state = static_cast<Unloading*>(data);
          state->ok = success != 0;
          state->done = true;
        },
        &unloading);
    if (operation == nullptr) return std::unexpected(refused("unloading a module failed: " + server_error()));
    pa_operation_unref(operation);
    auto unloaded = wait([&] { return unloading.done; });
    if (!unloaded) return std::unexpected(unloaded.error());
    // A module that went meanwhile (unloaded by the request sent on a sink's removal) is gone.
    if (!unloading.ok && pulse_.error() != PA_ERR_NOENTITY) {
      return std::unexpected(refused("unloading a module failed: " + server_error()));
    }
    return {};
  }

  // Asks the server to unload `index` and returns at once; `done(true)` runs on this connection's
  // thread once the server unloaded it (not when the connection ends first).
  void unload_module_soon(std::uint32_t index, std::function<void(bool)> done) {
    soon_.push_front(PendingUnload{this, std::move(done)});
    pa_operation* operation = pa_context_unload_module(
        pulse_.context(), index,
        [](pa_context*, int success, void* data) {
          auto* pending = static_cast<PendingUnload*>(data);
          auto done = std::move(pending->done);
          pending->self->soon_.remove_if([pending](const PendingUnload& each) { return &each == pending; });
          done(success != 0);
        },
        &soon_.front());
    if (operation == nullptr) {
      soon_.pop_front();
      return;
    }
    pa_operation_unref(operation);
  }

  // Unloads the modules of the virtual microphone's source; how many there were.
  std::expected<int, Failure> unload_own_remap_modules() {
    auto modules = own_remap_modules();
    if (!modules) return std::unexpected(modules.error());
    for (const std::uint32_t index : *modules) {
      if (auto unloaded = unload_module(index); !unloaded) return std::unexpected(unloaded.error());
    }
    return static_cast<int>(modules->size());
  }

  // Calls `changed` with the event and the object's index on the connection's thread whenever a
  // sink, a source or a module comes, changes or goes (from the next turn of the loop on).
  std::expected<void, Failure> subscribe_devices(
      std::function<void(pa_subscription_event_type_t, std::uint32_t)> changed) {
    changed_ = std::move(changed);
    pa_context_set_subscribe_callback(
        pulse_.context(),
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* data) {
          auto* self = static_cast<Connection*>(data);
          if (self->changed_) self->changed_(event, index);
        },
        this);
    pa_operation* operation = pa_context_subscribe(
        pulse_.context(),
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_MODULE),
        nullptr, nullptr);
    if (operation == nullptr) return std::unexpected(refused("watching the sound devices failed: " + server_error()));
    pa_operation_unref(operation);
    return {};
  }

  // Drives the loop until `done` holds (see wait).
  std::expected<void, Failure> run_until(const std::function<bool()>& done) { return wait(done); }

 private:
  std::string server_error() const { return pa_strerror(pulse_.error()); }

  // Drives the loop until `done` holds, the connection breaks or `should_stop` says so.
  std::expected<void, Failure> wait(const std::function<bool()>& done) {
    if (auto waited = pulse_.run_until(done); !waited) return std::unexpected(wait_error(waited.error()));
    return {};
  }

  std::function<void(pa_subscription_event_type_t, std::uint32_t)> changed_;
  // Unloads asked for and not answered yet (their callbacks' state; dropped with the connection).
  struct PendingUnload {
    Connection* self;
    std::function<void(bool)> done;
  };
  std::list<PendingUnload> soon_;
  pulse::DrivenConnection pulse_;  // ends first: no callback of the server's runs after it
};

}  // namespace

VirtualAudioDeviceIds virtual_audio_device_ids() {
  return {kVirtualMic, kVirtualMicSource, kMeetingBus, std::string(kMeetingBus) + ".monitor"};
}

std::expected<VirtualAudioDeviceReport, VirtualAudioDeviceFailure> create_virtual_audio_devices(
    const VirtualAudioDeviceRequest& request) {
  Connection connection(request.should_stop);
  if (auto connected = connection.connect(request.server); !connected) return std::unexpected(connected.error());
  auto names = connection.device_names();
  if (!names) return std::unexpected(names.error());
  const auto& sinks = names->sinks;
  const auto& sources = names->sources;

  VirtualAudioDeviceReport report{virtual_audio_device_ids(), 0};
  // A source of ours left without its sink (PipeWire keeps it and links it to another device)
  // goes before the sink is made again, and is made anew on the new sink.
  bool source_there = sources.contains(kVirtualMicSource);
  if (source_there && !sinks.contains(kVirtualMic)) {
    auto removed = connection.unload_own_remap_modules();
    if (!removed) return std::unexpected(removed.error());
    if (*removed > 0) source_there = false;
  }
  for (const char* sink : {kVirtualMic, kMeetingBus}) {
    if (sinks.contains(sink)) continue;
    if (auto loaded = connection.load_module("module-null-sink", null_sink_arguments(sink)); !loaded) {
      return std::unexpected(loaded.error());
    }
    ++report.created;
  }
  if (!source_there) {
    if (auto loaded = connection.load_module("module-remap-source", remap_source_arguments()); !loaded) {
      return std::unexpected(loaded.error());
    }
    ++report.created;
  }
  return report;
}

std::expected<std::unique_ptr<VirtualMicSourceGuard>, std::string> VirtualMicSourceGuard::start(std::string server) {
  std::unique_ptr<VirtualMicSourceGuard> guard(new VirtualMicSourceGuard());
  auto thread = base::start_named_thread("vmic-guard", [self = guard.get(), server = std::move(server)] {
    self->run(server);
  });
  if (!thread) return std::unexpected("virtual microphone guard: " + thread.error());
  guard->thread_ = std::move(*thread);
  return guard;
}

VirtualMicSourceGuard::~VirtualMicSourceGuard() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int VirtualMicSourceGuard::removed() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

bool VirtualMicSourceGuard::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void VirtualMicSourceGuard::run(const std::string& server) {
  const auto report = [this](int removed) {
    base::diag_out("ZORVEL_AUDIO removed the virtual microphone's source: its sink {} is gone", kVirtualMic);
    std::lock_guard lock(mutex_);
    removed_ += removed;
  };
  while (!stopping()) {
    // One connection for as long as the server lasts; the devices are looked at once it is
    // made and after every change of a sink, a source or a module.
    Connection connection([this] { return stopping(); });
    bool changed = true;
    // While the sink and its source are both there: the sink's index and the source's modules.
    // The session manager links an orphaned source to the default sink within milliseconds, so
    // the modules are unloaded on the sink's removal event itself, before anything is listed.
    std::uint32_t sink_index = PA_INVALID_INDEX;
    std::vector<std::uint32_t> armed;
    auto watched = connection.connect(server);
    if (watched) {
      watched = connection.subscribe_devices([&](pa_subscription_event_type_t event, std::uint32_t index) {
        changed = true;
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (type != PA_SUBSCRIPTION_EVENT_REMOVE) return;
        if (facility == PA_SUBSCRIPTION_EVENT_MODULE) {
          std::erase(armed, index);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == sink_index) {
          for (const std::uint32_t module : armed) {
            connection.unload_module_soon(module, [&report](bool unloaded) {
              if (unloaded) report(1);
            });
          }
          armed.clear();
          sink_index = PA_INVALID_INDEX;
        }
      });
    }
    while (watched) {
      changed = false;
      auto devices = connection.device_names();
      if (!devices) break;
      const bool sink_there = devices->sinks.contains(kVirtualMic);
      const bool source_there = devices->sources.contains(kVirtualMicSource);
      if (!sink_there && source_there) {
        auto removed = connection.unload_own_remap_modules();
        if (!removed) break;
        if (*removed > 0) report(*removed);
      }
      if (sink_there && source_there) {
        auto modules = connection.own_remap_modules();
        if (!modules) break;
        // The sink may have gone while its modules were listed: the next turn looks again.
        if (!changed) {
          sink_index = devices->virtual_mic_sink;
          armed = std::move(*modules);
        }
      } else {
        sink_index = PA_INVALID_INDEX;
        armed.clear();
      }
      watched = connection.run_until([&changed] { return changed; });
    }
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, kGuardRetry, [this] { return stop_; })) return;
  }
}

}  // namespace zorvel::platform
