#pragma once
// A provider session for engine tests: records starts, pushed chunks and finishes, lets the
// test send events through the sender of the latest start, and can hold a start open until
// the test releases it or fail it with a given error.

#include "zorvel/base/channel.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zorvel::engine::testing {

struct FakeSessionLog {
  mutable std::mutex mutex;
  std::vector<providers::SessionLanguages> starts;
  std::vector<providers::AudioChunk> pushes;
  int finishes = 0;
  int started = 0;  // starts that succeeded and hold their event channel here
  bool destroyed = false;
  int finishes_at_last_start = 0;
  bool gate_starts = false;                     // starts wait until release_start()
  int released = 0;                             // starts allowed through while gated
  std::deque<providers::ProviderSession::StartResult> start_results;  // default: success
  std::optional<base::EngineError> push_error;
  std::vector<providers::ProviderEvent> initial_events;  // queued by the next successful start
  providers::EventSender events;  // of the latest successful start
  base::Sender<bool> wake;        // nudges a gated start

  // Starts begun (a start that is still under way counts: its events have nowhere to go yet).
  int start_count() const { std::lock_guard l(mutex); return static_cast<int>(starts.size()); }
  // Starts that succeeded: events emitted now go to the latest of them.
  int started_count() const { std::lock_guard l(mutex); return started; }
  bool read_destroyed() const { std::lock_guard l(mutex); return destroyed; }
  int finish_count() const { std::lock_guard l(mutex); return finishes; }
  std::vector<providers::AudioChunk> pushed() const { std::lock_guard l(mutex); return pushes; }
  std::size_t push_count() const { std::lock_guard l(mutex); return pushes.size(); }
  // A start succeeded and its event channel is held here.
  bool has_started() const { std::lock_guard l(mutex); return static_cast<bool>(events); }
  void release_start() {
    base::Sender<bool> w;
    {
      std::lock_guard l(mutex);
      ++released;
      w = wake;
    }
    (void)w.try_send(true);
  }
  // Sends an event through the latest started session's channel.
  base::SendStatus emit(providers::ProviderEvent event) {
    providers::EventSender tx;
    {
      std::lock_guard l(mutex);
      tx = events;
    }
    return tx.try_send(std::move(event));
  }
  // The session lets go of its event channel (as when its reader ends without a word).
  void drop_events() { std::lock_guard l(mutex); events.reset(); }
};

class FakeProviderSession final : public providers::ProviderSession {
 public:
  explicit FakeProviderSession(std::shared_ptr<FakeSessionLog> log, std::uint32_t rate = 16000)
      : log_(std::move(log)), rate_(rate) {}
  ~FakeProviderSession() override {
    std::lock_guard l(log_->mutex);
    log_->destroyed = true;
  }

  boost::asio::awaitable<StartResult> start(providers::SessionLanguages languages,
                                            providers::EventSender events) override {
    base::Receiver<bool> wake_rx;
    int my_index;
    {
      std::lock_guard l(log_->mutex);
      log_->starts.push_back(languages);
      my_index = static_cast<int>(log_->starts.size());
      if (log_->gate_starts) {
        auto [tx, rx] = base::channel<bool>(16);
        log_->wake = std::move(tx);
        wake_rx = std::move(rx);
      }
    }
    if (wake_rx) {
      for (;;) {
        {
          std::lock_guard l(log_->mutex);
          if (log_->released >= my_index) break;
        }
        (void)co_await wake_rx.receive();
      }
    }
    std::lock_guard l(log_->mutex);
    log_->finishes_at_last_start = log_->finishes;
    if (!log_->start_results.empty()) {
      auto r = std::move(log_->start_results.front());
      log_->start_results.pop_front();
      if (!r) co_return r;
    }
    for (auto& event : log_->initial_events) (void)events.try_send(std::move(event));
    log_->initial_events.clear();
    log_->events = std::move(events);
    ++log_->started;
    co_return StartResult{};
  }

  std::expected<void, base::EngineError> push_audio(providers::AudioChunk chunk) override {
    std::lock_guard l(log_->mutex);
    if (log_->push_error) return std::unexpected(*log_->push_error);
    log_->pushes.push_back(std::move(chunk));
    return {};
  }

  void finish() override {
    std::lock_guard l(log_->mutex);
    ++log_->finishes;
  }

  std::uint32_t input_rate() const noexcept override { return rate_; }

 private:
  std::shared_ptr<FakeSessionLog> log_;
  std::uint32_t rate_;
};

// Polls `condition` in real time for up to five seconds (for work on another thread).
inline bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

}  // namespace zorvel::engine::testing
