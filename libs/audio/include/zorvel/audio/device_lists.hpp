#pragma once
// Device lists and endpoint selection: between the audio control thread and everything that
// picks or opens a device.
//
// The physical lists leave out what the virtual-device recogniser (virtual_devices.hpp) calls
// virtual and, while cable routes are registered, the four configured cable endpoints. The
// selection texts the settings store are resolved here: the microphone selection ("uid:" + id,
// or a label) and the listen-output preference ("default" or "uid:" + id).
//
// Every operation that talks to the control thread blocks until its reply. A listing says how
// long it waits, at its call (no default): the interface thread's say `ListingWait::WithinLimit`
// and wait at most the controller's list reply limit (see `AudioController::list_devices`), a
// worker's say `ListingWait::ForAnswer`. The forms without a controller use the process-wide
// one (`audio_controller()`, whose start failure is returned unchanged); those that take no
// `ListingWait` are workers' and wait for the answer. The forms taking an `AudioController&`
// serve tests and callers that hold one.
//
//   auto inputs = zorvel::audio::list_input_devices(ListingWait::ForAnswer);  // physical inputs
//   auto endpoints = zorvel::audio::list_audio_endpoints();     // everything, cables included

#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/audio/virtual_devices.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/drop_counter.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio {

using DeviceList = std::vector<AudioDeviceInfo>;
using DescriptorList = std::vector<DeviceDescriptor>;

// Capacity of the microphone block channel (start-up creates it, the engine loop receives).
inline constexpr std::size_t kMicrophoneChannelCapacity = 128;

// --- one listing, several answers ---------------------------------------------------------------

// Both directions as the control thread listed them at one moment, raw (virtual cables included).
// A caller that needs several answers at once lists once and takes each answer from the lists
// (the `_in` forms below give what the listing forms give): start-up does, since a later listing
// of the interface thread would wait behind the audio workers' first openings, which a server
// that feeds no stream holds until the control thread takes it as not answering.
struct DeviceLists {
  DeviceList inputs;
  DeviceList outputs;
};
std::expected<DeviceLists, AudioError> list_device_lists(AudioController& controller, ListingWait wait);

// What list_input_devices / list_output_devices give, from a raw list of that direction.
DescriptorList physical_descriptors_in(std::span<const AudioDeviceInfo> raw, DeviceDirection direction);
// default_input_device, from the raw inputs.
std::optional<std::string> default_input_device_in(std::span<const AudioDeviceInfo> raw_inputs);
// select_listen_output, from the raw outputs.
std::optional<std::string> select_listen_output_in(std::span<const AudioDeviceInfo> raw_outputs);
// listen_route_available / speak_route_available, with the routes registered now.
bool listen_route_available_in(const DeviceLists& lists);
bool speak_route_available_in(const DeviceLists& lists);
// list_audio_endpoints: every input entry, then every output entry.
DeviceList endpoints_in(const DeviceLists& lists);

// --- physical devices ---------------------------------------------------------------------------

// The entries the recogniser keeps and that are not configured cable endpoints of `routes`
// (none: that test is skipped), in list order. Inputs and outputs follow the same rule.
DeviceList drop_virtual_devices(std::span<const AudioDeviceInfo> devices, const WindowsAudioRoutes* routes);
// The same with the registered routes (skipped when none are registered or the registry is
// poisoned). `direction` does not change the result.
DeviceList drop_virtual_devices(std::span<const AudioDeviceInfo> devices, DeviceDirection direction);

std::expected<DescriptorList, AudioError> list_input_devices(ListingWait wait);
std::expected<DescriptorList, AudioError> list_output_devices(ListingWait wait);
std::expected<DescriptorList, AudioError> list_input_devices(AudioController& controller,
                                                             ListingWait wait);
std::expected<DescriptorList, AudioError> list_output_devices(AudioController& controller,
                                                              ListingWait wait);

// The same lists; a failure writes "ZORVEL_DEVICES {error}" to standard error and gives none.
DescriptorList print_speak_inputs(ListingWait wait);
DescriptorList print_listen_outputs(ListingWait wait);
DescriptorList print_speak_inputs(AudioController& controller, ListingWait wait);
DescriptorList print_listen_outputs(AudioController& controller, ListingWait wait);

// The physical input marked default, else the first; nothing on an empty list or any failure.
std::optional<std::string> default_input_device();
std::optional<std::string> default_input_device(AudioController& controller, ListingWait wait);

// --- listen-output preference -------------------------------------------------------------------

// Accepts exactly "default", or "uid:" followed by at least one byte; else
// "invalid listen output preference".
std::expected<void, std::string> validate_listen_output_preference(std::string_view preference);

// "default": the physical output marked default, else the first ("no physical output
// available"); "uid:"+id: the physical output with that id ("selected physical output
// unavailable: {id}"); anything else "invalid listen output preference". List errors unchanged.
std::expected<AudioDeviceInfo, AudioError> resolve_output_device(std::string_view preference);
std::expected<AudioDeviceInfo, AudioError> resolve_output_device(AudioController& controller,
                                                                 std::string_view preference,
                                                                 ListingWait wait);
// Resolves the physical output within an already listed output list (raw, unfiltered).
std::expected<AudioDeviceInfo, AudioError> resolve_output_device_in(std::span<const AudioDeviceInfo> raw_outputs,
                                                                    std::string_view preference);

// The id "default" resolves to, or nothing on any error.
std::optional<std::string> select_listen_output();
std::optional<std::string> select_listen_output(AudioController& controller, ListingWait wait);

// --- opening streams ----------------------------------------------------------------------------

// An output stream on the device with this id, fed from `playback`.
std::expected<AudioStream, AudioError> open_output_stream(std::string_view device_id, PlaybackConsumer playback);
std::expected<AudioStream, AudioError> open_output_stream(AudioController& controller,
                                                          std::string_view device_id,
                                                          PlaybackConsumer playback);

// The block sink of a microphone stream: offers each live block to the microphone channel
// without waiting; a full channel drops the block and counts it, writing
// "ZORVEL_MIC capture_queue_dropped_chunks={n}" at counts 1, 2, 4, 8, ...
class MicrophoneSink {
 public:
  explicit MicrophoneSink(base::Sender<CaptureBlock> sender)
      : sender_(std::move(sender)), dropped_("ZORVEL_MIC capture_queue_dropped_chunks=") {}
  MicrophoneSink(const MicrophoneSink&) = delete;
  MicrophoneSink& operator=(const MicrophoneSink&) = delete;

  std::uint64_t dropped() const noexcept { return dropped_.count(); }

 private:
  friend void forward_mic_block(MicrophoneSink& sink, CaptureBlock block);
  base::Sender<CaptureBlock> sender_;
  base::DropCounter dropped_;
};

// Runs on the stream's capture worker; never waits. A block of an ended stream is dropped, a
// closed channel drops silently.
void forward_mic_block(MicrophoneSink& sink, CaptureBlock block);

// Resolves `selection` among the physical inputs ("uid:"+id by id, anything else by exact
// label; "speak input unavailable: {id or selection}") and opens a capture stream on it whose
// blocks go to `sender`. A failed list is written as "ZORVEL_DEVICES {error}" and treated as
// empty.
std::expected<AudioStream, AudioError> open_microphone(std::string_view selection, base::Sender<CaptureBlock> sender);
std::expected<AudioStream, AudioError> open_microphone(AudioController& controller, std::string_view selection,
                                                       base::Sender<CaptureBlock> sender);
// The open request itself: a capture stream whose sink is a MicrophoneSink over `sender`.
std::expected<AudioStream, AudioError> open_microphone_capture(AudioController& controller,
                                                               DeviceSelector selector,
                                                               base::Sender<CaptureBlock> sender);

// --- cables and the full listing ----------------------------------------------------------------

// True when the registered Listen cable pair resolves in the current lists; false on any failure.
bool listen_route_available();
bool listen_route_available(AudioController& controller, ListingWait wait);
// The same for the Speak pair (the virtual microphone and the source the meeting program records).
bool speak_route_available(AudioController& controller, ListingWait wait);

// An output stream on the render endpoint of the registered Speak cable, fed from `playback`.
std::expected<AudioStream, AudioError> open_virtual_mic_route(PlaybackConsumer playback);
std::expected<AudioStream, AudioError> open_virtual_mic_route(AudioController& controller,
                                                              PlaybackConsumer playback);

// Every raw input entry, then every raw output entry, virtual cables included.
std::expected<DeviceList, AudioError> list_audio_endpoints();
std::expected<DeviceList, AudioError> list_audio_endpoints(AudioController& controller,
                                                           ListingWait wait);

// "ZORVEL_DEVICE direction={Input|Output} id={} label={} rate={} channels={}".
std::string device_line(const AudioDeviceInfo& device);

// --- venue device catalogue ---------------------------------------------------------------------

struct VenueDeviceCatalog {
  DescriptorList inputs;
  DescriptorList outputs;
  std::optional<std::string> default_input;
  std::optional<std::string> default_output;
  friend bool operator==(const VenueDeviceCatalog&, const VenueDeviceCatalog&) = default;
};
// One message of the worker: the catalogue or an error text.
using VenueCatalogMessage = std::expected<VenueDeviceCatalog, std::string>;
// A refresh request carries no data.
struct VenueCatalogRefresh {};

inline constexpr std::chrono::seconds kVenueCatalogInterval{2};

// Thread body of "zorvel-venue-catalog": while `stop` is clear, lists both physical lists with
// their defaults and sends the result (waiting for room), then waits up to 2 s for a refresh
// request, taking every further pending request at once. Ends when the result receiver or
// every refresh sender is gone, or when `stop` is raised.
void venue_device_catalog_worker(base::Sender<VenueCatalogMessage> results,
                                 base::Receiver<VenueCatalogRefresh> refresh,
                                 std::shared_ptr<std::atomic<bool>> stop);
void venue_device_catalog_worker(AudioController& controller, base::Sender<VenueCatalogMessage> results,
                                 base::Receiver<VenueCatalogRefresh> refresh,
                                 std::shared_ptr<std::atomic<bool>> stop, const base::Clock& clock);

}  // namespace zorvel::audio
