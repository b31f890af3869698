#pragma once
// Placeholder for a provider whose session is not part of the build yet: it builds like the
// others and its start fails with "<name> session is not available". Each provider replaces
// its placeholder file (<provider>_session_placeholder.cpp) with its real session.

#include "zorvel/providers/session_runtime.hpp"

#include <string>

namespace zorvel::providers::detail {

class UnbuiltSession final : public ProviderSession {
 public:
  UnbuiltSession(std::string name, std::uint32_t rate) : name_(std::move(name)), rate_(rate) {}

  boost::asio::awaitable<StartResult> start(SessionLanguages, EventSender) override {
    co_return std::unexpected(EngineError::protocol(name_ + " session is not available"));
  }
  std::expected<void, EngineError> push_audio(AudioChunk chunk) override {
    if (chunk.sample_rate != rate_) return std::unexpected(EngineError::sample_rate_mismatch(chunk.sample_rate, rate_));
    return push_session_audio(slot_, std::move(chunk));
  }
  void finish() override { slot_.request_close(); }
  std::uint32_t input_rate() const noexcept override { return rate_; }

 private:
  std::string name_;
  std::uint32_t rate_;
  SessionAudioSlot slot_;
};

}  // namespace zorvel::providers::detail
