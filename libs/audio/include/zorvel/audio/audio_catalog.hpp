#pragma once
// The audio catalogue worker: builds the contents of the three audio pickers (microphones,
// listen sources, outputs, and the two default devices) on its own thread, "zorvel-audio-catalog",
// because the process list can take seconds. Requests are numbered; the worker answers only the
// newest one, and the collector keeps only an answer to the newest one, so a burst of refresh
// requests costs at most one extra catalogue and never shows an outdated one.
//
// A failing or missing capture host does not fail the catalogue: the device lists keep
// refreshing, the listen sources fall back to the leading rows (off, meeting bus when available,
// system) and the process list's error is reported on its own in `sources_error`.

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/base/channel.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace zorvel::audio {

struct AudioCatalog {
  MicOptions microphones;
  ListenSourceOptions sources;
  std::optional<std::string> sources_error;  // the process list's failure, when it failed
  DescriptorList outputs;
  std::optional<std::string> default_input;   // id of the current default input device
  std::optional<std::string> default_output;  // the physical output "default" selects
  // Every endpoint, virtual cables included (list_audio_endpoints), for the lines that name the
  // configured cable endpoints; empty when that listing failed.
  DeviceList endpoints;
};

struct CatalogReply {
  std::expected<AudioCatalog, AudioError> result;
  std::uint64_t request_id = 0;
};

// Where the worker gets each part of a catalogue (replaceable in tests).
struct CatalogSources {
  std::function<std::expected<MicOptions, AudioError>()> microphones;
  std::function<std::optional<std::string>()> default_input;
  std::function<std::expected<ListenSourceOptions, std::string>()> listen_sources;
  std::function<bool()> meeting_bus_available;  // for the leading rows when the list fails
  std::function<std::expected<DescriptorList, AudioError>()> outputs;
  std::function<std::optional<std::string>()> default_output;
  std::function<std::expected<DeviceList, AudioError>()> endpoints;  // empty: none listed
};

// The system's device lists and the capture host's process list.
CatalogSources system_catalog_sources(std::filesystem::path host, std::int32_t own_pid);

// Builds one catalogue: microphones, default input, listen sources, outputs, default output,
// every endpoint. A device-list failure is the answer's error; a process-list failure is not
// (see above), nor is a failure of the full endpoint listing (no endpoints then).
std::expected<AudioCatalog, AudioError> build_audio_catalog(const CatalogSources& sources);

class AudioCatalogClient {
 public:
  AudioCatalogClient(AudioCatalogClient&&) noexcept = default;
  AudioCatalogClient& operator=(AudioCatalogClient&&) noexcept = delete;
  // Sets the stop flag, closes the request channel and joins the worker (which finishes the
  // catalogue it is building first).
  ~AudioCatalogClient();

  // Never blocks: the new request number, or "audio catalog worker closed".
  std::expected<std::uint64_t, std::string> request();
  // Never blocks: the newest reply that answers the current request number, or nothing.
  std::optional<CatalogReply> take_latest_reply();
  // Asks the worker to end (it ends at its next wake-up).
  void stop();

 private:
  friend std::expected<AudioCatalogClient, std::string> spawn_audio_catalog(CatalogSources sources);
  AudioCatalogClient() = default;

  base::Sender<std::monostate> wake_;
  base::Receiver<CatalogReply> replies_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread worker_;
};

// Starts the worker; "audio catalog worker: {}" with the system's text when the thread cannot
// be created.
std::expected<AudioCatalogClient, std::string> spawn_audio_catalog(std::filesystem::path host, std::int32_t own_pid);
std::expected<AudioCatalogClient, std::string> spawn_audio_catalog(CatalogSources sources);

}  // namespace zorvel::audio
