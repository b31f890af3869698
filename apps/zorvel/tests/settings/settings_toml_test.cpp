#include "settings/settings_toml.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zorvel::app {
namespace {

using providers::kQwenCloneTargetModel;

const char* const kDefaultFile = R"(direction = "zh-en"
provider = "doubao"
access_mode = "managed"
qwen_region = "beijing"
qwen_workspace_id = ""
qwen_voice = "Tina"
qwen_realtime_clone = true
doubao_voice = ""
qwen_clones = []
doubao_clones = []
voice_creations = []
selected_qwen_clone = ""
selected_doubao_clone = ""
mic_source = "default"
listen_source = "meeting-bus"
listen_output = "default"
ui_language = "zh"
dark_mode = false
onboarding_complete = false

[venue]
input = "default"
output = "default"
provider = "doubao"
source_language = "zh"
target_language = "en"
qwen_voice = "Tina"
qwen_realtime_clone = true
selected_qwen_clone = ""
doubao_voice = ""
selected_doubao_clone = ""

[windows_audio]
speak_render_id = ""
speak_capture_id = ""
listen_render_id = ""
listen_capture_id = ""
)";

Settings read_ok(std::string_view text) {
  auto settings = read_settings_text(text);
  EXPECT_TRUE(settings) << settings.error().text();
  return settings ? *settings : Settings{};
}

std::string read_error(std::string_view text) {
  auto settings = read_settings_text(text);
  return settings ? "read without error" : settings.error().message;
}

QwenClonedVoice qwen_voice(std::optional<std::string> created_at) {
  return {"myvoice-1", std::string(kQwenCloneTargetModel), {QwenRegion::intl, "ws-1"}, created_at};
}

DoubaoCreationMetadata metadata(bool with_optionals) {
  DoubaoCreationMetadata m{"S_abc", DoubaoVoiceState::Training, {}, {}, {}};
  if (with_optionals) {
    m.model_type = 5;
    m.available_training_times = 9;
    m.created_at_ms = 9223372036854775807ULL;
  }
  return m;
}

// A record holding every kind of stored voice and every receipt target x outcome, with the
// optional fields present and absent.
Settings every_record_kind() {
  Settings s;
  s.direction = "ja->en";
  s.qwen_workspace_id = "ws-1";
  s.qwen_realtime_clone = false;
  s.dark_mode = true;
  s.onboarding_complete = true;
  s.selected_qwen_clone = "myvoice-1";
  s.venue.provider = "Qwen";
  s.venue.selected_doubao_clone = "x\"y\\z\n中文";
  s.windows_audio.listen_capture_id = "{0.0.1.00000000}.{guid}";
  s.qwen_clones = {{"with time", qwen_voice("2025-01-01T00:00:00Z")},
                   {"without time", qwen_voice(std::nullopt)},
                   {"empty time", qwen_voice("")}};
  s.doubao_clones = {
      {"prepaid", {DoubaoVoiceSlot::prepaid("S_abc"), "S_abc", DoubaoVoiceState::Ready, 5, std::nullopt}, false},
      {"prepaid zero", {DoubaoVoiceSlot::prepaid("S_abc"), "S_abc", DoubaoVoiceState::NotFound, 0, 0}, true},
      {"postpaid", {DoubaoVoiceSlot::postpaid("My_voice01"), "S_x", DoubaoVoiceState::Active, 4294967295u,
                    1700000000000ULL}, true},
  };
  const CreationTarget targets[] = {
      QwenCreationTarget{{QwenRegion::beijing, ""}, "pref_1"},
      QwenCreationTarget{{QwenRegion::intl, "ws-1"}, ""},
      DoubaoCreationTarget{DoubaoVoiceSlot::prepaid("S_abc")},
      DoubaoCreationTarget{DoubaoVoiceSlot::postpaid("My_voice01")},
  };
  const CreationOutcome outcomes[] = {
      OutcomePending{},   OutcomeUnknown{},
      OutcomeRejected{},  OutcomeQwenReady{qwen_voice("t")},
      OutcomeQwenReady{qwen_voice(std::nullopt)}, OutcomeDoubao{metadata(true)},
      OutcomeDoubao{metadata(false)},
  };
  int n = 0;
  for (const auto& target : targets) {
    for (const auto& outcome : outcomes) {
      s.voice_creations.push_back({fmt::format("id-{}", n), static_cast<std::uint64_t>(n) * 1000, "name",
                                   target, outcome, n % 2 == 1});
      ++n;
    }
  }
  return s;
}

TEST(SettingsFile, DefaultRecordGivesTheGoldenFileByteForByte) {
  const auto text = serialize_settings(Settings{});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kDefaultFile);
  EXPECT_EQ(read_ok(kDefaultFile), Settings{});
}

TEST(SettingsFile, EveryRecordKindRoundTrips) {
  const Settings original = every_record_kind();
  const auto text = serialize_settings(original);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(read_ok(*text), original);
  // And writing the read record again gives the same text.
  EXPECT_EQ(serialize_settings(read_ok(*text)).value_or(""), *text);
}

// A file written from every_record_kind(), kept next to this test: files already on disk must
// keep reading back as the same record, and the writer must keep producing them byte for byte.
std::string stored_every_record_kind_file() {
  const char* source = std::getenv("ZORVEL_SOURCE_DIR");
  if (!source) return "ZORVEL_SOURCE_DIR is not set";
  std::ifstream in(std::filesystem::path(source) / "apps/zorvel/tests/settings/settings_toml_every_record_kind.toml",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsFile, StoredFileOfEveryRecordKindReadsBackAndIsWrittenByteForByte) {
  const std::string stored = stored_every_record_kind_file();
  ASSERT_NE(stored.find("[[voice_creations]]"), std::string::npos) << stored;
  EXPECT_EQ(read_ok(stored), every_record_kind());
  const auto written = serialize_settings(every_record_kind());
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, stored);
}

TEST(SettingsFile, VoiceAndReceiptSectionsHaveTheStoredLayout) {
  Settings s;
  s.qwen_clones = {{"q", qwen_voice(std::nullopt)}};
  s.doubao_clones = {{"d", {DoubaoVoiceSlot::postpaid("My_voice01"), "S_x", DoubaoVoiceState::Ready, 5, 7}, false}};
  s.voice_creations = {
      {"a1", 1, "n1", QwenCreationTarget{{QwenRegion::beijing, ""}, "p"}, OutcomePending{}, false},
      {"a2", 2, "n2", DoubaoCreationTarget{DoubaoVoiceSlot::prepaid("S_1")}, OutcomeDoubao{metadata(true)}, false},
  };
  const auto text = serialize_settings(s);
  ASSERT_TRUE(text);
  const std::string expected_middle = R"(
[[qwen_clones]]
name = "q"

[qwen_clones.voice]
voice_id = "myvoice-1"
target_model = "qwen3.8-livetranslate-flash-realtime"

[qwen_clones.voice.scope]
region = "intl"
workspace_id = "ws-1"

[[doubao_clones]]
name = "d"
usage_approved = false

[doubao_clones.voice]
speaker_id = "S_x"
state = "Ready"
model_type = 5
created_at_ms = 7

[doubao_clones.voice.slot.Postpaid]
custom_speaker_id = "My_voice01"

[[voice_creations]]
attempt_id = "a1"
started_at_ms = 1
name = "n1"
outcome = "Pending"
account_changed = false

[voice_creations.target.Qwen]
preferred_name = "p"

[voice_creations.target.Qwen.scope]
region = "beijing"
workspace_id = ""

[[voice_creations]]
attempt_id = "a2"
started_at_ms = 2
name = "n2"
account_changed = false

[voice_creations.target.Doubao.slot.Prepaid]
speaker_id = "S_1"

[voice_creations.outcome.Doubao.metadata]
speaker_id = "S_abc"
state = "Training"
model_type = 5
available_training_times = 9
created_at_ms = 9223372036854775807

[windows_audio]
)";
  EXPECT_NE(text->find(expected_middle), std::string::npos) << *text;
  EXPECT_EQ(text->find("qwen_clones = []"), std::string::npos);
  EXPECT_LT(text->find("[venue]"), text->find("[[qwen_clones]]"));
}

TEST(SettingsFile, ValuesAboveTheLargestTomlIntegerFailTheWrite) {
  Settings s;
  s.doubao_clones = {{"d", {DoubaoVoiceSlot::prepaid("S_1"), "S_1", DoubaoVoiceState::Ready, 5,
                            9223372036854775808ULL}, false}};
  EXPECT_EQ(serialize_settings(s).error(), "out-of-range value for u64 type");
  Settings r;
  r.voice_creations = {{"a", 18446744073709551615ULL, "n", DoubaoCreationTarget{DoubaoVoiceSlot::prepaid("S_1")},
                        OutcomeUnknown{}, false}};
  EXPECT_EQ(serialize_settings(r).error(), "out-of-range value for u64 type");
}

TEST(SettingsFile, TextThatIsNotUtf8IsRefusedByTheWriter) {
  Settings s;
  s.mic_source = "uid:\xff";
  EXPECT_FALSE(serialize_settings(s));
}

// Builders for one-line documents around the value under test.
std::string qwen_doc(const std::string& voice) {
  return "qwen_clones = [{name = \"n\", voice = " + voice + "}]";
}
std::string qwen_scope_doc(const std::string& scope) {
  return qwen_doc("{voice_id = \"v\", target_model = \"m\", scope = " + scope + "}");
}
std::string doubao_doc(const std::string& voice, const std::string& extra = "usage_approved = false") {
  return "doubao_clones = [{name = \"n\", " + extra + ", voice = " + voice + "}]";
}
std::string doubao_voice_doc(const std::string& slot, const std::string& rest = "state = \"Ready\", model_type = 5") {
  return doubao_doc("{slot = " + slot + ", speaker_id = \"S_1\", " + rest + "}");
}
std::string receipt_doc(const std::string& receipt) { return "voice_creations = [" + receipt + "]"; }
std::string receipt_with(const std::string& target, const std::string& outcome, const std::string& extra = "") {
  return receipt_doc("{attempt_id = \"a\", started_at_ms = 1, name = \"n\", target = " + target +
                     ", outcome = " + outcome + extra + "}");
}
const std::string kSlot = "{Prepaid = {speaker_id = \"S_1\"}}";
const std::string kTarget = "{Doubao = {slot = " + kSlot + "}}";

TEST(SettingsFile, ReaderMessages) {
  struct Case {
    std::string document;
    std::string message;
  };
  const Case cases[] = {
      // Plain keys, venue and routes.
      {"dark_mode = \"true\"", "invalid type: string \"true\", expected a boolean"},
      {"provider = 5", "invalid type: integer `5`, expected a string"},
      {"venue = \"doubao\"", "invalid type: string \"doubao\", expected struct VenueSettings"},
      {"[venue]\nqwen_realtime_clone = \"true\"", "invalid type: string \"true\", expected a boolean"},
      {"[windows_audio]\nspeak_render_id = 1", "invalid type: integer `1`, expected a string"},
      {"windows_audio = 1.5", "invalid type: floating point `1.5`, expected struct WindowsAudioRoutes"},
      // Qwen voices.
      {"[qwen_clones]\nname = \"n\"", "invalid type: map, expected a sequence"},
      {"[[qwen_clones]]\nvoice = {voice_id = \"v\", target_model = \"m\", scope = {region = \"intl\", workspace_id = \"\"}}",
       "missing field `name`"},
      {qwen_doc("{voice_id = \"v\", target_model = \"m\"}"), "missing field `scope`"},
      // A wrong value in a later field is reported before an earlier missing one.
      {qwen_doc("{target_model = 1}"), "invalid type: integer `1`, expected a string"},
      {qwen_doc("{scope = [\"intl\", \"\"], created_at = 1}"), "invalid type: integer `1`, expected a string"},
      {qwen_doc("1"), "invalid type: integer `1`, expected struct QwenClonedVoice"},
      {qwen_doc("2025-01-01T00:00:00Z"), "missing field `voice_id`"},
      {qwen_doc("[\"v\", \"m\", [\"intl\", \"\"]]"), "invalid length 3, expected struct QwenClonedVoice with 4 elements"},
      {"qwen_clones = [[\"n\"]]", "invalid length 1, expected struct SavedQwenVoice with 2 elements"},
      {qwen_scope_doc("[\"beijing\"]"), "invalid length 1, expected struct QwenVoiceScope with 2 elements"},
      {qwen_scope_doc("{region = \"Intl\", workspace_id = \"\"}"), "unknown variant `Intl`, expected `intl` or `beijing`"},
      {qwen_scope_doc("{region = 3, workspace_id = \"\"}"), "wanted string or table"},
      {qwen_scope_doc("{region = {}, workspace_id = \"\"}"), "wanted exactly 1 element, found 0 elements"},
      {qwen_scope_doc("{region = {intl = {}, beijing = {}}, workspace_id = \"\"}"),
       "wanted exactly 1 element, more than 1 element"},
      {qwen_scope_doc("{region = {beijing = {x = 1}}, workspace_id = \"\"}"), "expected empty table"},
      {qwen_scope_doc("{region = {beijing = [1]}, workspace_id = \"\"}"), "expected empty array"},
      {qwen_scope_doc("{region = {beijing = 1}, workspace_id = \"\"}"), "expected table, found integer"},
      {qwen_doc("{voice_id = \"v\", target_model = \"m\", created_at = 2025-01-01, scope = [\"intl\", \"\"]}"),
       "invalid type: map, expected a string"},
      // Doubao voices.
      {"doubao_clones = 5", "invalid type: integer `5`, expected a sequence"},
      {doubao_doc("{slot = " + kSlot + ", speaker_id = \"S_1\", state = \"Ready\", model_type = 5}", "x = 1"),
       "missing field `usage_approved`"},
      {doubao_doc("\"x\""), "invalid type: string \"x\", expected struct DoubaoClonedVoice"},
      {doubao_doc("1979-05-27T07:32:00Z"), "missing field `slot`"},
      {"doubao_clones = [[\"n\", [], false]]", "invalid length 0, expected struct DoubaoClonedVoice with 5 elements"},
      {"doubao_clones = [[\"n\"]]", "invalid length 1, expected struct SavedDoubaoVoice with 3 elements"},
      {doubao_voice_doc(kSlot, "state = \"ready\", model_type = 5"),
       "unknown variant `ready`, expected one of `NotFound`, `Training`, `Ready`, `Failed`, `Active`"},
      {doubao_voice_doc(kSlot, "state = \"Ready\", model_type = -1"), "invalid value: integer `-1`, expected u32"},
      {doubao_voice_doc(kSlot, "state = \"Ready\", model_type = 5.0"), "invalid type: floating point `5.0`, expected u32"},
      {doubao_voice_doc(kSlot, "state = \"Ready\", model_type = 5, created_at_ms = -1"),
       "invalid value: integer `-1`, expected u64"},
      {doubao_voice_doc(kSlot, "state = \"Ready\""), "missing field `model_type`"},
      {doubao_voice_doc("\"Prepaid\""), "invalid type: unit variant, expected struct variant"},
      {doubao_voice_doc("\"Free\""), "unknown variant `Free`, expected `Prepaid` or `Postpaid`"},
      {doubao_voice_doc("{Prepaid = {speaker_id = \"S_1\"}, Postpaid = {custom_speaker_id = \"x\"}}"),
       "wanted exactly 1 element, more than 1 element"},
      {doubao_voice_doc("{}"), "wanted exactly 1 element, found 0 elements"},
      {doubao_voice_doc("[1]"), "wanted string or table"},
      {doubao_voice_doc("{Prepaid = {speaker_id = \"S_1\", note = \"x\"}}"),
       "unexpected keys in table: note, available keys: speaker_id"},
      {doubao_voice_doc("{Postpaid = {}}"), "missing field `custom_speaker_id`"},
      {doubao_voice_doc("{Prepaid = \"S_1\"}"), "invalid type: string \"S_1\", expected struct variant DoubaoVoiceSlot::Prepaid"},
      {doubao_voice_doc("{Postpaid = []}"), "invalid length 0, expected struct variant DoubaoVoiceSlot::Postpaid with 1 element"},
      {doubao_voice_doc(kSlot, "state = {Ready = {a = 1}}, model_type = 5"), "expected empty table"},
      // Receipts.
      {"voice_creations = {}", "invalid type: map, expected a sequence"},
      {receipt_doc("{attempt_id = \"a\", started_at_ms = 1, outcome = \"Pending\"}"), "missing field `name`"},
      {receipt_doc("[\"a\", 1, \"n\", " + kTarget + "]"), "invalid length 4, expected struct CreationReceipt with 6 elements"},
      {receipt_doc("\"a\""), "invalid type: string \"a\", expected struct CreationReceipt"},
      {receipt_doc("1979-05-27"), "missing field `attempt_id`"},
      {receipt_doc("{attempt_id = \"a\", started_at_ms = -1, name = \"n\", target = " + kTarget + ", outcome = \"Pending\"}"),
       "invalid value: integer `-1`, expected u64"},
      {receipt_with(kTarget, "\"unknown\""),
       "unknown variant `unknown`, expected one of `Pending`, `Unknown`, `Rejected`, `QwenReady`, `Doubao`"},
      {receipt_with(kTarget, "\"QwenReady\""), "invalid type: unit variant, expected struct variant"},
      {receipt_with("\"Qwen\"", "\"Pending\""), "invalid type: unit variant, expected struct variant"},
      {receipt_with("{Qwen = {}, Doubao = {}}", "\"Pending\""), "wanted exactly 1 element, more than 1 element"},
      {receipt_with("{}", "\"Pending\""), "wanted exactly 1 element, found 0 elements"},
      {receipt_with("{Qwen = {scope = [\"intl\", \"\"], preferred_name = \"p\", note = \"x\"}}", "\"Pending\""),
       "unexpected keys in table: note, available keys: scope, preferred_name"},
      {receipt_with("{Qwen = [[\"intl\", \"\"]]}", "\"Pending\""),
       "invalid length 1, expected struct variant CreationTarget::Qwen with 2 elements"},
      {receipt_with("{Doubao = []}", "\"Pending\""), "invalid length 0, expected struct variant CreationTarget::Doubao with 1 element"},
      {receipt_with(kTarget, "{QwenReady = []}"), "invalid length 0, expected struct variant CreationOutcome::QwenReady with 1 element"},
      {receipt_with(kTarget, "{Doubao = {}}"), "missing field `metadata`"},
      {receipt_with(kTarget, "{Doubao = {metadata = [\"S\", \"Ready\", 5, 1]}}"),
       "invalid length 4, expected struct DoubaoCreationMetadata with 5 elements"},
      {receipt_with(kTarget, "{Doubao = {metadata = {speaker_id = \"S\", state = \"Ready\", model_type = 4294967296}}}"),
       "invalid value: integer `4294967296`, expected u32"},
      {receipt_with(kTarget, "{Doubao = {metadata = {state = \"Ready\"}}}"), "missing field `speaker_id`"},
      {receipt_with(kTarget, "{Unknown = \"x\"}"), "expected table, found string"},
      {receipt_with(kTarget, "\"Pending\"", ", account_changed = 1"), "invalid type: integer `1`, expected a boolean"},
      {receipt_with(kTarget, "5"), "wanted string or table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(read_error(c.document), c.message);
  }
}

TEST(SettingsFile, ErrorsCarryTheirPosition) {
  const auto result = read_settings_text("direction = \"zh-en\"\n\n[venue]\ninput = 7\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "TOML parse error at line 4, column 9: invalid type: integer `7`, expected a string");
  const auto syntax = read_settings_text("a = 1\na = 2\n");
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(syntax.error().text().starts_with("TOML parse error at line 2")) << syntax.error().text();
  EXPECT_FALSE(read_settings_text(std::string("provider = \"\xff\"")));
}

TEST(SettingsFile, AcceptedForms) {
  struct Case {
    std::string document;
    std::function<void(const Settings&)> check;
  };
  const Case cases[] = {
      {"[venue]\nprovider = \"qwen\"", [](const Settings& s) {
         VenueSettings expected;
         expected.provider = "qwen";
         EXPECT_EQ(s.venue, expected);
       }},
      {"venue = {provider = \"openai\"}", [](const Settings& s) { EXPECT_EQ(s.venue.provider, "openai"); }},
      {"venue = [\"mic-1\"]", [](const Settings& s) {
         VenueSettings expected;
         expected.input = "mic-1";
         EXPECT_EQ(s.venue, expected);
       }},
      {"[venue]\nInput = \"x\"\nqwen_voice = \"Serena\"", [](const Settings& s) {
         EXPECT_EQ(s.venue.input, "default");
         EXPECT_TRUE(s.venue.qwen_realtime_clone);
       }},
      {"[windows_audio]\nspeak_render_id = \"r\"\nspeak_capture_id = \"c\"", [](const Settings& s) {
         EXPECT_EQ(s.windows_audio, (WindowsAudioRoutes{"r", "c", "", ""}));
       }},
      {"\xEF\xBB\xBFprovider = \"qwen\"", [](const Settings& s) { EXPECT_EQ(s.provider, "qwen"); }},
      {"later_key = {a = [1, 2]}\n[[future]]\nx = 1", [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
      {qwen_scope_doc("{region = {beijing = {}}, workspace_id = \"\"}"), [](const Settings& s) {
         ASSERT_EQ(s.qwen_clones.size(), 1u);
         EXPECT_EQ(s.qwen_clones[0].voice.scope.region, QwenRegion::beijing);
         EXPECT_FALSE(s.qwen_clones[0].voice.created_at);
       }},
      {qwen_scope_doc("[\"intl\", \"ws\"]"), [](const Settings& s) {
         EXPECT_EQ(s.qwen_clones[0].voice.scope, (QwenVoiceScope{QwenRegion::intl, "ws"}));
       }},
      {doubao_voice_doc(kSlot, "state = {Ready = {}}, model_type = 5, note = 1"), [](const Settings& s) {
         EXPECT_EQ(s.doubao_clones[0].voice.state, DoubaoVoiceState::Ready);
       }},
      {"doubao_clones = [[\"n\", [{Prepaid = [\"S_1\"]}, \"S_1\", \"Active\", 5, 3], true]]", [](const Settings& s) {
         ASSERT_EQ(s.doubao_clones.size(), 1u);
         EXPECT_EQ(s.doubao_clones[0].voice.slot, DoubaoVoiceSlot::prepaid("S_1"));
         EXPECT_EQ(s.doubao_clones[0].voice.created_at_ms, 3u);
       }},
      {receipt_doc("[\"a\", 1, \"n\", " + kTarget + ", \"Unknown\"]"), [](const Settings& s) {
         ASSERT_EQ(s.voice_creations.size(), 1u);
         EXPECT_FALSE(s.voice_creations[0].account_changed);
         EXPECT_EQ(s.voice_creations[0].outcome, CreationOutcome(OutcomeUnknown{}));
       }},
      {receipt_with(kTarget, "{Unknown = {}}", ", note = 1"), [](const Settings& s) {
         EXPECT_EQ(s.voice_creations[0].outcome, CreationOutcome(OutcomeUnknown{}));
       }},
      {receipt_with(kTarget, "{Doubao = {metadata = {speaker_id = \"S\", state = \"Ready\", note = 1}}}"),
       [](const Settings& s) {
         EXPECT_EQ(s.voice_creations[0].outcome,
                   CreationOutcome(OutcomeDoubao{{"S", DoubaoVoiceState::Ready, {}, {}, {}}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    c.check(read_ok(c.document));
  }
}

TEST(SettingsFile, MoreThan256ReceiptsReadCompletely) {
  Settings s;
  for (int i = 0; i < 300; ++i) {
    s.voice_creations.push_back({fmt::format("{}", i), 1, "n", DoubaoCreationTarget{DoubaoVoiceSlot::prepaid("S_1")},
                                 OutcomeRejected{}, false});
  }
  EXPECT_EQ(read_ok(serialize_settings(s).value()).voice_creations.size(), 300u);
}

TEST(VenueSettingsText, DefaultsAndDifferences) {
  EXPECT_EQ(serialize_venue_settings(VenueSettings{}),
            "input = \"default\"\noutput = \"default\"\nprovider = \"doubao\"\nsource_language = \"zh\"\n"
            "target_language = \"en\"\nqwen_voice = \"Tina\"\nqwen_realtime_clone = true\n"
            "selected_qwen_clone = \"\"\ndoubao_voice = \"\"\nselected_doubao_clone = \"\"\n");
  VenueSettings changed;
  changed.selected_doubao_clone = "x";
  EXPECT_NE(serialize_venue_settings(changed), serialize_venue_settings(VenueSettings{}));
  // Texts that cannot be written still tell records apart.
  VenueSettings bad_a, bad_b;
  bad_a.input = "\xff";
  bad_b.output = "\xff";
  EXPECT_NE(serialize_venue_settings(bad_a), serialize_venue_settings(bad_b));
  EXPECT_NE(serialize_venue_settings(bad_a), "");
}

TEST(DoubaoVoices, FindVoiceByIdTakesTheFirstExactMatch) {
  std::vector<SavedDoubaoVoice> voices = {
      {"a", {DoubaoVoiceSlot::prepaid("S_1"), "S_1", DoubaoVoiceState::Ready, 5, {}}, false},
      {"b", {DoubaoVoiceSlot::prepaid("S_2"), "S_2", DoubaoVoiceState::Ready, 5, {}}, false},
      {"c", {DoubaoVoiceSlot::prepaid("S_2"), "S_2", DoubaoVoiceState::Ready, 5, {}}, false},
  };
  EXPECT_EQ(find_voice_by_id(voices, "S_2"), &voices[1]);
  EXPECT_EQ(find_voice_by_id(voices, "s_2"), nullptr);
  EXPECT_EQ(find_voice_by_id(voices, ""), nullptr);
}

}  // namespace
}  // namespace zorvel::app
