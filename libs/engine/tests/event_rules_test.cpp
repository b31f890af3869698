/*
 * Feeds provider events to on_provider_event and checks the outcome returned for each. A scenario
 * builds one DriveState and plays its steps on it in order, so an expected outcome can depend on
 * the flags that earlier steps left behind. The Gemini scenarios are written out singly; the other
 * three providers share a generated set, because the same outcomes are expected of them. A
 * separate test reads the flags directly, which the table shows only through outcomes.
 */
#include "zorvel/engine/event_rules.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zorvel::engine {
namespace {

using Kind = EventOutcome::Kind;
using providers::ProviderAudio;
using providers::ProviderClosed;
using providers::ProviderError;
using providers::ProviderEvent;
using providers::ProviderNotice;
using providers::ProviderTranscript;

ProviderEvent audio() { return ProviderAudio{std::make_shared<std::vector<std::uint8_t>>(4, 0), 24000, 1}; }
ProviderEvent transcript() { return ProviderTranscript{"hello", true, providers::TranscriptStage::Final}; }
ProviderEvent notice(std::string text) { return ProviderNotice{std::move(text)}; }
ProviderEvent error(std::string text) { return ProviderError{std::move(text)}; }
ProviderEvent closed() { return ProviderClosed{}; }

struct Step {
  ProviderEvent event;
  EventOutcome outcome;
};

struct Scenario {
  // Also becomes the gtest parameter name, so it must be unique in the list and free of blanks and
  // punctuation.
  std::string name;
  ProviderKind provider;
  bool finishing;
  std::vector<Step> steps;
};

class EventRules : public ::testing::TestWithParam<Scenario> {};

TEST_P(EventRules, DecisionTable) {
  const auto& scenario = GetParam();
  // One state serves the whole scenario; a fresh one per step would lose the goAway and reconnect
  // history.
  DriveState state(Direction::Speak, scenario.provider);
  state.finishing = scenario.finishing;
  int index = 0;
  for (const auto& step : scenario.steps) {
    // A mismatch does not stop the loop, and later steps run on the same state, so look at the
    // first failing index (counted from 0) first.
    EXPECT_EQ(on_provider_event(state, step.event), step.outcome) << scenario.name << " step " << index;
    ++index;
  }
}

const EventOutcome kContinue = EventOutcome::continue_();
const EventOutcome kEnd = EventOutcome::end();
const EventOutcome kReconnect = EventOutcome::reconnect();

std::vector<Scenario> scenarios() {
  // Gemini gets one reconnect. In the first scenario goAway only sets a flag, the first close
  // turns it into a reconnect, and the second close fails. An error reconnects even without
  // goAway, while finishing overrides both and ends.
  std::vector<Scenario> s = {
      {"GeminiGoAwayThenClosedReconnectsOnceThenFails", ProviderKind::GeminiLiveTranslate, false,
       {{audio(), kContinue}, {transcript(), kContinue}, {notice("goAway"), kContinue}, {closed(), kReconnect},
        {audio(), kContinue}, {closed(), EventOutcome::fail("gemini reconnect ended")}}},
      {"GeminiClosedWithoutGoAwayEnds", ProviderKind::GeminiLiveTranslate, false, {{closed(), kEnd}}},
      {"GeminiErrorReconnectsWithoutGoAwaySecondErrorFails", ProviderKind::GeminiLiveTranslate, false,
       {{error("socket reset"), kReconnect}, {error("quota exceeded"), EventOutcome::fail("quota exceeded")}}},
      {"GeminiGoAwayThenErrorReconnects", ProviderKind::GeminiLiveTranslate, false,
       {{notice("goAway"), kContinue}, {error("x"), kReconnect}, {closed(), EventOutcome::fail("gemini reconnect ended")}}},
      {"GeminiGoAwayAfterReconnectOnlySetsTheFlag", ProviderKind::GeminiLiveTranslate, false,
       {{error("x"), kReconnect}, {notice("goAway"), kContinue}, {closed(), EventOutcome::fail("gemini reconnect ended")}}},
      {"GeminiNoticesDifferingInCaseOrBlankAreNoGoAway", ProviderKind::GeminiLiveTranslate, false,
       {{notice("goaway"), kContinue}, {notice("GoAway"), kContinue}, {notice("goAway "), kContinue},
        {notice(" goAway"), kContinue}, {closed(), kEnd}}},
      {"GeminiFinishingEndsOnErrorAndClosed", ProviderKind::GeminiLiveTranslate, true,
       {{notice("goAway"), kContinue}, {error("late"), kEnd}, {closed(), kEnd}}},
  };
  // Only the first element spells out std::pair; the type is deduced from it, and the bare braces
  // after it could not supply one.
  for (auto [name, provider] : {std::pair{"Doubao", ProviderKind::DoubaoAst}, {"OpenAi", ProviderKind::OpenAiTranslate},
                                {"Qwen", ProviderKind::QwenLiveTranslate}}) {
    const std::string prefix = name;
    s.push_back({prefix + "ErrorFailsAtOnce", provider, false,
                 {{notice("goAway"), kContinue}, {audio(), kContinue}, {error("bad key"), EventOutcome::fail("bad key")}}});
    // The same two events make Gemini reconnect.
    s.push_back({prefix + "GoAwayThenClosedEnds", provider, false, {{notice("goAway"), kContinue}, {closed(), kEnd}}});
    s.push_back({prefix + "FinishingEnds", provider, true, {{error("late"), kEnd}, {closed(), kEnd}}});
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(Providers, EventRules, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

TEST(EventRules, StateFlagsFollowTheReconnectRules) {
  DriveState state(Direction::Listen, ProviderKind::GeminiLiveTranslate);
  on_provider_event(state, notice("goAway"));
  EXPECT_TRUE(state.go_away_seen);
  EXPECT_FALSE(state.reconnected);
  on_provider_event(state, closed());
  // The close used up the goAway: the flag is cleared as the reconnect is recorded.
  EXPECT_FALSE(state.go_away_seen);
  EXPECT_TRUE(state.reconnected);

  DriveState qwen(Direction::Speak, ProviderKind::QwenLiveTranslate);
  on_provider_event(qwen, notice("goAway"));
  EXPECT_TRUE(qwen.go_away_seen);  // recorded for every kind, consulted only for Gemini
  on_provider_event(qwen, error("e"));
  EXPECT_FALSE(qwen.reconnected);
}

}  // namespace
}  // namespace zorvel::engine
