#pragma once
// Shared pieces of the venue tests: a provider session the test drives (its start can be held
// open or failed; the test sends events through it once started), the fake audio system with a
// microphone and a speaker, and a bounded real-time poll for work on other threads.

#include "venue/venue_controller.hpp"

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/languages/ui_text.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app::testing {

struct ScriptedProvider {
  mutable std::mutex mutex;
  bool hold_start = false;                     // the start waits for release()
  std::optional<base::EngineError> start_error;
  std::vector<providers::SessionLanguages> starts;
  providers::EventSender events;  // once started
  base::Sender<bool> gate;
  bool released = false;
  int finishes = 0;
  std::size_t pushes = 0;

  bool start_called() const {
    std::lock_guard lock(mutex);
    return !starts.empty();
  }
  bool started() const {
    std::lock_guard lock(mutex);
    return static_cast<bool>(events);
  }
  void release() {
    base::Sender<bool> tx;
    {
      std::lock_guard lock(mutex);
      released = true;
      tx = gate;
    }
    (void)tx.try_send(true);
  }
  base::SendStatus send_event(providers::ProviderEvent event) {
    providers::EventSender tx;
    {
      std::lock_guard lock(mutex);
      tx = events;
    }
    return tx.try_send(std::move(event));
  }
};

class ScriptedSession final : public providers::ProviderSession {
 public:
  explicit ScriptedSession(std::shared_ptr<ScriptedProvider> script) : script_(std::move(script)) {}

  boost::asio::awaitable<StartResult> start(providers::SessionLanguages languages,
                                            providers::EventSender events) override {
    base::Receiver<bool> gate_rx;
    {
      std::lock_guard lock(script_->mutex);
      script_->starts.push_back(std::move(languages));
      if (script_->hold_start && !script_->released) {
        auto [tx, rx] = base::channel<bool>(4);
        script_->gate = std::move(tx);
        gate_rx = std::move(rx);
      }
    }
    if (gate_rx) (void)co_await gate_rx.receive();
    std::lock_guard lock(script_->mutex);
    if (script_->start_error) co_return std::unexpected(*script_->start_error);
    script_->events = std::move(events);
    co_return StartResult{};
  }
  std::expected<void, base::EngineError> push_audio(providers::AudioChunk) override {
    std::lock_guard lock(script_->mutex);
    ++script_->pushes;
    return {};
  }
  void finish() override {
    std::lock_guard lock(script_->mutex);
    ++script_->finishes;
  }
  std::uint32_t input_rate() const noexcept override { return 16000; }

 private:
  std::shared_ptr<ScriptedProvider> script_;
};

// One second of 24 kHz speech-like PCM16 from the service.
inline providers::ProviderAudio provider_speech(std::size_t samples = 24000) {
  std::vector<std::uint8_t> pcm(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::int16_t>((i % 48 < 24) ? 8000 : -8000);
    pcm[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    pcm[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  return providers::ProviderAudio{providers::make_shared_bytes(std::move(pcm)), 24000, 1};
}

// A text the program writes into the venue page as the window shows it in the English
// interface (its translator, over the interface text pairs).
inline std::string in_english(const std::string& written) { return languages::translate_runtime_text(written, true); }

// Polls `condition` in real time, at most `limit` (work on other threads; generous for loaded
// machines).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// A fake audio system with the microphone "mic" and the speaker "spk" (both defaults), and an
// audio control thread over it.
struct FakeAudio {
  FakeAudio() {
    system->add_device(audio::DeviceDirection::Input,
                       {.id = "mic", .label = "Desk mic", .channels = 1, .rate = 48000, .is_default = true});
    system->add_device(audio::DeviceDirection::Output,
                       {.id = "spk", .label = "Hall speaker", .channels = 2, .rate = 48000, .is_default = true});
    auto started = audio::start_audio_control_thread(system->factory());
    if (started) controller = *started;
  }
  std::shared_ptr<audio::FakeAudioSystem> system = std::make_shared<audio::FakeAudioSystem>();
  std::shared_ptr<audio::AudioController> controller;
};

class FakeVenueAccount final : public VenueAccount {
 public:
  std::optional<AccountProfileView> signed_in;
  std::optional<std::string> token = "access-token-77";
  std::optional<AccountProfileView> profile() const override { return signed_in; }
  std::optional<std::string> cached_access_token() const override { return token; }
  std::expected<std::string, std::string> relay_url(std::string_view provider) const override {
    return "wss://relay.test/v1/proxy/" + std::string(provider) + "/realtime";
  }
  bool check_account() override { return true; }
};

inline AccountProfileView funded_profile() {
  AccountProfileView p;
  p.wallet_currency = "CNY";
  p.price_currency = "CNY";
  p.micro_per_minute_per_stream = 1'000'000;
  p.reserve_window_ms = 60'000;
  p.covers_reserve = [](std::uint64_t) { return true; };
  return p;
}

}  // namespace zorvel::app::testing
