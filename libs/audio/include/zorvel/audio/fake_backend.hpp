#pragma once
// A fake audio library for tests of the audio control thread and of what is built on it:
// devices without ids, huge channel counts, failing calls, and stream callbacks driven by the
// test itself.
//
//   auto system = std::make_shared<FakeAudioSystem>();
//   system->add_device(DeviceDirection::Input, {.id = "mic", .label = "Mic", .channels = 1});
//   auto controller = start_audio_control_thread(system->factory());
//   auto stream = (*controller)->open_stream(DeviceSelector::by_id("mic"), ...);
//   system->run_input(0, samples);   // the stream's data callback, on the calling thread
//
// Every member may be called from any thread.

#include "zorvel/audio/backend.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::audio {

struct FakeDevice {
  std::optional<std::string> id;  // nullopt: the library gives no id
  std::optional<std::string> label{};
  std::uint32_t channels = 2;
  std::uint32_t rate = 48000;
  BackendDeviceState state = BackendDeviceState::Enabled;
  bool is_default = false;
  bool default_marker = false;  // the library's handle is its "default device" marker (null)
};

struct FakeStreamRecord {
  std::string name;
  std::optional<std::string> device_id;
  BackendStreamParams params;
  std::uint32_t latency_frames = 0;
  bool device_changed_registered = false;
  int starts = 0;
  int stops = 0;
  bool destroyed = false;
};

class FakeAudioSystem : public std::enable_shared_from_this<FakeAudioSystem> {
 public:
  // A factory for start_audio_control_thread; each call makes a fresh backend on this system.
  BackendFactory factory();

  // --- devices -----------------------------------------------------------------------------
  void add_device(DeviceDirection direction, FakeDevice device);
  // Removes the devices with this id and reports a change of the device lists.
  void remove_device(DeviceDirection direction, const std::string& id);

  // --- injected results (nullopt: success) ---------------------------------------------------
  void set_backend_id(std::string id);
  void fail_init(std::optional<int> code);
  void fail_enumerate(std::optional<int> code);
  void set_preferred_rate(std::expected<std::uint32_t, int> rate);
  void set_min_latency(std::expected<std::uint32_t, int> frames);
  void fail_stream_init(std::optional<int> code);
  void fail_start(std::optional<int> code);
  void set_stream_latency(std::expected<std::uint32_t, int> frames);
  void set_watch_supported(bool supported);
  // The sound server goes away: every backend made so far reports its connection lost, and new
  // ones fail as unreachable ("sound server unreachable: Connection refused") until start_server().
  void stop_server();
  void start_server();
  // The sound server stops answering while its connections stay open (a stopped server): the
  // backend's answer watch is told, listings fail with kBackendServerSilent, streams get no
  // callback but the ones the test runs, and a new backend is not answered (the factory fails
  // as not_answered, platform::kSoundServerTimedOut); until resume_server().
  void pause_server();
  void resume_server();
  // Runs (on the control thread) at the start of every enumeration: lets a test hold the
  // control thread inside a request.
  void on_enumerate(std::function<void()> hook);
  // Runs (on the control thread) at the start of every stream opening with the id of the device
  // it opens (empty for the default device or one without an id): lets a test hold the control
  // thread inside the library's opening of one stream.
  void on_stream_init(std::function<void(const std::string&)> hook);

  // --- what happened -------------------------------------------------------------------------
  int init_count() const;
  int enumerate_count() const;
  bool backend_alive() const;
  std::size_t stream_count() const;
  FakeStreamRecord stream(std::size_t index) const;
  std::size_t live_streams() const;

  // --- driving a stream's callbacks (as the library's audio thread would) ---------------------
  // Each answers what the data callback returned, or -1 when that stream is destroyed.
  long run_input(std::size_t index, const float* samples, long frames);
  long run_output(std::size_t index, float* out, long frames);
  bool report_state(std::size_t index, BackendStreamState state);
  bool report_device_changed(std::size_t index);

 private:
  friend class FakeBackend;
  friend class FakeStream;
  struct Device {
    DeviceDirection direction;
    FakeDevice device;
    std::shared_ptr<std::string> handle;  // its address is the device handle
  };
  struct Stream {
    FakeStreamRecord record;
    BackendCallbacks* callbacks = nullptr;
  };

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::vector<Stream> streams_;
  std::string backend_id_ = "pulse";
  std::optional<int> init_error_;
  std::optional<int> enumerate_error_;
  std::expected<std::uint32_t, int> preferred_rate_ = 48000;
  std::expected<std::uint32_t, int> min_latency_ = 256;
  std::optional<int> stream_init_error_;
  std::optional<int> start_error_;
  std::expected<std::uint32_t, int> stream_latency_ = 512;
  bool watch_supported_ = true;
  bool server_down_ = false;
  std::uint64_t server_epoch_ = 0;  // moved on by every stop_server()
  bool server_paused_ = false;
  std::function<void(bool)> on_answers_;  // the newest backend's answer watch
  void set_paused(bool paused);
  std::function<void()> enumerate_hook_;
  std::function<void(const std::string&)> stream_init_hook_;
  int init_count_ = 0;
  int enumerate_count_ = 0;
  bool backend_alive_ = false;
  std::atomic<bool>* changed_ = nullptr;
};

}  // namespace zorvel::audio
