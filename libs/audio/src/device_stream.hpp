#pragma once
// What the audio control thread keeps and does for device streams. Used only on that thread
// (the callbacks run on the audio library's threads).

#include "zorvel/audio/backend.hpp"
#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device.hpp"
#include "zorvel/audio/playback.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio {

// The channel counts a stream can run at: 1 to 16, 24, 32 and 64.
bool supported_channel_count(std::uint32_t channels) noexcept;

// Raw bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// "device has no stable identifier" / "invalid channel count".
std::expected<AudioDeviceInfo, std::string> device_info_from_backend(const BackendDevice& device,
                                                                     DeviceDirection direction);

// One open stream in the control thread's table.
class DeviceStream {
 public:
  DeviceStream() = default;
  DeviceStream(DeviceStream&&) noexcept = default;
  DeviceStream& operator=(DeviceStream&&) noexcept = default;
  ~DeviceStream() { release(); }

  // "cubeb start: {}"; "stream closed" once the library stream is gone.
  std::expected<void, std::string> start();
  // "output latency unavailable"; "stream closed".
  std::expected<std::uint32_t, std::string> output_latency();
  void diagnostics_line() const;
  // The device of this stream has disappeared: terminal state DeviceChanged, capture stops,
  // the output plays silence.
  void mark_lost() noexcept;
  // Stops and destroys the library stream (no callback after), joins the capture worker.
  void release() noexcept;

  std::unique_ptr<BackendStream> stream;
  std::unique_ptr<BackendCallbacks> callbacks;  // outlives `stream`
  std::string id;
  std::string label;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  DeviceDirection direction = DeviceDirection::Input;
  bool is_default = false;
  std::shared_ptr<StreamStatus> status;
  CaptureWorkerHandle capture;
  std::shared_ptr<PlaybackQueue> playback;
};

// The parts of an AudioStream that an open replies with.
struct OpenedStream {
  AudioDeviceInfo device;
  std::shared_ptr<StreamStatus> status;
  std::uint64_t id = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::shared_ptr<PlaybackQueue> playback;
  std::shared_ptr<CaptureStats> capture_stats;  // input streams only
};

// Owned by the control thread, lent to one request at a time.
struct AudioControlState {
  std::unique_ptr<Backend> backend;
  std::string backend_id;
  std::map<std::uint64_t, DeviceStream> streams;
  std::uint64_t last_stream_id = 0;
  bool diagnostics = false;
  // Count the frames asked of every output stream and delivered by every capture stream (the
  // sound server's cell); none in tests that make the state themselves.
  std::atomic<std::uint64_t>* output_frames = nullptr;
  std::atomic<std::uint64_t>* capture_frames = nullptr;
  // The sound server's stops as its cell counts them, for the capture workers' late gates (none
  // in tests that make the state themselves: no catch-up is dropped).
  const std::atomic<std::uint64_t>* server_stops = nullptr;
  // What listings and openings answer while there is no library context: the server is gone, or
  // has not answered the connection.
  AudioError::Kind no_context_error = AudioError::Kind::server_unreachable;
  // Where the control thread's turns are timed (none in tests that make the state themselves): a
  // library call that fails once its turn has waited for the server's answer for the limit is the
  // server's failure, not the device's.
  SoundServerCell* sound_server = nullptr;
};

std::expected<std::vector<AudioDeviceInfo>, AudioError> list_devices_request(AudioControlState& state,
                                                                             DeviceDirection direction);

std::expected<OpenedStream, AudioError> open_device_stream(AudioControlState& state,
                                                            const DeviceSelector& selector,
                                                            DeviceDirection direction,
                                                            std::optional<BlockSink> sink,
                                                            std::optional<PlaybackConsumer> playback);

// Marks every open stream whose device id is no longer listed as lost. Streams of a direction
// whose list cannot be read are left alone.
void check_stream_presence(AudioControlState& state);

}  // namespace zorvel::audio
