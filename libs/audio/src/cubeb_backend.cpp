// The libcubeb backend of the audio control thread.

#include "zorvel/audio/backend.hpp"

#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/platform/sound_server.hpp"

#include <cubeb/cubeb.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zorvel::audio {

std::string_view backend_error_name(int code) noexcept {
  switch (code) {
    case CUBEB_ERROR_INVALID_FORMAT: return "InvalidFormat";
    case CUBEB_ERROR_INVALID_PARAMETER: return "InvalidParameter";
    case CUBEB_ERROR_NOT_SUPPORTED: return "NotSupported";
    case CUBEB_ERROR_DEVICE_UNAVAILABLE: return "DeviceUnavailable";
    default: return "Error";
  }
}

namespace {

cubeb_device_type device_type(DeviceDirection direction) {
  return direction == DeviceDirection::Input ? CUBEB_DEVICE_TYPE_INPUT : CUBEB_DEVICE_TYPE_OUTPUT;
}

cubeb_stream_params to_cubeb(const BackendStreamParams& p) {
  cubeb_stream_params params{};
  params.format = CUBEB_SAMPLE_FLOAT32LE;
  params.rate = p.rate;
  params.channels = p.channels;
  params.layout = p.layout == ChannelLayout::Mono     ? CUBEB_LAYOUT_MONO
                  : p.layout == ChannelLayout::Stereo ? CUBEB_LAYOUT_STEREO
                                                      : CUBEB_LAYOUT_UNDEFINED;
  params.prefs = p.disable_device_switching ? CUBEB_STREAM_PREF_DISABLE_DEVICE_SWITCHING
                                            : CUBEB_STREAM_PREF_NONE;
  return params;
}

class CubebDeviceList final : public BackendDeviceList {
 public:
  CubebDeviceList(cubeb* context, cubeb_device_collection collection)
      : context_(context), collection_(collection) {
    devices_.reserve(collection_.count);
    for (std::size_t i = 0; i < collection_.count; ++i) {
      const cubeb_device_info& info = collection_.device[i];
      BackendDevice d;
      d.handle = info.devid;
      if (info.device_id) d.device_id = std::string(info.device_id);
      if (info.friendly_name) d.friendly_name = std::string(info.friendly_name);
      d.state = info.state == CUBEB_DEVICE_STATE_ENABLED     ? BackendDeviceState::Enabled
                : info.state == CUBEB_DEVICE_STATE_UNPLUGGED ? BackendDeviceState::Unplugged
                                                             : BackendDeviceState::Disabled;
      d.preferred = static_cast<std::uint32_t>(info.preferred);
      d.max_channels = info.max_channels;
      d.default_rate = info.default_rate;
      devices_.push_back(std::move(d));
    }
  }
  ~CubebDeviceList() override { cubeb_device_collection_destroy(context_, &collection_); }
  std::span<const BackendDevice> devices() const noexcept override { return devices_; }

 private:
  cubeb* context_;
  cubeb_device_collection collection_;
  std::vector<BackendDevice> devices_;
};

long data_trampoline(cubeb_stream*, void* user, const void* input, void* output, long frames) {
  return static_cast<BackendCallbacks*>(user)->data(static_cast<const float*>(input),
                                                     static_cast<float*>(output), frames);
}

void state_trampoline(cubeb_stream*, void* user, cubeb_state state) {
  BackendStreamState s = BackendStreamState::Error;
  switch (state) {
    case CUBEB_STATE_STARTED: s = BackendStreamState::Started; break;
    case CUBEB_STATE_STOPPED: s = BackendStreamState::Stopped; break;
    case CUBEB_STATE_DRAINED: s = BackendStreamState::Drained; break;
    case CUBEB_STATE_ERROR: s = BackendStreamState::Error; break;
  }
  static_cast<BackendCallbacks*>(user)->state(s);
}

void device_changed_trampoline(void* user) {
  static_cast<BackendCallbacks*>(user)->device_changed();
}

void collection_changed_trampoline(cubeb*, void* user) {
  static_cast<std::atomic<bool>*>(user)->store(true);
}

class CubebStream final : public BackendStream {
 public:
  explicit CubebStream(cubeb_stream* stream) : stream_(stream) {}
  ~CubebStream() override { cubeb_stream_destroy(stream_); }
  int start() override { return cubeb_stream_start(stream_); }
  int stop() override { return cubeb_stream_stop(stream_); }
  int latency(std::uint32_t& frames) override { return cubeb_stream_get_latency(stream_, &frames); }

 private:
  cubeb_stream* stream_;
};

// How long the watch waits for the server's answer before libcubeb is tried.
constexpr std::chrono::milliseconds kServerAnswerLimit{2000};
// How long a listing waits for the server to answer the watch's question before it is listed: a
// server answers within milliseconds, and within well under a second on a busy machine; a start
// whose server stops inside its first listing shows its window no later than that after an
// ordinary start (the listings after it fail at once: the server is taken as not answering).
constexpr std::chrono::milliseconds kListingAnswerLimit{750};
// How long the program's first try for a context waits for the server to answer its connection
// (a start shows its window no later whatever the server does), and a later try for an answer to
// a new connection. A connection not answered then is looked at again at the next try.
constexpr std::chrono::milliseconds kFirstAnswerWait{500};
constexpr std::chrono::milliseconds kLaterAnswerWait{100};
// The watch asks the server this often whether it answers, and takes a question unanswered for
// the limit as a server that has stopped: a server answers within milliseconds, and within well
// under a second on a busy machine; the capture watches give a device three seconds.
constexpr std::chrono::milliseconds kAnswerProbeInterval{500};
constexpr std::chrono::milliseconds kAnswerProbeLimit{1500};

class CubebBackend final : public Backend {
 public:
  CubebBackend(cubeb* context, std::unique_ptr<platform::SoundServerWatch> server)
      : context_(context), server_(std::move(server)) {}
  // libcubeb requires its device-list callbacks taken back before its context goes. Once the
  // server has gone, libcubeb drops its connection at the next stream opening that finds no server
  // to reconnect to; taking the callbacks back then reaches no connection, which the program's
  // libpulse definitions answer with nothing done (platform/src/linux/libpulse_overrides.hpp).
  ~CubebBackend() override {
    if (server_) server_->on_server_changed(nullptr);
    if (watching_) {
      cubeb_register_device_collection_changed(context_, CUBEB_DEVICE_TYPE_INPUT, nullptr, nullptr);
      cubeb_register_device_collection_changed(context_, CUBEB_DEVICE_TYPE_OUTPUT, nullptr, nullptr);
    }
    cubeb_destroy(context_);
  }

  bool connection_lost() const override { return server_ && server_->lost(); }
  void watch_connection(std::function<void()> on_lost) override {
    if (server_) server_->on_lost(std::move(on_lost));
  }
  void watch_answers(std::function<void(bool answering)> on_change) override {
    if (server_) server_->watch_answers(kAnswerProbeInterval, kAnswerProbeLimit, std::move(on_change));
  }

  std::string id() const override { return cubeb_get_backend_id(context_); }

  std::expected<std::unique_ptr<BackendDeviceList>, int> enumerate(DeviceDirection direction) override {
    // libcubeb's pulse backend first asks the server for its defaults and reads the answer
    // unchecked: when a server that stopped answering (but keeps its connection open) makes
    // libpulse give the question up after its 30 s limit, libcubeb follows the empty answer on
    // its own thread and the whole process dies. So the server is asked on the watch's own
    // connection first, with a short limit, and one that does not answer is not listed (at once
    // while the watch already knows it does not answer).
    if (server_ && (!server_->answering() || !server_->answers_within(kListingAnswerLimit))) {
      return std::unexpected(kBackendServerSilent);
    }
    cubeb_device_collection collection{};
    const int rc = cubeb_enumerate_devices(context_, device_type(direction), &collection);
    if (rc != CUBEB_OK) return std::unexpected(rc);
    return std::make_unique<CubebDeviceList>(context_, collection);
  }

  std::expected<std::uint32_t, int> preferred_rate() override {
    std::uint32_t rate = 0;
    const int rc = cubeb_get_preferred_sample_rate(context_, &rate);
    if (rc != CUBEB_OK) return std::unexpected(rc);
    return rate;
  }

  std::expected<std::uint32_t, int> min_latency(const BackendStreamParams& p) override {
    cubeb_stream_params params = to_cubeb(p);
    std::uint32_t frames = 0;
    const int rc = cubeb_get_min_latency(context_, &params, &frames);
    if (rc != CUBEB_OK) return std::unexpected(rc);
    return frames;
  }

  std::expected<std::unique_ptr<BackendStream>, int> stream_init(
      const std::string& name, const void* device, const BackendStreamParams& p,
      std::uint32_t latency_frames, BackendCallbacks* callbacks, bool device_changed) override {
    cubeb_stream_params params = to_cubeb(p);
    const bool input = p.direction == DeviceDirection::Input;
    cubeb_stream* stream = nullptr;
    const int rc = cubeb_stream_init(context_, &stream, name.c_str(), input ? device : nullptr,
                                     input ? &params : nullptr, input ? nullptr : device,
                                     input ? nullptr : &params, latency_frames, data_trampoline,
                                     state_trampoline, callbacks);
    if (rc != CUBEB_OK) return std::unexpected(rc);
    auto result = std::make_unique<CubebStream>(stream);
    if (device_changed) {
      cubeb_stream_register_device_changed_callback(stream, device_changed_trampoline);
    }
    return result;
  }

  bool watch_device_lists(std::atomic<bool>* changed) override {
    const int in = cubeb_register_device_collection_changed(context_, CUBEB_DEVICE_TYPE_INPUT,
                                                            collection_changed_trampoline, changed);
    const int out = cubeb_register_device_collection_changed(context_, CUBEB_DEVICE_TYPE_OUTPUT,
                                                             collection_changed_trampoline, changed);
    watching_ = in == CUBEB_OK || out == CUBEB_OK;
    // The library tells only of devices that appear or go; another default output or input
    // changes the lists too (which device is the default), and the server's watch tells of it.
    if (server_) server_->on_server_changed([changed] { changed->store(true); });
    return in == CUBEB_OK && out == CUBEB_OK;
  }

 private:
  cubeb* context_;
  std::unique_ptr<platform::SoundServerWatch> server_;  // null for a backend without a server
  bool watching_ = false;
};

}  // namespace

namespace {

BackendFailure refused(std::string text) { return {BackendFailure::Kind::refused, std::move(text)}; }

// The watch's failure as the control thread takes it.
BackendFailure server_failure(platform::SoundServerFailure failure) {
  const auto kind = failure.kind == platform::SoundServerFailure::Kind::not_answered ? BackendFailure::Kind::not_answered
                                                                                      : BackendFailure::Kind::unreachable;
  return {kind, std::move(failure.text)};
}

// libcubeb with the named backend beside `server` (null: no watch).
std::expected<std::unique_ptr<Backend>, BackendFailure> cubeb_backend_beside(
    const std::string& name, std::unique_ptr<platform::SoundServerWatch> server) {
  cubeb* context = nullptr;
  const int rc = cubeb_init(&context, "Zorvel", name.c_str());
  if (rc != CUBEB_OK || context == nullptr) {
    return std::unexpected(refused(fmt::format("cubeb context: {}", backend_error_name(rc))));
  }
  // libcubeb tries its other backends when the named one cannot start: refuse those.
  const char* id = cubeb_get_backend_id(context);
  if (id == nullptr || name != id) {
    const std::string offered = id ? id : "none";
    cubeb_destroy(context);
    return std::unexpected(
        refused(fmt::format("cubeb context: {} backend unavailable (libcubeb offered {})", name, offered)));
  }
  return std::make_unique<CubebBackend>(context, std::move(server));
}

}  // namespace

std::expected<std::unique_ptr<Backend>, BackendFailure> cubeb_backend(std::string_view backend_name) {
  const std::string name(backend_name);
  std::unique_ptr<platform::SoundServerWatch> server;
  if (name == "pulse") {
    auto watch = platform::SoundServerWatch::connect(kServerAnswerLimit);
    if (!watch) return std::unexpected(server_failure(std::move(watch.error())));
    server = std::move(*watch);
  }
  return cubeb_backend_beside(name, std::move(server));
}

namespace {

using MadeBackend = std::expected<std::unique_ptr<Backend>, BackendFailure>;

BackendFailure not_answered() {
  return BackendFailure{BackendFailure::Kind::not_answered, std::string(platform::kSoundServerTimedOut)};
}

// libcubeb's context beside a watch whose connection the server has answered, made on a thread of
// its own ("zorvel-audio-context"): libcubeb waits for its own connection's answer however long it
// takes (libpulse gives up after 30 s), and a server that stops between the two connections would
// hold the control thread, and a start its window, for all of it. Whoever asked for it looks at
// it as often as it likes; one still being made when it is dropped is left to end on its thread,
// which releases what it made.
class ContextInMaking {
 public:
  explicit ContextInMaking(std::unique_ptr<platform::SoundServerWatch> watch) {
    auto box = std::make_shared<std::unique_ptr<platform::SoundServerWatch>>(std::move(watch));
    auto make = [shared = shared_, box] {
      MadeBackend made = cubeb_backend_beside("pulse", std::move(*box));
      std::lock_guard lock(shared->mutex);
      shared->made = std::move(made);
      shared->done.notify_all();
    };
    auto thread = base::start_named_thread("audio-context", make);
    if (thread) {
      thread_ = std::move(*thread);
    } else {
      make();  // no thread for it: made here
    }
  }
  ~ContextInMaking() {
    if (thread_.joinable()) thread_.detach();
  }
  ContextInMaking(const ContextInMaking&) = delete;
  ContextInMaking& operator=(const ContextInMaking&) = delete;

  // The context, or why there is none, once it is made within `wait`; none while it is being made.
  std::optional<MadeBackend> take(std::chrono::steady_clock::duration wait) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->done.wait_for(lock, wait, [this] { return shared_->made.has_value(); })) return std::nullopt;
    std::optional<MadeBackend> made = std::move(shared_->made);
    shared_->made.reset();
    lock.unlock();
    if (thread_.joinable()) thread_.join();  // it has set what it made: it ends now
    return made;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<MadeBackend> made;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace

BackendFactory pulse_backends() {
  struct Tries {
    std::unique_ptr<platform::SoundServerWatch> asked;  // a connection the server has not answered yet
    std::unique_ptr<ContextInMaking> making;            // libcubeb's context beside the answered one
    bool making_outlasted_a_try = false;
    bool first = true;
  };
  // Called on the audio control thread only, one call at a time.
  return [tries = std::make_shared<Tries>()]() -> MadeBackend {
    const auto wait = std::exchange(tries->first, false) ? kFirstAnswerWait : kLaterAnswerWait;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (!tries->making) {
      // A connection asked for before is only looked at.
      const bool asked_before = tries->asked != nullptr;
      if (!asked_before) {
        auto begun = platform::SoundServerWatch::begin();
        if (!begun) return std::unexpected(server_failure(std::move(begun.error())));
        tries->asked = std::move(*begun);
      }
      const auto ready = tries->asked->ready(asked_before ? std::chrono::milliseconds(0) : wait);
      if (!ready) {
        tries->asked.reset();  // failed or ended (or given up by libpulse): the next call asks anew
        return std::unexpected(server_failure(ready.error()));
      }
      if (!*ready) return std::unexpected(not_answered());
      tries->making = std::make_unique<ContextInMaking>(std::move(tries->asked));
      tries->making_outlasted_a_try = false;
    }
    // A context in making since an earlier try is only looked at.
    const auto left = tries->making_outlasted_a_try ? std::chrono::steady_clock::duration::zero()
                                                    : std::max(deadline - std::chrono::steady_clock::now(),
                                                               std::chrono::steady_clock::duration::zero());
    auto made = tries->making->take(left);
    if (!made) {
      tries->making_outlasted_a_try = true;
      return std::unexpected(not_answered());
    }
    tries->making.reset();
    // libcubeb gave up a connection the server left unanswered past a try: a server that has not
    // answered, asked anew at the next try.
    if (!*made && tries->making_outlasted_a_try) return std::unexpected(not_answered());
    return std::move(*made);
  };
}

}  // namespace zorvel::audio
