#include <gtest/gtest.h>

#include <string>

#include "zorvel/providers/voice_checks.hpp"

namespace zorvel::providers {
namespace {

using nlohmann::json;

std::string failure_of(const auto& result) { return result ? "ok" : result.error().text(); }

const std::string kInvalid = "invalid voice enrollment response (result_unknown=true)";

TEST(DoubaoSpeakerReply, ReadsTheSpeaker) {
  const auto slot = DoubaoVoiceSlot::prepaid("S_abc");
  const json reply = {{"status", 2},
                      {"speaker_id", "S_abc"},
                      {"create_time", 1750000000000ULL},
                      {"available_training_times", 9},
                      {"speaker_status", json::array({{{"model_type", 4}, {"demo_audio", "a4"}},
                                                      {{"model_type", 5}, {"demo_audio", "a5"}}})}};
  const auto info = parse_doubao_speaker_info(reply, slot, true);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(*info, (DoubaoSpeakerInfo{slot, "S_abc", 1750000000000ULL, "a5", 9, true, 5, DoubaoVoiceState::Ready}));
  const auto clone = require_doubao_clone_model(*info);
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone, (DoubaoClonedVoice{slot, "S_abc", DoubaoVoiceState::Ready, 5, 1750000000000ULL}));
}

TEST(DoubaoSpeakerReply, RulesAndEdges) {
  const auto prepaid = DoubaoVoiceSlot::prepaid("S_abc");
  const auto postpaid = DoubaoVoiceSlot::postpaid("My_voice01");
  struct Case {
    const char* name;
    json reply;
    DoubaoVoiceSlot slot;
    std::string result;
  };
  const Case cases[] = {
      {"status 0 without id takes the slot id", {{"status", 0}}, prepaid, "ok"},
      {"status 2 without id", {{"status", 2}}, prepaid, kInvalid},
      {"status 5", {{"status", 5}, {"speaker_id", "S_abc"}}, prepaid, kInvalid},
      {"status as float", {{"status", 2.0}, {"speaker_id", "S_abc"}}, prepaid, kInvalid},
      {"status negative", {{"status", -1}, {"speaker_id", "S_abc"}}, prepaid, kInvalid},
      {"empty id at status 1", {{"status", 1}, {"speaker_id", ""}}, prepaid, kInvalid},
      {"prepaid other id", {{"status", 2}, {"speaker_id", "S_other"}}, prepaid, kInvalid},
      {"bad id characters", {{"status", 2}, {"speaker_id", "S abc"}}, postpaid, kInvalid},
      {"postpaid any id", {{"status", 2}, {"speaker_id", "S_x"}}, postpaid, "ok"},
      {"postpaid matching custom id", {{"status", 2}, {"speaker_id", "S_x"}, {"custom_speaker_id", "My_voice01"}}, postpaid, "ok"},
      {"postpaid other custom id", {{"status", 2}, {"speaker_id", "S_x"}, {"custom_speaker_id", "Other_v01"}}, postpaid, kInvalid},
      {"not an object", json::array(), prepaid, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(parse_doubao_speaker_info(c.reply, c.slot, true)), c.result);
  }
  const json long_demo = {{"status", 2}, {"speaker_id", "S_abc"},
                          {"available_training_times", 4294967296ULL}, {"create_time", "x"},
                          {"speaker_status", json::array({{{"model_type", 5}, {"demo_audio", std::string(8193, 'a')}}})}};
  const auto info = parse_doubao_speaker_info(long_demo, prepaid, false);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->model_ready);
  EXPECT_FALSE(info->demo_audio);
  EXPECT_FALSE(info->available_training_times);
  EXPECT_FALSE(info->created_at);
  EXPECT_EQ(parse_doubao_speaker_info({{"status", 2}}, prepaid, false).error().text(),
            "invalid voice enrollment response (result_unknown=false)");
}

TEST(DoubaoSpeakerReply, ModelRequirement) {
  DoubaoSpeakerInfo info{DoubaoVoiceSlot::prepaid("S_abc"), "S_abc", {}, {}, {}, false, 5, DoubaoVoiceState::Active};
  EXPECT_EQ(failure_of(require_doubao_clone_model(info)), "doubao voice model is unavailable");
  info.model_ready = true;
  info.state = DoubaoVoiceState::Training;
  EXPECT_EQ(failure_of(require_doubao_clone_model(info)), "doubao clone is not ready for translation");
  EXPECT_EQ(find_speaker_status_entry(json::array({{{"model_type", "5"}}, {{"model_type", 5.0}}})), nullptr);
}

TEST(DoubaoSpeakerField, BySlotKind) {
  EXPECT_EQ(doubao_speaker_field(DoubaoVoiceSlot::prepaid("S_abc")).value().dump(), R"({"speaker_id":"S_abc"})");
  EXPECT_EQ(doubao_speaker_field(DoubaoVoiceSlot::postpaid("My_voice01")).value().dump(),
            R"({"custom_speaker_id":"My_voice01","speaker_id":"custom_speaker_id"})");
  EXPECT_EQ(failure_of(doubao_speaker_field(DoubaoVoiceSlot::postpaid("short"))), "invalid doubao clone slot id");
}

TEST(QwenVoiceReply, ReadsAndChecksTheVoice) {
  const QwenVoiceScope scope{QwenRegion::beijing, "ws-1"};
  const std::string model(kQwenCloneTargetModel);
  const auto voice = qwen_voice_from_reply({{"voice", "qwen-vc-1"}, {"target_model", model}, {"gmt_create", "2025-06-01"}},
                                           scope, false);
  ASSERT_TRUE(voice);
  EXPECT_EQ(*voice, (QwenClonedVoice{"qwen-vc-1", model, scope, "2025-06-01"}));
  EXPECT_FALSE(qwen_voice_from_reply({{"voice", "v"}, {"target_model", model}, {"gmt_create", std::string(65, '1')}},
                                     scope, false)->created_at);
  EXPECT_EQ(qwen_voice_from_reply({{"voice", "v"}, {"target_model", model}, {"gmt_create", std::string(64, '1')}},
                                  scope, false)->created_at->size(), 64u);
  EXPECT_EQ(failure_of(qwen_voice_from_reply({{"voice", "Tina"}, {"target_model", model}}, scope, true)), kInvalid);
  EXPECT_EQ(failure_of(qwen_voice_from_reply({{"voice", "v"}, {"target_model", "other"}}, scope, true)), kInvalid);
  EXPECT_EQ(failure_of(qwen_voice_from_reply({{"voice", 1}, {"target_model", model}}, scope, true)), kInvalid);
  EXPECT_EQ(failure_of(qwen_voice_from_reply({{"voice", "v"}, {"target_model", model}},
                                             QwenVoiceScope{QwenRegion::beijing, "Bad"}, true)), kInvalid);
}

}  // namespace
}  // namespace zorvel::providers
