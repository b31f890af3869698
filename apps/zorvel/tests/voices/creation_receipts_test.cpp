// Voice-creation receipts: the checks of a new receipt at their boundaries, which receipts block
// a new attempt, the codes the page shows for each outcome, and making room once 256 are kept.

#include "voices/creation_receipts.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using providers::QwenRegion;

QwenCreationTarget qwen_target(std::string name, std::string workspace = "", QwenRegion region = QwenRegion::beijing) {
  return {{region, std::move(workspace)}, std::move(name)};
}

CreationReceipt receipt(CreationTarget target, CreationOutcome outcome, bool account_changed = false,
                        std::string id = "id") {
  return {std::move(id), 0, "Voice", std::move(target), std::move(outcome), account_changed};
}

std::string failure_of(const std::expected<CreationReceipt, std::string>& made) { return made ? "ok" : made.error(); }

providers::QwenClonedVoice created(std::string id, QwenRegion region = QwenRegion::beijing, std::string workspace = "") {
  return {std::move(id), std::string(providers::kQwenCloneTargetModel), {region, std::move(workspace)}, "t"};
}

TEST(CreationReceipt, NewReceiptChecksInOrder) {
  const std::string cjk80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "声";
    return s;
  }();
  struct Case {
    const char* name;
    CreationTarget target;
    std::string display_name;
    std::string result;
  };
  const Case cases[] = {
      {"80 CJK characters (240 bytes)", qwen_target("ZorvelVoice01"), cjk80, "ok"},
      {"81 characters", qwen_target("ZorvelVoice01"), cjk80 + "a", "invalid voice display name"},
      {"only spaces", qwen_target("ZorvelVoice01"), "   ", "invalid voice display name"},
      {"ideographic space only", qwen_target("ZorvelVoice01"), "\u3000", "invalid voice display name"},
      {"a tab", qwen_target("ZorvelVoice01"), "My\tvoice", "invalid voice display name"},
      {"U+0085", qwen_target("ZorvelVoice01"), "My\u0085voice", "invalid voice display name"},
      {"DEL", qwen_target("ZorvelVoice01"), "My\x7Fvoice", "invalid voice display name"},
      {"16 letters", qwen_target("abcdefghijklmnop"), "Me", "ok"},
      {"17 letters", qwen_target("abcdefghijklmnopq"), "Me", "invalid qwen preferred name"},
      {"hyphen", qwen_target("my-voice"), "Me", "invalid qwen preferred name"},
      {"non-ASCII letter", qwen_target("stimme\xC3\xA4"), "Me", "invalid qwen preferred name"},
      {"empty name", qwen_target(""), "Me", "invalid qwen preferred name"},
      {"valid workspace", qwen_target("v1", "ws-01"), "Me", "ok"},
      {"scope before name", qwen_target("bad-name", "-ws"), "Me", "invalid qwen scope"},
      {"scope before display name", qwen_target("v1", "WS"), "", "invalid qwen scope"},
      {"doubao slot", DoubaoCreationTarget{providers::DoubaoVoiceSlot::prepaid("S_abc")}, "Me", "ok"},
      {"doubao bad slot", DoubaoCreationTarget{providers::DoubaoVoiceSlot::prepaid("zh_female_vv_uranus_bigtts")}, "Me",
       "invalid doubao slot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = make_creation_receipt(c.target, c.display_name, 1234);
    EXPECT_EQ(failure_of(made), c.result);
    if (made) {
      EXPECT_EQ(made->name, c.display_name);
      EXPECT_EQ(made->started_at_ms, 1234u);
      EXPECT_EQ(made->outcome, CreationOutcome{OutcomePending{}});
      EXPECT_FALSE(made->account_changed);
    }
  }
}

TEST(CreationReceipt, AttemptIdsAreVersion4Uuids) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_attempt_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(CreationReceipt, WhatBlocksANewAttempt) {
  const CreationTarget target = qwen_target("ZorvelVoice01");
  const CreationTarget slot = DoubaoCreationTarget{providers::DoubaoVoiceSlot::prepaid("S_abc")};
  const DoubaoCreationMetadata training{"S_abc", DoubaoVoiceState::Training, 5, std::nullopt, std::nullopt};
  const DoubaoCreationMetadata ready{"S_abc", DoubaoVoiceState::Ready, 5, std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    CreationReceipt stored;
    CreationTarget asked;
    bool blocks;
  };
  const Case cases[] = {
      {"pending", receipt(target, OutcomePending{}), target, true},
      {"unknown", receipt(target, OutcomeUnknown{}), target, true},
      {"rejected", receipt(target, OutcomeRejected{}), target, false},
      {"ready", receipt(target, OutcomeQwenReady{created("v")}), target, false},
      {"unknown, other prefix", receipt(target, OutcomeUnknown{}), qwen_target("ZorvelVoice02"), false},
      {"unknown, other workspace", receipt(target, OutcomeUnknown{}), qwen_target("ZorvelVoice01", "ws"), false},
      {"unknown, other region", receipt(target, OutcomeUnknown{}),
       qwen_target("ZorvelVoice01", "", QwenRegion::intl), false},
      {"doubao training", receipt(slot, OutcomeDoubao{training}), slot, true},
      {"doubao ready", receipt(slot, OutcomeDoubao{ready}), slot, false},
      {"same id, postpaid", receipt(slot, OutcomeUnknown{}),
       DoubaoCreationTarget{providers::DoubaoVoiceSlot::postpaid("S_abc")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blocks_new_attempt(c.stored, c.asked), c.blocks);
  }
  const std::vector<CreationReceipt> list = {receipt(slot, OutcomeDoubao{training}), receipt(slot, OutcomeDoubao{ready})};
  EXPECT_TRUE(has_training_receipt(list, slot));
  EXPECT_FALSE(has_training_receipt(list, target));
}

TEST(CreationReceipt, ReadersTakeTheNewestForATarget) {
  const CreationTarget target = qwen_target("ZorvelVoice01");
  const std::vector<CreationReceipt> list = {receipt(target, OutcomeUnknown{}, false, "old"),
                                             receipt(qwen_target("Other"), OutcomePending{}, false, "other"),
                                             receipt(target, OutcomeRejected{}, false, "new")};
  ASSERT_NE(newest_receipt_for(list, target), nullptr);
  EXPECT_EQ(newest_receipt_for(list, target)->attempt_id, "new");
  EXPECT_EQ(newest_receipt_for(list, qwen_target("None")), nullptr);
}

TEST(CreationReceipt, StatusCodesOfEachOutcome) {
  using P = VoiceTrainingStatusCode;
  using S = VoiceCreateErrorCode;
  auto doubao = [](DoubaoVoiceState state, std::optional<std::uint32_t> model) {
    return CreationOutcome{OutcomeDoubao{{"S_1", state, model, std::nullopt, std::nullopt}}};
  };
  struct Case {
    const char* name;
    CreationOutcome outcome;
    CreationStatusCodes codes;
  };
  const Case cases[] = {
      {"pending", OutcomePending{}, {P::None, S::ResultUnknown}},
      {"unknown", OutcomeUnknown{}, {P::None, S::ResultUnknown}},
      {"rejected", OutcomeRejected{}, {P::None, S::None}},
      {"qwen ready", OutcomeQwenReady{created("v")}, {P::Ready, S::None}},
      {"not found", doubao(DoubaoVoiceState::NotFound, std::nullopt), {P::NoVoice, S::None}},
      {"training", doubao(DoubaoVoiceState::Training, 5), {P::Training, S::None}},
      {"failed", doubao(DoubaoVoiceState::Failed, 5), {P::Failed, S::None}},
      {"ready, model 5", doubao(DoubaoVoiceState::Ready, 5), {P::Ready, S::None}},
      {"active, model 5", doubao(DoubaoVoiceState::Active, 5), {P::Ready, S::None}},
      {"ready without model", doubao(DoubaoVoiceState::Ready, std::nullopt), {P::None, S::RequestFailed}},
      {"active, model 4", doubao(DoubaoVoiceState::Active, 4), {P::None, S::RequestFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(creation_status_codes(c.outcome), c.codes);
  }
}

TEST(CreationReceipt, ApplyingResultsChecksProviderScopeAndSlot) {
  auto qwen = receipt(qwen_target("v1", "ws-1"), OutcomePending{});
  EXPECT_EQ(apply_qwen_voice(qwen, created("v1", QwenRegion::beijing, "ws-2")), "receipt voice scope mismatch");
  EXPECT_EQ(qwen.outcome, CreationOutcome{OutcomePending{}});
  EXPECT_EQ(apply_qwen_voice(qwen, created("v1", QwenRegion::beijing, "ws-1")), std::nullopt);
  EXPECT_EQ(qwen.outcome, CreationOutcome{OutcomeQwenReady{created("v1", QwenRegion::beijing, "ws-1")}});

  const auto slot = providers::DoubaoVoiceSlot::prepaid("S_abc");
  const DoubaoCreationMetadata metadata{"S_abc", DoubaoVoiceState::Ready, 5, 3, 1700000000000};
  EXPECT_EQ(apply_doubao_status(qwen, slot, metadata), "receipt provider mismatch");
  auto doubao = receipt(DoubaoCreationTarget{slot}, OutcomeUnknown{});
  EXPECT_EQ(apply_qwen_voice(doubao, created("v1")), "receipt provider mismatch");
  EXPECT_EQ(apply_doubao_status(doubao, providers::DoubaoVoiceSlot::postpaid("S_abc"), metadata),
            "receipt voice slot mismatch");
  EXPECT_EQ(doubao.outcome, CreationOutcome{OutcomeUnknown{}});
  EXPECT_EQ(apply_doubao_status(doubao, slot, metadata), std::nullopt);
  EXPECT_EQ(doubao.outcome, CreationOutcome{OutcomeDoubao{metadata}});
}

// At 256 receipts the oldest ones whose loss costs nothing make room; the rest always stay.
TEST(CreationReceipt, MakingRoomKeepsEverythingThatStillCounts) {
  const std::vector<SavedQwenVoice> saved = {{"Kept", created("saved-voice")}};
  const auto spent_ready = receipt(qwen_target("a"), OutcomeQwenReady{created("saved-voice")});
  struct Case {
    const char* name;
    CreationReceipt candidate;
    bool spent;
  };
  const Case cases[] = {
      {"rejected", receipt(qwen_target("a"), OutcomeRejected{}), true},
      {"ready, voice saved", spent_ready, true},
      {"ready, voice saved in another workspace", receipt(qwen_target("a"), OutcomeQwenReady{created("saved-voice", QwenRegion::beijing, "ws")}), false},
      {"ready, voice not saved", receipt(qwen_target("a"), OutcomeQwenReady{created("gone")}), false},
      {"rejected, account changed", receipt(qwen_target("a"), OutcomeRejected{}, true), false},
      {"pending", receipt(qwen_target("a"), OutcomePending{}), false},
      {"unknown", receipt(qwen_target("a"), OutcomeUnknown{}), false},
      {"doubao", receipt(DoubaoCreationTarget{providers::DoubaoVoiceSlot::prepaid("S_1")}, OutcomeDoubao{}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(receipt_is_spent(c.candidate, saved), c.spent);
  }

  // 256 blocking receipts with two spent ones among them: the older spent one goes.
  std::vector<CreationReceipt> list;
  for (int i = 0; i < 256; ++i) list.push_back(receipt(qwen_target("p" + std::to_string(i)), OutcomeUnknown{}, false, std::to_string(i)));
  list[10] = receipt(qwen_target("r"), OutcomeRejected{}, false, "spent-old");
  list[200] = spent_ready;
  list[200].attempt_id = "spent-new";
  EXPECT_TRUE(has_room_for_receipt(list, saved));
  EXPECT_EQ(drop_spent_receipts(list, saved), 1u);
  ASSERT_EQ(list.size(), 255u);
  EXPECT_TRUE(std::ranges::none_of(list, [](const auto& r) { return r.attempt_id == "spent-old"; }));
  EXPECT_TRUE(std::ranges::any_of(list, [](const auto& r) { return r.attempt_id == "spent-new"; }));
  EXPECT_EQ(drop_spent_receipts(list, saved), 0u);  // below the limit: nothing goes

  // Nothing spent: no room, nothing dropped.
  list.push_back(receipt(qwen_target("x"), OutcomePending{}));
  list.erase(std::ranges::find_if(list, [](const auto& r) { return r.attempt_id == "spent-new"; }));
  list.push_back(receipt(qwen_target("y"), OutcomePending{}));
  ASSERT_EQ(list.size(), 256u);
  EXPECT_FALSE(has_room_for_receipt(list, saved));
  EXPECT_EQ(drop_spent_receipts(list, saved), 0u);
  EXPECT_EQ(list.size(), 256u);
}

}  // namespace
}  // namespace zorvel::app
