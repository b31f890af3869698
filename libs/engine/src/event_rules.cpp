/*
 * Decides what follows each provider event: carry on, reconnect, fail or end. A Gemini session
 * gets one reconnect, recorded in the state before the outcome is returned, so the same DriveState
 * must be passed for the whole drive.
 */
#include "zorvel/engine/event_rules.hpp"

#include <type_traits>

namespace zorvel::engine {

EventOutcome on_provider_event(DriveState& state, providers::ProviderEvent event) {
  const bool gemini = state.provider == ProviderKind::GeminiLiveTranslate;
  return std::visit(
      [&](auto& e) -> EventOutcome {
        using T = std::decay_t<decltype(e)>;
        using providers::ProviderAudio, providers::ProviderError, providers::ProviderNotice,
            providers::ProviderTranscript;
        if constexpr (std::is_same_v<T, ProviderAudio> || std::is_same_v<T, ProviderTranscript>) {
          return EventOutcome::continue_();
        } else if constexpr (std::is_same_v<T, ProviderNotice>) {
          if (e.text == "goAway") state.go_away_seen = true;
          return EventOutcome::continue_();
        } else if constexpr (std::is_same_v<T, ProviderError>) {
          // Once the drive is finishing, an error counts as a normal end and uses up no reconnect.
          if (state.finishing) return EventOutcome::end();
          if (gemini && !state.reconnected) {
            state.reconnected = true;
            state.go_away_seen = false;
            return EventOutcome::reconnect();
          }
          return EventOutcome::fail(std::move(e.message));
        } else {
          if (state.finishing) return EventOutcome::end();
          // A close earns the reconnect only after a goAway notice; without one, a first Gemini
          // close simply ends the drive.
          if (gemini && !state.reconnected && state.go_away_seen) {
            state.reconnected = true;
            state.go_away_seen = false;
            return EventOutcome::reconnect();
          }
          if (gemini && state.reconnected) return EventOutcome::fail("gemini reconnect ended");
          return EventOutcome::end();
        }
      },
      event);
}

}  // namespace zorvel::engine
