/*
 * Runs the slot, clone and error-text checks for cloned voices over tables of cases and compares
 * the exact message each gives, with "ok" standing for no error. A small helper turns a
 * validator's optional error into that text, so passing and failing cases share one comparison.
 * The clone tables start from one valid voice and copy it with a small change per case, so the
 * message tells which step stopped it. The remaining tests pin the error texts, their way into
 * Chinese and back, and how the Qwen region setting is read.
 */
#include "zorvel/providers/voice_checks.hpp"

#include "zorvel/languages/ui_text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace zorvel::providers {
namespace {

// An empty optional means the check passed and a held value is the error, the reverse of a
// std::expected, where holding a value means success.
std::string message_of(const std::optional<VoiceEnrollmentError>& error) {
  return error ? error->text() : "ok";
}

// Refusals share one message here, so a case shows that an id is refused but not by which rule;
// the remark beside it names the rule. The reserved prefixes and suffixes match in either case
// ("MARS_", "_BIGTTS"), while the rule on two letters and "_" looks at case: "ab_cdefgh" fails and
// "Ab_cdefgh" passes.
TEST(DoubaoSlotCheck, PostpaidAndPrepaidIds) {
  struct Case {
    DoubaoVoiceSlot slot;
    bool valid;
  };
  // Prepaid ids follow other rules than postpaid ones: "S_abc.1-x" passes although a postpaid id
  // may have neither the "S_" prefix nor a dot. Both kinds refuse 257 bytes.
  const Case cases[] = {
      {DoubaoVoiceSlot::postpaid("Abcdefg"), false},           // 7 bytes
      {DoubaoVoiceSlot::postpaid("Abcdefgh"), true},           // 8 bytes
      {DoubaoVoiceSlot::postpaid("Abcdefg-"), false},          // ends with "-"
      {DoubaoVoiceSlot::postpaid("Abc.defgh"), false},         // "." not allowed
      {DoubaoVoiceSlot::postpaid("1bcdefgh"), false},          // first not a letter
      {DoubaoVoiceSlot::postpaid("ab_cdefgh"), false},         // two lower-case letters and "_"
      {DoubaoVoiceSlot::postpaid("Ab_cdefgh"), true},          // upper-case first: step 2 passes
      {DoubaoVoiceSlot::postpaid("S_cdefghij"), false},        // prefix "s_" in capitals
      {DoubaoVoiceSlot::postpaid("MARS_voice1"), false},       // prefix "mars_"
      {DoubaoVoiceSlot::postpaid("BVoice123"), false},         // prefix "bv"
      {DoubaoVoiceSlot::postpaid("Myvoice_BIGTTS"), false},    // suffix "_bigtts"
      {DoubaoVoiceSlot::postpaid("Myvoice_streaming"), false}, // suffix "_streaming"
      {DoubaoVoiceSlot::postpaid("My-voice_01"), true},
      {DoubaoVoiceSlot::postpaid(std::string(257, 'A')), false},
      {DoubaoVoiceSlot::prepaid("S_abc.1-x"), true},
      {DoubaoVoiceSlot::prepaid(""), false},
      {DoubaoVoiceSlot::prepaid(std::string(257, 'a')), false},
      {DoubaoVoiceSlot::prepaid("custom_speaker_id"), false},
      {DoubaoVoiceSlot::prepaid("zh_female_vv_uranus_bigtts"), false},
      {DoubaoVoiceSlot::prepaid("has space"), false},
  };
  for (const Case& c : cases) {
    // Puts the id into a failure's output, since the shared message alone would not tell which row
    // failed.
    SCOPED_TRACE(c.slot.id());
    EXPECT_EQ(message_of(validate_doubao_slot(c.slot)),
              c.valid ? "ok" : "invalid doubao clone slot id");
  }
}

// The expected messages follow the order of the steps: the slot id, then state and model type,
// then the speaker id by itself, then its match with the slot.
TEST(DoubaoCloneCheck, StepsInOrder) {
  // Passes each step: a valid prepaid slot, a speaker id equal to the slot's id, the state Active
  // and model type 5. A change of model type to 4 is enough to make it not ready.
  const DoubaoClonedVoice ready{DoubaoVoiceSlot::prepaid("S_speaker1"), "S_speaker1",
                                DoubaoVoiceState::Active, 5, std::nullopt};
  // Checked before the table: were this voice refused, the changed copies would prove nothing
  // about their own change.
  EXPECT_EQ(message_of(validate_doubao_clone(ready)), "ok");

  struct Case {
    const char* name;
    DoubaoClonedVoice voice;
    const char* message;
  };
  // Changes a copy, so a case does not carry the changes of the one before it.
  auto with = [&](auto change) {
    DoubaoClonedVoice v = ready;
    change(v);
    return v;
  };
  // The first case breaks both slot and state and must report the slot, which fixes that order.
  // The reserved speaker is tried on a postpaid slot, where the match with the slot is not asked
  // for (see the last case), so only the reserved id can refuse it.
  const Case cases[] = {
      {"bad slot first", with([](auto& v) { v.slot = DoubaoVoiceSlot::prepaid(""); v.state = DoubaoVoiceState::Training; }),
       "invalid doubao clone slot id"},
      {"training", with([](auto& v) { v.state = DoubaoVoiceState::Training; }),
       "doubao clone is not ready for translation"},
      {"model 4", with([](auto& v) { v.model_type = 4; }), "doubao clone is not ready for translation"},
      {"ready passes", with([](auto& v) { v.state = DoubaoVoiceState::Ready; }), "ok"},
      {"reserved speaker", with([](auto& v) { v.slot = DoubaoVoiceSlot::postpaid("Myvoice01"); v.speaker_id = "custom_speaker_id"; }),
       "invalid doubao cloned speaker id"},
      {"prepaid mismatch", with([](auto& v) { v.speaker_id = "S_other"; }),
       "doubao cloned speaker does not match its slot"},
      {"postpaid any id", with([](auto& v) { v.slot = DoubaoVoiceSlot::postpaid("Myvoice01"); v.speaker_id = "S_other"; }),
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of(validate_doubao_clone(c.voice)), c.message);
  }
}

// Workspaces are checked for their form before they are compared: "Ws" also differs from the
// workspace of the scope passed in, yet the message is about the invalid workspace and not about
// the mismatch.
TEST(QwenCloneCheck, StepsInOrder) {
  const QwenVoiceScope beijing{QwenRegion::beijing, ""};
  const QwenClonedVoice voice{"voice-1.a_b", std::string(kQwenCloneTargetModel), beijing, std::nullopt};
  EXPECT_EQ(message_of(validate_qwen_clone(voice, beijing)), "ok");

  auto with = [&](auto change) {
    QwenClonedVoice v = voice;
    change(v);
    return v;
  };
  struct Case {
    const char* name;
    QwenClonedVoice voice;
    // The scope the voice is to be used in, checked against the one stored in the voice.
    QwenVoiceScope scope;
    const char* message;
  };
  // System voice names are compared with case, so "Tina" is refused and "tina" passes. Region and
  // workspace must both match, and either difference gives the same message.
  const Case cases[] = {
      {"voice workspace upper", with([](auto& v) { v.scope.workspace_id = "Ws"; }), beijing,
       "invalid qwen voice workspace"},
      {"scope workspace 64", voice, {QwenRegion::beijing, std::string(64, 'a')}, "invalid qwen voice workspace"},
      {"scope workspace dash", voice, {QwenRegion::beijing, "-ws"}, "invalid qwen voice workspace"},
      {"system voice", with([](auto& v) { v.voice_id = "Tina"; }), beijing, "invalid qwen cloned voice id"},
      {"default", with([](auto& v) { v.voice_id = "default"; }), beijing, "invalid qwen cloned voice id"},
      {"lower-case tina is not a system voice", with([](auto& v) { v.voice_id = "tina"; }), beijing, "ok"},
      {"model", with([](auto& v) { v.target_model = "other"; }), beijing, "qwen cloned voice model does not match"},
      {"region", voice, {QwenRegion::intl, ""}, "qwen cloned voice workspace or region does not match"},
      {"workspace", voice, {QwenRegion::beijing, "ws1"}, "qwen cloned voice workspace or region does not match"},
      {"same workspace", with([](auto& v) { v.scope.workspace_id = "ws1"; }), {QwenRegion::beijing, "ws1"}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of(validate_qwen_clone(c.voice, c.scope)), c.message);
  }
}

TEST(VoiceEnrollmentErrorText, Variants) {
  EXPECT_EQ(VoiceEnrollmentError{VoiceEnrollmentKeyMissing{}}.text(), "voice enrollment api key is missing");
  // The extra parentheses keep the macro from taking the comma inside the braces as the end of its
  // first argument.
  EXPECT_EQ((VoiceEnrollmentError{VoiceEnrollmentRequestFailed{true, false}}.text()),
            "voice enrollment request failed (timeout=true, result_unknown=false)");
  EXPECT_EQ((VoiceEnrollmentError{VoiceEnrollmentRejected{std::nullopt, 403, true}}.text()),
            "voice enrollment rejected (HTTP 403, code=None, result_unknown=true)");
  EXPECT_EQ((VoiceEnrollmentError{VoiceEnrollmentRejected{"Throttled", 429, false}}.text()),
            "voice enrollment rejected (HTTP 429, code=Some(\"Throttled\"), result_unknown=false)");
  EXPECT_EQ(VoiceEnrollmentError{VoiceEnrollmentInvalidResponse{true}}.text(),
            "invalid voice enrollment response (result_unknown=true)");
}

// The creation page shows a failed request's text as the detail of its notice: in the Chinese
// interface the interface text pairs give it in Chinese (the values stay), and the English one
// shows it as it is.
TEST(VoiceEnrollmentErrorText, EveryVariantReadsInChinese) {
  // The last entry takes its error from a real refusal, which adds the variant that carries a free
  // message. If the slot were accepted, value() would throw and fail the test.
  const VoiceEnrollmentError errors[] = {
      {VoiceEnrollmentKeyMissing{}},
      {VoiceEnrollmentRequestFailed{true, false}},
      {VoiceEnrollmentRejected{std::nullopt, 403, true}},
      {VoiceEnrollmentRejected{"Throttled", 429, false}},
      {VoiceEnrollmentInvalidResponse{true}},
      validate_doubao_slot(DoubaoVoiceSlot::prepaid("")).value(),
  };
  // What stays as it is in a Chinese sentence: the fields' names and values, and "ID".
  const std::regex kept(R"(HTTP|API|ID|timeout|result_unknown|code|Some|None|true|false|Throttled|\d+)");
  for (const VoiceEnrollmentError& error : errors) {
    const std::string chinese = languages::translate_runtime_text(error.text(), false);
    // With the kept words and numbers cut out, a Latin letter left over is an untranslated word:
    // from a rejected request "HTTP", "403" and "None" go, but a remaining "voice" would fail.
    EXPECT_FALSE(std::regex_search(std::regex_replace(chinese, kept, ""), std::regex("[A-Za-z]"))) << chinese;
    // The way back must give the exact English text, so a value such as 403 may not be lost or
    // altered. This check alone would also pass for a text left untranslated, which the one above
    // catches.
    EXPECT_EQ(languages::translate_runtime_text(chinese, true), error.text());
  }
}

// Any other text tried falls back to beijing, even "INTL", so a mistyped setting gives no error.
// The text written for intl is the one the setting is read from.
TEST(QwenRegionSetting, OnlyExactIntlSelectsIntl) {
  EXPECT_EQ(qwen_region_from_setting("intl"), QwenRegion::intl);
  EXPECT_EQ(qwen_region_from_setting("INTL"), QwenRegion::beijing);
  EXPECT_EQ(qwen_region_from_setting(""), QwenRegion::beijing);
  EXPECT_EQ(qwen_region_text(QwenRegion::intl), "intl");
  EXPECT_EQ(qwen_region_text(QwenRegion::beijing), "beijing");
}

}  // namespace
}  // namespace zorvel::providers
