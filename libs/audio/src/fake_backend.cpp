/*
 * Simulates an audio backend in memory, so that devices, server failures and stream traffic can be
 * driven by calls instead of hardware. The setters of FakeAudioSystem store devices and chosen
 * errors; the backend made by its factory reads them on each call, and streams write what happened
 * to them back into the same object. Backend and streams hold that object by shared pointer, so it
 * outlives them, and its one mutex guards all the shared state. Hooks and the pause notification
 * are called with the mutex released, whereas stream callbacks are called with it held.
 */
#include "zorvel/audio/fake_backend.hpp"

#include "zorvel/platform/sound_server.hpp"

#include <fmt/format.h>

namespace zorvel::audio {

namespace {

// Each BackendDevice carries a raw pointer to a string that serves as its handle. The list shares
// ownership of those strings, so a handle stays usable for stream_init while the list lives, even
// if remove_device drops the device meanwhile.
class FakeDeviceList final : public BackendDeviceList {
 public:
  FakeDeviceList(std::vector<BackendDevice> devices, std::vector<std::shared_ptr<std::string>> handles)
      : devices_(std::move(devices)), handles_(std::move(handles)) {}
  std::span<const BackendDevice> devices() const noexcept override { return devices_; }

 private:
  std::vector<BackendDevice> devices_;
  std::vector<std::shared_ptr<std::string>> handles_;  // keep the handles valid
};

}  // namespace

// Refers to its entry in streams_ by index, not by pointer, because push_back may move the
// entries. Entries are not erased when a stream ends, so the index stays right and the record can
// still be read afterwards.
class FakeStream final : public BackendStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioSystem> system, std::size_t index)
      : system_(std::move(system)), index_(index) {}
  ~FakeStream() override {
    std::lock_guard lock(system_->mutex_);
    system_->streams_[index_].record.destroyed = true;
    // From here on run_input, run_output and the report methods refuse this index instead of
    // calling through a pointer whose owner may be gone.
    system_->streams_[index_].callbacks = nullptr;
  }
  int start() override {
    std::lock_guard lock(system_->mutex_);
    // Counted before the error is looked at, so a start that fails is counted too.
    ++system_->streams_[index_].record.starts;
    return system_->start_error_.value_or(0);
  }
  int stop() override {
    std::lock_guard lock(system_->mutex_);
    ++system_->streams_[index_].record.stops;
    return 0;
  }
  int latency(std::uint32_t& frames) override {
    std::lock_guard lock(system_->mutex_);
    // On an error the caller's frames value is left untouched.
    if (!system_->stream_latency_) return system_->stream_latency_.error();
    frames = *system_->stream_latency_;
    return 0;
  }

 private:
  std::shared_ptr<FakeAudioSystem> system_;
  std::size_t index_;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend(std::shared_ptr<FakeAudioSystem> system, std::uint64_t epoch)
      : system_(std::move(system)), epoch_(epoch) {}
  ~FakeBackend() override {
    std::lock_guard lock(system_->mutex_);
    system_->backend_alive_ = false;
    // The flag belongs to whoever called watch_device_lists; dropping the pointer keeps later
    // device changes from writing to it.
    system_->changed_ = nullptr;
  }

  std::string id() const override {
    std::lock_guard lock(system_->mutex_);
    return system_->backend_id_;
  }

  std::expected<std::unique_ptr<BackendDeviceList>, int> enumerate(DeviceDirection direction) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(system_->mutex_);
      ++system_->enumerate_count_;
      hook = system_->enumerate_hook_;
    }
    // Runs between the two locked sections, so the hook can itself call methods that take the
    // mutex. A device it adds or removes, or an error it sets, already shows in this enumeration.
    if (hook) hook();
    std::lock_guard lock(system_->mutex_);
    // A paused server wins over an error set by fail_enumerate.
    if (system_->server_paused_) return std::unexpected(kBackendServerSilent);
    if (system_->enumerate_error_) return std::unexpected(*system_->enumerate_error_);
    std::vector<BackendDevice> devices;
    std::vector<std::shared_ptr<std::string>> handles;
    for (const auto& d : system_->devices_) {
      if (d.direction != direction) continue;
      BackendDevice b;
      // The default marker is listed with a null handle. Opening a stream with null matches no
      // entry in stream_init, since every stored handle is non-null, so the hook then gets an
      // empty id.
      b.handle = d.device.default_marker ? nullptr : d.handle.get();
      b.device_id = d.device.id;
      b.friendly_name = d.device.label;
      b.state = d.device.state;
      b.preferred = d.device.is_default ? kPreferMultimedia : 0;
      b.max_channels = d.device.channels;
      b.default_rate = d.device.rate;
      devices.push_back(std::move(b));
      handles.push_back(d.handle);
    }
    return std::make_unique<FakeDeviceList>(std::move(devices), std::move(handles));
  }

  std::expected<std::uint32_t, int> preferred_rate() override {
    std::lock_guard lock(system_->mutex_);
    return system_->preferred_rate_;
  }

  std::expected<std::uint32_t, int> min_latency(const BackendStreamParams&) override {
    std::lock_guard lock(system_->mutex_);
    return system_->min_latency_;
  }

  std::expected<std::unique_ptr<BackendStream>, int> stream_init(
      const std::string& name, const void* device, const BackendStreamParams& params,
      std::uint32_t latency_frames, BackendCallbacks* callbacks, bool device_changed) override {
    std::function<void(const std::string&)> hook;
    std::string device_id;
    {
      std::lock_guard lock(system_->mutex_);
      hook = system_->stream_init_hook_;
      for (const auto& d : system_->devices_) {
        if (d.handle.get() == device && d.device.id) device_id = *d.device.id;
      }
    }
    if (hook) hook(device_id);
    std::size_t index = 0;
    {
      std::lock_guard lock(system_->mutex_);
      if (system_->stream_init_error_) return std::unexpected(*system_->stream_init_error_);
      FakeAudioSystem::Stream s;
      s.record.name = name;
      // Looked up again because the hook ran unlocked and may have removed the device. In that
      // case the stream is still created, but its record gets no device id.
      for (const auto& d : system_->devices_) {
        if (d.handle.get() == device) s.record.device_id = d.device.id;
      }
      s.record.params = params;
      s.record.latency_frames = latency_frames;
      s.record.device_changed_registered = device_changed;
      s.callbacks = callbacks;
      system_->streams_.push_back(std::move(s));
      // Taken under the same lock as the push_back, so no other stream can slip in between: with
      // two streams present, the new one gets index 2.
      index = system_->streams_.size() - 1;
    }
    return std::make_unique<FakeStream>(system_, index);
  }

  bool watch_device_lists(std::atomic<bool>* changed) override {
    std::lock_guard lock(system_->mutex_);
    if (!system_->watch_supported_) return false;
    system_->changed_ = changed;
    return true;
  }

  bool connection_lost() const override {
    std::lock_guard lock(system_->mutex_);
    // Stays true once the server has been stopped: a backend made at epoch 4 sees 5 after
    // stop_server, and start_server does not turn it back. Only a backend made afterwards matches
    // again.
    return system_->server_epoch_ != epoch_;
  }

  void watch_answers(std::function<void(bool answering)> on_change) override {
    std::lock_guard lock(system_->mutex_);
    system_->on_answers_ = std::move(on_change);
  }

 private:
  std::shared_ptr<FakeAudioSystem> system_;
  std::uint64_t epoch_;
};

// The object must already be owned by a shared_ptr, or shared_from_this throws. The returned
// factory keeps it alive and can be called repeatedly; every attempt is counted, failed ones
// included. A stopped server is reported ahead of a paused one, and both ahead of the error set by
// fail_init.
BackendFactory FakeAudioSystem::factory() {
  return [self = shared_from_this()]() -> std::expected<std::unique_ptr<Backend>, BackendFailure> {
    std::lock_guard lock(self->mutex_);
    ++self->init_count_;
    if (self->server_down_) {
      return std::unexpected(
          BackendFailure{BackendFailure::Kind::unreachable, "sound server unreachable: Connection refused"});
    }
    // A stopped server takes a new connection and answers nothing.
    if (self->server_paused_) {
      return std::unexpected(
          BackendFailure{BackendFailure::Kind::not_answered, std::string(platform::kSoundServerTimedOut)});
    }
    if (self->init_error_) {
      return std::unexpected(BackendFailure{BackendFailure::Kind::refused,
                                            fmt::format("cubeb context: {}", backend_error_name(*self->init_error_))});
    }
    self->backend_alive_ = true;
    return std::make_unique<FakeBackend>(self, self->server_epoch_);
  };
}

void FakeAudioSystem::add_device(DeviceDirection direction, FakeDevice device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(Device{direction, std::move(device), std::make_shared<std::string>()});
  if (changed_) changed_->store(true);
}

void FakeAudioSystem::remove_device(DeviceDirection direction, const std::string& id) {
  std::lock_guard lock(mutex_);
  // Removes every entry with this id in the given direction only. The change flag is raised even
  // when nothing matched.
  std::erase_if(devices_, [&](const Device& d) { return d.direction == direction && d.device.id == id; });
  if (changed_) changed_->store(true);
}

void FakeAudioSystem::set_backend_id(std::string id) {
  std::lock_guard lock(mutex_);
  backend_id_ = std::move(id);
}
void FakeAudioSystem::fail_init(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  init_error_ = code;
}
void FakeAudioSystem::fail_enumerate(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  enumerate_error_ = code;
}
void FakeAudioSystem::set_preferred_rate(std::expected<std::uint32_t, int> rate) {
  std::lock_guard lock(mutex_);
  preferred_rate_ = rate;
}
void FakeAudioSystem::set_min_latency(std::expected<std::uint32_t, int> frames) {
  std::lock_guard lock(mutex_);
  min_latency_ = frames;
}
void FakeAudioSystem::fail_stream_init(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  stream_init_error_ = code;
}
void FakeAudioSystem::fail_start(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  start_error_ = code;
}
void FakeAudioSystem::set_stream_latency(std::expected<std::uint32_t, int> frames) {
  std::lock_guard lock(mutex_);
  stream_latency_ = frames;
}
void FakeAudioSystem::set_watch_supported(bool supported) {
  std::lock_guard lock(mutex_);
  watch_supported_ = supported;
}
void FakeAudioSystem::stop_server() {
  std::lock_guard lock(mutex_);
  server_down_ = true;
  ++server_epoch_;
}
void FakeAudioSystem::start_server() {
  std::lock_guard lock(mutex_);
  server_down_ = false;
}
void FakeAudioSystem::pause_server() { set_paused(true); }
void FakeAudioSystem::resume_server() { set_paused(false); }
void FakeAudioSystem::set_paused(bool paused) {
  std::function<void(bool)> tell;
  {
    std::lock_guard lock(mutex_);
    // Repeating the current state notifies nobody, so pausing twice yields a single call.
    if (server_paused_ == paused) return;
    server_paused_ = paused;
    tell = on_answers_;
  }
  // The listener is told whether the server answers, hence the negation: pausing passes false,
  // resuming passes true.
  if (tell) tell(!paused);
}
void FakeAudioSystem::on_enumerate(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  enumerate_hook_ = std::move(hook);
}
void FakeAudioSystem::on_stream_init(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  stream_init_hook_ = std::move(hook);
}

int FakeAudioSystem::init_count() const {
  std::lock_guard lock(mutex_);
  return init_count_;
}
int FakeAudioSystem::enumerate_count() const {
  std::lock_guard lock(mutex_);
  return enumerate_count_;
}
bool FakeAudioSystem::backend_alive() const {
  std::lock_guard lock(mutex_);
  return backend_alive_;
}
std::size_t FakeAudioSystem::stream_count() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}
FakeStreamRecord FakeAudioSystem::stream(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // An index out of range throws std::out_of_range here, unlike the run and report methods, which
  // return a failure value.
  return streams_.at(index).record;
}
std::size_t FakeAudioSystem::live_streams() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& s : streams_) n += s.record.destroyed ? 0 : 1;
  return n;
}

// Delivers samples as a device would, on the calling thread, and returns what the callback
// returns, or -1 for an unknown index or a destroyed stream. The mutex is held throughout, so a
// stream being destroyed on another thread waits until the callback is done. For the same reason
// the callback must not call methods here that lock, nor destroy its stream. The other three
// methods below follow the same rule.
long FakeAudioSystem::run_input(std::size_t index, const float* samples, long frames) {
  std::lock_guard lock(mutex_);
  if (index >= streams_.size() || !streams_[index].callbacks) return -1;
  return streams_[index].callbacks->data(samples, nullptr, frames);
}
long FakeAudioSystem::run_output(std::size_t index, float* out, long frames) {
  std::lock_guard lock(mutex_);
  if (index >= streams_.size() || !streams_[index].callbacks) return -1;
  return streams_[index].callbacks->data(nullptr, out, frames);
}
bool FakeAudioSystem::report_state(std::size_t index, BackendStreamState state) {
  std::lock_guard lock(mutex_);
  if (index >= streams_.size() || !streams_[index].callbacks) return false;
  streams_[index].callbacks->state(state);
  return true;
}
bool FakeAudioSystem::report_device_changed(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index >= streams_.size() || !streams_[index].callbacks) return false;
  streams_[index].callbacks->device_changed();
  return true;
}

}  // namespace zorvel::audio
