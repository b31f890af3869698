#pragma once
// Venue mode: one capture device interpreted into one target language. The pipeline relays
// the venue capture blocks (with backpressure) into a drive loop, which streams them to the
// provider session, sends the translated speech to the venue playback worker and the captions
// towards the venue session. It ends on the stop signal (checked first at every wake-up, even
// while the session is still starting), on the drive loop's own end (after every queued
// caption has been handed on), or on a failure.

#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/watch.hpp"
#include "zorvel/engine/direction_drive.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zorvel::engine {

struct VenueCaptureBlock {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channel_count = 1;
};

inline constexpr std::size_t kVenueCaptureCapacity = 128;
inline constexpr std::string_view kVenueTargetMissingText = "venue target language is missing";

// Passes at most one finish per start on to the wrapped session; dropping it finishes (at most
// once) and then drops the wrapped session.
class FinishOnceSession final : public providers::ProviderSession {
 public:
  explicit FinishOnceSession(std::unique_ptr<providers::ProviderSession> inner) : inner_(std::move(inner)) {}
  ~FinishOnceSession() override;
  FinishOnceSession(const FinishOnceSession&) = delete;
  FinishOnceSession& operator=(const FinishOnceSession&) = delete;

  boost::asio::awaitable<StartResult> start(providers::SessionLanguages languages,
                                            providers::EventSender events) override;
  std::expected<void, EngineError> push_audio(providers::AudioChunk chunk) override {
    return inner_->push_audio(std::move(chunk));
  }
  void finish() override;
  std::uint32_t input_rate() const noexcept override { return inner_->input_rate(); }

 private:
  std::unique_ptr<providers::ProviderSession> inner_;
  std::atomic<bool> finished_{false};
};

struct VenuePipelineInputs {
  providers::SessionLanguages languages;
  std::uint8_t start_flag = 0;
  ProviderKind provider = ProviderKind::QwenLiveTranslate;
  std::unique_ptr<providers::ProviderSession> session;
  base::Receiver<VenueCaptureBlock> capture_blocks;
  base::WatchReceiver<bool> stop;  // true means stop
  base::Sender<TranslatedAudio> playback;
  std::optional<base::Sender<TranscriptUpdate>> transcripts;
  const base::Clock* clock = &base::real_clock();
};

// Completes when the stop signal holds true or its sender is gone.
boost::asio::awaitable<void> wait_for_stop(base::WatchReceiver<bool>& stop);

// Success: `stopped` (true when ended by the stop signal, false when the provider ended the
// session and every queued caption was handed on). Errors are not redacted.
boost::asio::awaitable<std::expected<bool, EngineError>> run_venue_pipeline(VenuePipelineInputs inputs);

}  // namespace zorvel::engine
