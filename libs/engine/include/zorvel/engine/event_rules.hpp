#pragma once
// What a provider event means for the life of a drive loop's session: go on, end, reconnect once
// (Gemini only) or fail the direction.

#include "zorvel/engine/conversion.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <string>

namespace zorvel::engine {

struct EventOutcome {
  enum class Kind : std::uint8_t {
    Continue,   // next iteration
    End,        // finish the session and end normally; nothing is reported
    Reconnect,  // after this iteration: finish, then start the same session again
    Fail,       // finish and end with EngineError Protocol carrying `text`
  };
  Kind kind = Kind::Continue;
  std::string text;

  static EventOutcome continue_() { return {Kind::Continue, {}}; }
  static EventOutcome end() { return {Kind::End, {}}; }
  static EventOutcome reconnect() { return {Kind::Reconnect, {}}; }
  static EventOutcome fail(std::string text) { return {Kind::Fail, std::move(text)}; }
  friend bool operator==(const EventOutcome&, const EventOutcome&) = default;
};

// Applies the decision table (first matching row wins):
//   Audio, Transcript, any Notice                      -> Continue ("goAway", exactly, sets go-away seen)
//   Error  while finishing                             -> End
//   Error  Gemini, not reconnected                     -> Reconnect (reconnected, go-away cleared)
//   Error  otherwise                                   -> Fail with the error text
//   Closed while finishing                             -> End
//   Closed Gemini, not reconnected, go-away seen       -> Reconnect (reconnected, go-away cleared)
//   Closed Gemini, reconnected                         -> Fail "gemini reconnect ended"
//   Closed otherwise                                   -> End
EventOutcome on_provider_event(DriveState& state, providers::ProviderEvent event);

}  // namespace zorvel::engine
