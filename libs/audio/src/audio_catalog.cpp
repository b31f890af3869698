/*
 * A worker thread builds the catalog of audio devices and sources, so the caller can ask for it
 * and collect it later without waiting. request() raises a shared counter and wakes the worker,
 * which reads the counter, runs build_audio_catalog() and tags the reply with the number it read.
 * Requests made during a build collapse into one more pass. A reply counts only while its number
 * is still the counter's value, which both the worker and take_latest_reply() check.
 */
#include "zorvel/audio/audio_catalog.hpp"

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <fmt/format.h>

namespace zorvel::audio {

// `host` and `own_pid` are captured by value, so the sources can outlive this call and run on the
// worker thread.
CatalogSources system_catalog_sources(std::filesystem::path host, std::int32_t own_pid) {
  CatalogSources sources;
  sources.microphones = [] { return try_microphone_options(); };
  sources.default_input = [] { return default_input_device(); };
  sources.listen_sources = [host, own_pid] { return list_audio_processes(host, own_pid); };
  sources.meeting_bus_available = [] { return listen_route_available(); };
  sources.outputs = [] { return list_output_devices(ListingWait::ForAnswer); };
  sources.default_output = [] { return select_listen_output(); };
  sources.endpoints = [] { return list_audio_endpoints(); };
  return sources;
}

// Microphones and outputs are required, and an error from either ends the build. A failed listing
// of listen sources is kept in `sources_error` beside a shorter fallback list, and failed
// endpoints leave their list untouched.
std::expected<AudioCatalog, AudioError> build_audio_catalog(const CatalogSources& sources) {
  AudioCatalog catalog;
  auto microphones = sources.microphones();
  if (!microphones) return std::unexpected(microphones.error());
  catalog.microphones = std::move(*microphones);
  catalog.default_input = sources.default_input();
  if (auto listed = sources.listen_sources()) {
    catalog.sources = std::move(*listed);
  } else {
    catalog.sources = leading_listen_sources(sources.meeting_bus_available());
    catalog.sources_error = std::move(listed.error());
  }
  auto outputs = sources.outputs();
  if (!outputs) return std::unexpected(outputs.error());
  catalog.outputs = std::move(*outputs);
  catalog.default_output = sources.default_output();
  if (sources.endpoints) {
    if (auto endpoints = sources.endpoints()) catalog.endpoints = std::move(*endpoints);
  }
  return catalog;
}

namespace {

void audio_catalog_worker(const CatalogSources& sources, base::Receiver<std::monostate> wakes,
                          base::Sender<CatalogReply> replies, const std::atomic<std::uint64_t>& counter,
                          const std::atomic<bool>& stop) {
  std::uint64_t served = 0;
  for (;;) {
    if (!wakes.receive_blocking()) return;
    if (stop.load()) return;
    const std::uint64_t wanted = counter.load();
    // A wake can be left over: if request 2 arrives before the counter is read for request 1, the
    // pass serves 2 and the second wake finds 2 already served.
    if (wanted == served) continue;
    auto result = build_audio_catalog(sources);
    if (!stop.load() && counter.load() == wanted) {
      if (replies.try_send(CatalogReply{std::move(result), wanted}) == base::SendStatus::Closed) return;
    }
    // Set even when the reply was held back as outdated, because the newer request has left its
    // own wake in the channel.
    served = wanted;
  }
}

}  // namespace

AudioCatalogClient::~AudioCatalogClient() {
  // A moved-from client has no flag. Otherwise the flag comes first, then the sender goes so that
  // a blocked receive ends, and the join waits for a build in progress.
  if (stop_) stop_->store(true);
  wake_.reset();
  if (worker_.joinable()) worker_.join();
}

std::expected<std::uint64_t, std::string> AudioCatalogClient::request() {
  // The counter rises before the wake, so the woken worker reads this number or a later one. A
  // full channel is no error: the wake already waiting does the same job.
  const std::uint64_t n = counter_->fetch_add(1) + 1;
  if (wake_.try_send(std::monostate{}) == base::SendStatus::Closed) {
    return std::unexpected(std::string("audio catalog worker closed"));
  }
  return n;
}

std::optional<CatalogReply> AudioCatalogClient::take_latest_reply() {
  std::optional<CatalogReply> kept;
  for (;;) {
    auto reply = replies_.try_receive();
    if (!reply) break;
    if (reply->request_id == counter_->load()) {
      kept = std::move(*reply);
    }
  }
  // Only an answer to the number that is current now counts.
  if (kept && kept->request_id != counter_->load()) return std::nullopt;
  return kept;
}

void AudioCatalogClient::stop() {
  // Does not wait for the thread; the destructor joins it.
  stop_->store(true);
  (void)wake_.try_send(std::monostate{});
}

std::expected<AudioCatalogClient, std::string> spawn_audio_catalog(CatalogSources sources) {
  AudioCatalogClient client;
  // One place is enough, since a wake carries no data and only says to look at the counter.
  auto [wake_sender, wake_receiver] = base::channel<std::monostate>(1);
  auto [reply_sender, reply_receiver] = base::unbounded_channel<CatalogReply>();
  client.wake_ = std::move(wake_sender);
  client.replies_ = std::move(reply_receiver);
  client.counter_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  client.stop_ = std::make_shared<std::atomic<bool>>(false);
  struct WorkerInputs {
    CatalogSources sources;
    base::Receiver<std::monostate> wakes;
    base::Sender<CatalogReply> replies;
  };
  auto inputs = std::make_shared<WorkerInputs>(
      WorkerInputs{std::move(sources), std::move(wake_receiver), std::move(reply_sender)});
  auto thread = base::start_named_thread("audio-catalog", [inputs, counter = client.counter_, stop = client.stop_] {
    audio_catalog_worker(inputs->sources, std::move(inputs->wakes), std::move(inputs->replies), *counter, *stop);
  });
  if (!thread) return std::unexpected(fmt::format("audio catalog worker: {}", thread.error()));
  client.worker_ = std::move(*thread);
  return client;
}

std::expected<AudioCatalogClient, std::string> spawn_audio_catalog(std::filesystem::path host,
                                                                   std::int32_t own_pid) {
  return spawn_audio_catalog(system_catalog_sources(std::move(host), own_pid));
}

}  // namespace zorvel::audio
