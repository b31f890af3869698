#pragma once
// The engine thread "zorvel-engine": one runtime running the two-way engine loop until the exit
// stops it. It gets the command receiver, the microphone channel, the listen capture slot, the
// window adapter with its hooks, the archive and account adapters (when their subsystems set
// them) and the provider sessions.

#include "startup/app_context.hpp"

#include <expected>
#include <string>

namespace zorvel::app {

// Provider sessions of the real services; the session voice comes from `resolve_voice` (none:
// the default options, no voice).
class ProviderSessions final : public engine::SessionSource {
 public:
  using VoiceResolver = std::function<std::expected<providers::SessionOptions, engine::EngineError>(
      engine::ProviderKind service, const providers::ProviderKeys& keys)>;

  explicit ProviderSessions(VoiceResolver resolve_voice = {}) : resolve_voice_(std::move(resolve_voice)) {}

  std::expected<providers::SessionOptions, engine::EngineError> resolve_session_voice(
      engine::ProviderKind service, const providers::ProviderKeys& keys) override;
  std::expected<std::unique_ptr<providers::ProviderSession>, engine::EngineError> make_session(
      engine::ProviderKind service, const providers::ProviderKeys& keys,
      const providers::SessionOptions& options) override;

 private:
  VoiceResolver resolve_voice_;
};

// Starts the engine thread. The error is the fatal stop's report ("failed to spawn thread: ...").
std::expected<void, std::string> start_engine_thread(AppContext& ctx);

}  // namespace zorvel::app
