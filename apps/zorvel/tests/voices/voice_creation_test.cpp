// Creating a cloned Qwen voice through the creation page's callbacks on a real window facade:
// the receipt is on disk before the request leaves, the request reaches a fake enrollment
// service over verified TLS, and its outcome lands in the receipt, the saved voices and the page.

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voices/voice_creation.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "settings/settings_toml.hpp"
#include "voice_test_support.hpp"
#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpsReply;
using testing::qt;
using testing::utf8;

constexpr const char* kKey = "sk-qwen-test";
constexpr const char* kCreatedVoice = "qwen-tts-vc-zorvelvoice01-7f3a";
const std::string kCreatedReply =
    R"({"output":{"voice":"qwen-tts-vc-zorvelvoice01-7f3a","target_model":"qwen3.8-livetranslate-flash-realtime",)"
    R"("gmt_create":"2026-12-17 10:00:00"},"request_id":"req-1","usage":{"count":1}})";

std::shared_ptr<const audio::ReferenceClip> spoken_clip() {
  std::vector<std::int16_t> samples(24000 * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * static_cast<double>(i) / 24000));
  }
  auto clip = audio::wav_pcm16_encode(24000, samples);
  EXPECT_TRUE(clip.has_value());
  return std::make_shared<const audio::ReferenceClip>(std::move(*clip));
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The reference recorder as the creation form sees it.
class StandInRecorder : public ReferenceClipSource {
 public:
  std::shared_ptr<const audio::ReferenceClip> clip = spoken_clip();
  bool for_doubao = false;
  std::optional<FinishedReferenceClip> finished;
  int takes = 0;

  std::shared_ptr<const audio::ReferenceClip> take_reference_clip(bool doubao) override {
    ++takes;
    return doubao == for_doubao ? clip : nullptr;
  }
  std::optional<FinishedReferenceClip> finished_clip(bool doubao) override {
    return doubao == for_doubao ? finished : std::nullopt;
  }
};

// Whether a thread named "zorvel-voice-create" runs in this process.
bool creation_thread_running() {
  const std::string name = base::kernel_thread_name("zorvel-voice-create");
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string comm = testing::read_text_file(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return true;
  }
  return false;
}

template <typename Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class VoiceCreationTest : public testing::VoiceWindowTest {
 public:
  static void SetUpTestSuite() {
    VoiceWindowTest::SetUpTestSuite();
    pki = std::make_unique<fakes::TestPki>(std::vector<std::string>{"localhost"}, std::vector<std::string>{"127.0.0.1"});
    pki->trust();
  }
  static void TearDownTestSuite() { pki.reset(); }

  void SetUp() override {
    VoiceWindowTest::SetUp();
    server = std::make_unique<fakes::FakeHttpsServer>(*pki);
    server->set_reply({.status = 200, .body = kCreatedReply});
    set_up_creation();
  }
  void TearDown() override {
    // No attempt outlives its test.
    EXPECT_TRUE(wait_for([] { return !creation_thread_running(); }));
    creation = {};
    server.reset();
    VoiceWindowTest::TearDown();
  }

  std::string endpoint() const { return server->url(std::string(providers::kQwenEnrollmentPath)); }

  void set_up_creation(VoiceCreationOptions options = {}) {
    if (!options.enrollment.endpoint_override) options.enrollment.endpoint_override = endpoint();
    creation = setup_voice_creation(*window, shares(), recorder, std::move(options));
  }

  // Shows the page as the interface does (the flag, then the callback).
  void open_page() {
    window->set_voice_create_open(true);
    window->invoke_open_voice_creation();
  }
  void fill_form(const std::string& name, const std::string& prefix, const std::string& text = "") {
    window->set_create_display_name(qt(name));
    window->set_create_voice_id(qt(prefix));
    window->set_create_reference_text(qt(text));
  }
  // Ticks the poll until the attempt's result is taken.
  void finish_attempt() {
    ASSERT_TRUE(wait_for([&] {
      creation.poll(*window);
      return !window->get_create_has_reference();
    })) << "no result";
  }
  std::size_t requests() const { return server->requests().size(); }

  std::vector<CreationReceipt> receipts() { return settings->lock()->voice_creations; }
  // The receipts as settings.toml holds them now (without the start-up reading's changes).
  std::vector<CreationReceipt> receipts_on_disk() const {
    auto read = read_settings_text(testing::read_text_file(folder / "settings.toml"));
    EXPECT_TRUE(read.has_value());
    return read ? read->voice_creations : std::vector<CreationReceipt>{};
  }
  void store(const Settings& record) {
    auto text = serialize_settings(record);
    ASSERT_TRUE(text.has_value());
    std::ofstream(folder / "settings.toml", std::ios::binary) << *text;
    open_store();
  }

  static inline std::unique_ptr<fakes::TestPki> pki;
  std::unique_ptr<fakes::FakeHttpsServer> server;
  std::shared_ptr<StandInRecorder> recorder = std::make_shared<StandInRecorder>();
  VoiceCreation creation;
};

const QwenCreationTarget kFirstTarget{{providers::QwenRegion::beijing, ""}, "ZorvelVoice01"};

TEST_F(VoiceCreationTest, OneAttemptFromReceiptToSavedVoice) {
  open_page();
  EXPECT_EQ(utf8(window->get_create_voice_id()), "ZorvelVoice01");
  EXPECT_EQ(utf8(window->get_create_display_name()), "");
  fill_form("  我的声音 ", "ZorvelVoice01", " 大家好，今天我们一起讨论项目的进展。 ");
  window->invoke_create_voice();
  EXPECT_TRUE(window->get_create_has_reference());
  EXPECT_EQ(window->get_create_state(), 0);

  // When the request reaches the service, the receipt is already in the file, Pending.
  ASSERT_TRUE(wait_for([&] { return requests() == 1; }));
  const auto on_disk = receipts_on_disk();
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].outcome, CreationOutcome{OutcomePending{}});
  EXPECT_EQ(on_disk[0].name, "我的声音");
  EXPECT_EQ(on_disk[0].target, CreationTarget{kFirstTarget});

  const auto request = server->requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/v1/services/audio/tts/customization");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body,
            R"({"input":{"action":"create","audio":{"data":"data:audio/wav;base64,)" + base64(recorder->clip->bytes) +
                R"("},"language":"zh","preferred_name":"ZorvelVoice01",)"
                R"("target_model":"qwen3.8-livetranslate-flash-realtime","text":"大家好，今天我们一起讨论项目的进展。"},)"
                R"("model":"qwen-voice-enrollment","parameters":{"voice_clone_mode":"normal"}})");

  finish_attempt();
  const providers::QwenClonedVoice voice{kCreatedVoice, "qwen3.8-livetranslate-flash-realtime", kFirstTarget.scope,
                                         "2026-12-17 10:00:00"};
  ASSERT_EQ(receipts().size(), 1u);
  EXPECT_EQ(receipts()[0].outcome, CreationOutcome{OutcomeQwenReady{voice}});
  EXPECT_FALSE(receipts()[0].account_changed);
  EXPECT_EQ(settings->lock()->qwen_clones, (std::vector<SavedQwenVoice>{{"我的声音", voice}}));
  EXPECT_EQ(receipts_on_disk(), receipts());
  EXPECT_EQ(window->get_create_progress(), 2);
  EXPECT_EQ(window->get_create_state(), 0);
  const auto rows = window->get_voice_library_rows();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(utf8(rows->at(0).name), "我的声音");
  EXPECT_EQ(utf8(rows->at(0).entry_id), kCreatedVoice);
  EXPECT_TRUE(rows->at(0).usable);
  EXPECT_TRUE(wait_for([] { return !creation_thread_running(); }));
  EXPECT_EQ(requests(), 1u);
}

TEST_F(VoiceCreationTest, EmptyReferenceTextSendsNoText) {
  open_page();
  fill_form("Voice", "NoText", "   ");
  window->invoke_create_voice();
  finish_attempt();
  ASSERT_EQ(requests(), 1u);
  const auto body = nlohmann::json::parse(server->requests().front().body);
  EXPECT_FALSE(body["input"].contains("text"));
  EXPECT_EQ(body["input"]["preferred_name"], "NoText");
}

// What the service does decides the receipt's outcome and the page's code; an unknown result
// blocks its target for good, another prefix may still be tried.
TEST_F(VoiceCreationTest, ServiceBehaviourDecidesOutcomeAndCode) {
  const std::string usable_output =
      R"("output":{"voice":"v-1","target_model":"qwen3.8-livetranslate-flash-realtime"})";
  std::uint16_t closed_port = 0;
  {
    fakes::FakeHttpsServer gone(*pki);
    closed_port = gone.port();
  }
  enum class Outcome { Unknown, Rejected };
  struct Case {
    const char* name;
    FakeHttpsReply reply;
    std::optional<std::string> endpoint;
    bool short_limits = false;
    bool worker_vanishes = false;
    Outcome outcome;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"503 not JSON", {.status = 503, .body = "<html>busy</html>"}, {}, false, false, Outcome::Unknown, 9,
       "voice enrollment rejected (HTTP 503, code=None, result_unknown=true)"},
      {"404", {.status = 404, .body = R"({"code":"NotFound"})"}, {}, false, false, Outcome::Rejected, 10,
       R"(voice enrollment rejected (HTTP 404, code=Some("NotFound"), result_unknown=false))"},
      {"200 without output", {.status = 200, .body = R"({"request_id":"r"})"}, {}, false, false, Outcome::Unknown, 9,
       "invalid voice enrollment response (result_unknown=true)"},
      {"200 with code \"0\"", {.status = 200, .body = "{\"code\":\"0\"," + usable_output + "}"}, {}, false, false,
       Outcome::Rejected, 10, R"(voice enrollment rejected (HTTP 200, code=Some("0"), result_unknown=false))"},
      {"refused connection", {}, "https://127.0.0.1:" + std::to_string(closed_port) + "/x", false, false,
       Outcome::Rejected, 10, "voice enrollment request failed (timeout=false, result_unknown=false)"},
      {"stall after the request", {.action = FakeHttpsReply::Action::Stall}, {}, true, false, Outcome::Unknown, 9,
       "voice enrollment request failed (timeout=true, result_unknown=true)"},
      {"worker gone without a result", {.status = 200, .body = kCreatedReply}, {}, false, true, Outcome::Unknown, 9, ""},
  };
  open_page();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    server->set_reply(c.reply);
    VoiceCreationOptions options;
    options.enrollment.endpoint_override = c.endpoint;
    if (c.short_limits) options.enrollment.limits.request = 5000ms;  // room for the TLS handshake on a busy machine
    if (c.worker_vanishes) options.run_job = [](const CreationJob&, const EnrollmentSettings&) { return std::nullopt; };
    set_up_creation(std::move(options));
    const std::string prefix = "Case" + std::to_string(i);
    fill_form("Voice " + std::to_string(i), prefix);
    const std::size_t sent = requests();
    window->invoke_create_voice();
    finish_attempt();
    EXPECT_EQ(requests(), sent + (c.endpoint || c.worker_vanishes ? 0 : 1));
    const auto stored = receipts().back();
    EXPECT_EQ(std::get<QwenCreationTarget>(stored.target).preferred_name, prefix);
    if (c.outcome == Outcome::Unknown) {
      EXPECT_EQ(stored.outcome, CreationOutcome{OutcomeUnknown{}});
    } else {
      EXPECT_EQ(stored.outcome, CreationOutcome{OutcomeRejected{}});
    }
    EXPECT_EQ(window->get_create_state(), c.code);
    EXPECT_EQ(utf8(window->get_create_status_text()), c.text);
    EXPECT_EQ(receipts_on_disk(), receipts());
    EXPECT_TRUE(settings->lock()->qwen_clones.empty());
  }

  // After an unknown result the same prefix is refused at once and nothing is sent.
  set_up_creation();
  server->set_reply({.status = 200, .body = kCreatedReply});
  const std::size_t sent = requests();
  const std::size_t stored = receipts().size();
  fill_form("Again", "Case0");
  window->set_create_state(0);
  window->invoke_create_voice();
  EXPECT_EQ(window->get_create_state(), 9);
  EXPECT_FALSE(window->get_create_has_reference());
  EXPECT_EQ(receipts().size(), stored);
  // A rejected one may be tried again; another prefix too.
  for (const char* prefix : {"Case1", "Fresh"}) {
    fill_form("Again", prefix);
    window->invoke_create_voice();
    finish_attempt();
    EXPECT_EQ(window->get_create_progress(), 2);
  }
  EXPECT_EQ(requests(), sent + 2);
}

TEST_F(VoiceCreationTest, ReceiptSaveFailureSendsNothing) {
  open_page();
  fill_form("Voice", "ZorvelVoice01");
  block_saves();
  window->invoke_create_voice();
  EXPECT_EQ(window->get_create_state(), 11);
  EXPECT_FALSE(window->get_create_has_reference());
  EXPECT_TRUE(receipts().empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.toml"));
  creation.poll(*window);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(VoiceCreationTest, ResultSaveFailureIsRetriedWithoutASecondRequest) {
  open_page();
  fill_form("Voice", "ZorvelVoice01");
  window->invoke_create_voice();
  ASSERT_TRUE(wait_for([&] { return requests() == 1; }));
  block_saves();
  finish_attempt();
  EXPECT_EQ(window->get_create_state(), 4);
  EXPECT_EQ(receipts()[0].outcome, CreationOutcome{OutcomePending{}});  // memory and file unchanged
  EXPECT_EQ(receipts_on_disk()[0].outcome, CreationOutcome{OutcomePending{}});
  EXPECT_TRUE(settings->lock()->qwen_clones.empty());

  // Reopening still shows that the result waits to be saved; pressing while the file is still
  // blocked keeps it waiting.
  window->set_voice_create_open(false);
  open_page();
  EXPECT_EQ(window->get_create_state(), 4);
  window->invoke_create_voice();
  EXPECT_EQ(window->get_create_state(), 4);

  unblock_saves();
  window->invoke_create_voice();
  EXPECT_EQ(window->get_create_state(), 0);
  EXPECT_EQ(window->get_create_progress(), 2);
  EXPECT_TRUE(std::holds_alternative<OutcomeQwenReady>(receipts_on_disk()[0].outcome));
  EXPECT_EQ(settings->lock()->qwen_clones.size(), 1u);
  EXPECT_FALSE(window->get_create_has_reference());
  creation.poll(*window);
  EXPECT_EQ(requests(), 1u);
}

TEST_F(VoiceCreationTest, KeyChangedDuringTheAttemptKeepsTheRecordOnly) {
  open_page();
  fill_form("Voice", "ZorvelVoice01");
  window->invoke_create_voice();
  ASSERT_TRUE(wait_for([&] { return requests() == 1; }));
  keys->with([&](providers::ProviderKeys& k) { k.dashscope_api_key = "sk-another-account"; });
  finish_attempt();
  EXPECT_EQ(window->get_create_state(), 12);
  EXPECT_EQ(window->get_create_progress(), 0);
  const auto stored = receipts_on_disk();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0].account_changed);
  EXPECT_TRUE(std::holds_alternative<OutcomeQwenReady>(stored[0].outcome));
  EXPECT_TRUE(settings->lock()->qwen_clones.empty());
  // Reopening shows the same from the receipt.
  window->set_voice_create_open(false);
  window->set_create_state(0);
  open_page();
  EXPECT_EQ(window->get_create_state(), 12);
}

TEST_F(VoiceCreationTest, ResultWhilePageClosedIsShownFromTheReceiptOnReopening) {
  open_page();
  fill_form("Closed", "ZorvelVoice01");
  window->invoke_create_voice();
  window->set_voice_create_open(false);
  finish_attempt();
  EXPECT_EQ(window->get_create_progress(), 0);
  EXPECT_EQ(settings->lock()->qwen_clones.size(), 1u);
  open_page();
  EXPECT_EQ(window->get_create_progress(), 2);
  EXPECT_EQ(window->get_create_state(), 0);
  EXPECT_EQ(utf8(window->get_create_display_name()), "Closed");  // the form kept what was typed
}

TEST_F(VoiceCreationTest, ResultForAnotherTargetThanTheFormShowsIsRecordedOnly) {
  server->set_reply({.status = 404, .body = "{}"});
  open_page();
  fill_form("Voice", "ZorvelVoice01");
  window->invoke_create_voice();
  window->set_create_voice_id("EditedMeanwhile");
  window->set_create_state(-7);
  finish_attempt();
  EXPECT_EQ(window->get_create_state(), -7);
  EXPECT_EQ(receipts_on_disk()[0].outcome, CreationOutcome{OutcomeRejected{}});
}

TEST_F(VoiceCreationTest, AttemptRunningAtExitIsUnknownAfterRestart) {
  Settings before;
  before.voice_creations.push_back(
      CreationReceipt{new_attempt_id(), 1, "旧的尝试", QwenCreationTarget{{providers::QwenRegion::beijing, ""}, "OldVoice"},
                      OutcomePending{}, false});
  store(before);
  set_up_creation();
  open_page();
  EXPECT_EQ(window->get_create_state(), 9);
  EXPECT_EQ(utf8(window->get_create_display_name()), "旧的尝试");
  EXPECT_EQ(utf8(window->get_create_voice_id()), "OldVoice");
  window->invoke_create_voice();
  EXPECT_EQ(window->get_create_state(), 9);
  EXPECT_FALSE(window->get_create_has_reference());
  EXPECT_EQ(receipts().size(), 1u);
  EXPECT_EQ(receipts()[0].outcome, CreationOutcome{OutcomeUnknown{}});
  EXPECT_EQ(requests(), 0u);
}

TEST_F(VoiceCreationTest, At256ReceiptsOnlySpentOnesMakeRoom) {
  auto blocking = [](int i) {
    return CreationReceipt{"blocking-" + std::to_string(i), 1, "Old",
                           QwenCreationTarget{{providers::QwenRegion::beijing, ""}, "Old" + std::to_string(i)},
                           OutcomeUnknown{}, false};
  };
  Settings full;
  for (int i = 0; i < 256; ++i) full.voice_creations.push_back(blocking(i));
  full.voice_creations[3].attempt_id = "rejected-old";
  full.voice_creations[3].outcome = OutcomeRejected{};
  full.voice_creations[100].attempt_id = "rejected-new";
  full.voice_creations[100].outcome = OutcomeRejected{};
  store(full);
  set_up_creation();
  open_page();
  fill_form("New", "NewVoice");
  window->invoke_create_voice();
  finish_attempt();
  EXPECT_EQ(window->get_create_progress(), 2);
  auto stored = receipts_on_disk();
  ASSERT_EQ(stored.size(), 256u);
  EXPECT_EQ(stored.back().name, "New");
  EXPECT_TRUE(std::ranges::none_of(stored, [](const auto& r) { return r.attempt_id == "rejected-old"; }));
  EXPECT_TRUE(std::ranges::any_of(stored, [](const auto& r) { return r.attempt_id == "rejected-new"; }));
  EXPECT_EQ(requests(), 1u);

  // 256 receipts that all still count: refused with code 2, nothing saved or sent.
  full.voice_creations[3] = blocking(3);
  full.voice_creations[100] = blocking(100);
  store(full);
  set_up_creation();
  open_page();
  fill_form("Newer", "NewerVoice");
  window->invoke_create_voice();
  EXPECT_EQ(window->get_create_state(), 2);
  EXPECT_EQ(receipts_on_disk().size(), 256u);
  EXPECT_EQ(requests(), 1u);
}

// The form's checks, in their order; a refusal writes only its code and sends nothing.
TEST_F(VoiceCreationTest, FormRefusals) {
  struct Case {
    const char* name;
    std::string display_name;
    std::string prefix;
    std::function<void(VoiceCreationTest&)> arrange;
    int code;  // -1: nothing written
  };
  const std::string long_text(2001, 'a');
  const std::string cjk_name = [] {
    std::string s;
    for (int i = 0; i < 81; ++i) s += "名";
    return s;
  }();
  const std::vector<Case> cases = {
      {"blank name before the prefix", "   ", "bad-prefix", {}, 13},
      {"81-character name", cjk_name, "ZorvelVoice01", {}, 13},
      {"name with a control character", "My\u0085voice", "ZorvelVoice01", {}, 13},
      {"hyphen in the prefix", "Voice", "my-voice", {}, 14},
      {"empty prefix", "Voice", "", {}, 14},
      {"blank prefix", "Voice", " \t", {}, 14},
      {"workspace settings not accepted", "Voice", "ZorvelVoice01", [](auto& t) { t.window->set_workspace_mode(1); }, 18},
      {"workspace id that is no workspace", "Voice", "ZorvelVoice01",
       [](auto& t) { t.keys->with([&](providers::ProviderKeys& k) { k.qwen_workspace_id = "Not A Workspace"; }); }, 18},
      {"no clip before a blank key", "Voice", "ZorvelVoice01",
       [](auto& t) {
         t.recorder->clip = nullptr;
         t.keys->with([&](providers::ProviderKeys& k) { k.dashscope_api_key = "  "; });
       },
       3},
      {"clip for the other voice set", "Voice", "ZorvelVoice01", [](auto& t) { t.recorder->for_doubao = true; }, 3},
      {"blank key", "Voice", "ZorvelVoice01", [](auto& t) { t.keys->with([&](providers::ProviderKeys& k) { k.dashscope_api_key = " \u3000"; }); }, 1},
      {"no key", "Voice", "ZorvelVoice01", [](auto& t) { t.keys->with([&](providers::ProviderKeys& k) { k.dashscope_api_key.reset(); }); }, 1},
      {"2001-character reference text", "Voice", "ZorvelVoice01",
       [&](auto& t) { t.window->set_create_reference_text(qt(long_text)); }, 16},
      {"translating", "Voice", "ZorvelVoice01", [](auto& t) { t.window->set_translating(true); }, -1},
      {"page closed", "Voice", "ZorvelVoice01", [](auto& t) { t.window->set_voice_create_open(false); }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = std::make_shared<StandInRecorder>();
    keys->with([&](providers::ProviderKeys& k) { k.dashscope_api_key = kKey; });
    keys->with([&](providers::ProviderKeys& k) { k.qwen_workspace_id.reset(); });
    window->set_workspace_mode(0);
    window->set_translating(false);
    window->set_voice_tools_doubao(false);
    set_up_creation();
    open_page();
    fill_form(c.display_name, c.prefix);
    if (c.arrange) c.arrange(*this);
    window->set_create_state(-7);
    window->set_create_status_text("before");
    window->invoke_create_voice();
    EXPECT_EQ(window->get_create_state(), c.code == -1 ? -7 : c.code);
    EXPECT_EQ(utf8(window->get_create_status_text()), c.code == -1 ? "before" : "");
    EXPECT_FALSE(window->get_create_has_reference());
    EXPECT_TRUE(receipts().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.toml"));
  }
  EXPECT_EQ(requests(), 0u);
}

// The Doubao set has a form of its own; a new Doubao form starts from the newest Doubao attempt.
TEST_F(VoiceCreationTest, TheDoubaoSetHasItsOwnForm) {
  open_page();
  fill_form("Qwen voice", "QwenPrefix");
  window->set_voice_create_open(false);

  window->set_voice_tools_doubao(true);
  open_page();
  EXPECT_TRUE(window->get_voice_create_open());
  EXPECT_EQ(utf8(window->get_create_display_name()), "");
  EXPECT_EQ(utf8(window->get_create_voice_id()), "ZorvelVoice01");
  EXPECT_TRUE(window->get_create_doubao_prepaid_slot()) << "a post-paid name by default";
  fill_form("Doubao voice", "S_slot1");
  window->set_create_doubao_prepaid_slot(false);
  window->set_voice_create_open(false);

  window->set_voice_tools_doubao(false);
  open_page();
  EXPECT_EQ(utf8(window->get_create_display_name()), "Qwen voice");
  window->set_voice_create_open(false);
  window->set_voice_tools_doubao(true);
  open_page();
  EXPECT_EQ(utf8(window->get_create_display_name()), "Doubao voice");
  EXPECT_EQ(utf8(window->get_create_voice_id()), "S_slot1");
  EXPECT_FALSE(window->get_create_doubao_prepaid_slot());

  // A fresh program: the form takes the newest Doubao attempt's name and slot.
  Settings stored;
  stored.voice_creations = {*make_creation_receipt(DoubaoCreationTarget{providers::DoubaoVoiceSlot::prepaid("S_old")},
                                                   "Older", 1),
                            *make_creation_receipt(DoubaoCreationTarget{providers::DoubaoVoiceSlot::postpaid("MeetingVoice")},
                                                   "会议声音", 2),
                            *make_creation_receipt(kFirstTarget, "Qwen one", 3)};
  store(stored);
  set_up_creation();
  window->set_voice_create_open(false);
  open_page();
  EXPECT_EQ(utf8(window->get_create_display_name()), "会议声音");
  EXPECT_EQ(utf8(window->get_create_voice_id()), "MeetingVoice");
  EXPECT_TRUE(window->get_create_doubao_prepaid_slot());
  EXPECT_EQ(window->get_create_state(), 9) << "that attempt's result is unknown (Pending read back)";
}

// The Doubao form opens in the slot kind chosen in the voice library's lookup, with the id
// typed there, as long as its voice-ID field holds nothing of the user's and no earlier attempt
// filled it.
TEST_F(VoiceCreationTest, ADoubaoFormStartsWithTheLibrarysSlotChoice) {
  struct Case {
    const char* name;
    bool library_postpaid;
    std::string library_id;
    std::string form_id;  // what the form held before ("" for a form never opened)
    bool with_receipt;
    std::string shown_id;
    bool shown_postpaid;
  };
  const Case cases[] = {
      {"prepaid slot looked up", false, " S_lookup1 ", "", false, "S_lookup1", false},
      {"post-paid name looked up", true, "LibraryName", "", false, "LibraryName", true},
      {"prepaid chosen, nothing typed: no post-paid default name", false, "", "", false, "", false},
      {"nothing chosen or typed: the defaults", true, "", "", false, "ZorvelVoice01", true},
      {"the form's own slot stays", false, "S_lookup1", "S_mine", false, "S_mine", true},
      {"an earlier attempt's slot stays", false, "S_lookup1", "", true, "MeetingVoice", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings stored;
    if (c.with_receipt) {
      stored.voice_creations = {*make_creation_receipt(
          DoubaoCreationTarget{providers::DoubaoVoiceSlot::postpaid("MeetingVoice")}, "会议声音", 1)};
    }
    store(stored);
    set_up_creation();
    window->set_voice_tools_doubao(true);
    if (!c.form_id.empty()) {
      window->set_voice_create_open(false);
      open_page();
      fill_form("Mine", c.form_id);
    }
    window->set_voice_create_open(false);
    window->set_create_flag_d(c.library_postpaid);
    window->set_create_draft_text(qt(c.library_id));
    open_page();
    EXPECT_EQ(utf8(window->get_create_voice_id()), c.shown_id);
    EXPECT_EQ(window->get_create_doubao_prepaid_slot(), c.shown_postpaid);
  }
  // The Qwen form takes nothing from the Doubao lookup.
  window->set_voice_create_open(false);
  window->set_voice_tools_doubao(false);
  open_page();
  EXPECT_EQ(utf8(window->get_create_voice_id()), "ZorvelVoice01");
}

TEST_F(VoiceCreationTest, DoubaoFormRefusals) {
  struct Case {
    const char* name;
    std::string prefix;
    std::string preview;
    std::function<void(VoiceCreationTest&)> arrange;
    int code;
  };
  const std::vector<Case> cases = {
      {"a post-paid name the service refuses", "zh_voice1", "", {}, 15},
      {"a prepaid id that is a fixed voice", "zh_female_vv_uranus_bigtts", "", [](auto& t) {
         t.window->set_create_doubao_prepaid_slot(false);
       }, 15},
      {"the clip is for the Qwen set", "ZorvelVoice01", "", [](auto& t) { t.recorder->for_doubao = false; }, 3},
      {"no Doubao key (a Qwen key does not count)", "ZorvelVoice01", "",
       [](auto& t) { t.keys->with([&](providers::ProviderKeys& k) { k.doubao_api_key.reset(); }); }, 1},
      {"a preview of three characters", "ZorvelVoice01", "试听句", {}, 17},
      {"a preview of 301 characters", "ZorvelVoice01", std::string(301, 'a'), {}, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = std::make_shared<StandInRecorder>();
    recorder->for_doubao = true;
    keys->with([&](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
    window->set_voice_tools_doubao(true);
    set_up_creation();
    window->set_voice_create_open(false);
    open_page();
    fill_form("Voice", c.prefix);
    window->set_create_doubao_prepaid_slot(true);
    window->set_create_preview_text(qt(c.preview));
    if (c.arrange) c.arrange(*this);
    window->invoke_create_voice();
    EXPECT_EQ(window->get_create_state(), c.code);
    EXPECT_FALSE(window->get_create_has_reference());
    EXPECT_TRUE(receipts().empty());
  }
}

// A Doubao attempt: the receipt goes first, the job carries the Doubao key, the clip and the
// form; the slot's state after the upload is the receipt's outcome and the page's training
// status; a voice that is ready joins the saved Doubao voices under the attempt's name.
TEST_F(VoiceCreationTest, ADoubaoAttemptRecordsItsSlotsState) {
  const auto slot = providers::DoubaoVoiceSlot::postpaid("ZorvelVoice01");
  struct Case {
    const char* name;
    DoubaoVoiceState state;
    int progress;
    std::size_t saved;
  };
  for (const Case c : {Case{"training", DoubaoVoiceState::Training, 3, 0}, Case{"ready at once", DoubaoVoiceState::Ready, 2, 1}}) {
    SCOPED_TRACE(c.name);
    store(Settings{});
    std::mutex mutex;
    std::optional<CreationJob> seen;
    VoiceCreationOptions options;
    options.run_job = [&, state = c.state](const CreationJob& job, const EnrollmentSettings&) -> std::optional<CreationResult> {
      std::lock_guard lock(mutex);
      seen = job;
      DoubaoCreationMetadata metadata{"S_fake1", state, std::nullopt, 9u, 1'700'000'000'000u};
      if (state == DoubaoVoiceState::Ready) metadata.model_type = 5u;
      return DoubaoSlotReport{std::get<DoubaoCreationTarget>(job.target).slot, metadata};
    };
    recorder->for_doubao = true;
    keys->with([&](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
    window->set_voice_tools_doubao(true);
    set_up_creation(std::move(options));
    window->set_voice_create_open(false);
    open_page();
    fill_form("会议声音", " ZorvelVoice01 ");
    window->set_create_flag_c(true);
    window->invoke_create_voice();
    finish_attempt();
    {
      std::lock_guard lock(mutex);
      ASSERT_TRUE(seen.has_value());
      EXPECT_EQ(seen->api_key, "doubao-key");
      EXPECT_EQ(seen->target, CreationTarget{DoubaoCreationTarget{slot}});
      EXPECT_EQ(seen->reference, recorder->clip);
      EXPECT_EQ(seen->preview_text, kDefaultPreviewTextZh);
      EXPECT_TRUE(seen->retrain_confirmed);
    }
    EXPECT_EQ(window->get_create_progress(), c.progress);
    EXPECT_EQ(window->get_create_state(), 0);
    ASSERT_EQ(receipts().size(), 1u);
    const auto* outcome = std::get_if<OutcomeDoubao>(&receipts()[0].outcome);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->metadata.state, c.state);
    const auto saved = settings->lock()->doubao_clones;
    ASSERT_EQ(saved.size(), c.saved);
    if (c.saved == 1) {
      EXPECT_EQ(saved[0].name, "会议声音");
      EXPECT_EQ(saved[0].voice.speaker_id, "S_fake1");
      EXPECT_FALSE(saved[0].usage_approved);
    }
    EXPECT_EQ(receipts_on_disk(), receipts());
  }
}

TEST_F(VoiceCreationTest, LanguageSwitchReplacesOnlyADefaultPreview) {
  open_page();
  EXPECT_EQ(utf8(window->get_create_preview_text()), kDefaultPreviewTextZh);
  window->set_create_reference_english(true);
  window->invoke_creation_language_changed();
  EXPECT_EQ(utf8(window->get_create_preview_text()), kDefaultPreviewTextEn);
  window->set_create_reference_english(false);
  window->invoke_creation_language_changed();
  EXPECT_EQ(utf8(window->get_create_preview_text()), kDefaultPreviewTextZh);
  window->set_create_preview_text("我自己写的试听句子");
  window->set_create_reference_english(true);
  window->invoke_creation_language_changed();
  EXPECT_EQ(utf8(window->get_create_preview_text()), "我自己写的试听句子");
}

// The reading script becomes the reference text once per recorded clip; a chosen file does not
// say what it holds, so its text stays as it is.
TEST_F(VoiceCreationTest, RecordedClipBringsItsScriptOnce) {
  const std::string script = "Hello everyone. Today we are discussing the progress of our project.";
  recorder->finished = FinishedReferenceClip{1, true, script, true};
  open_page();
  EXPECT_EQ(utf8(window->get_create_reference_text()), script);
  EXPECT_TRUE(window->get_create_reference_english());
  EXPECT_EQ(utf8(window->get_create_preview_text()), kDefaultPreviewTextEn);

  window->set_create_reference_text("edited");
  window->set_voice_create_open(false);
  open_page();
  EXPECT_EQ(utf8(window->get_create_reference_text()), "edited");  // the same clip is not taken again

  recorder->finished = FinishedReferenceClip{2, false, "大家好，今天我们一起讨论项目的进展。", false};
  window->set_voice_create_open(false);
  open_page();
  EXPECT_EQ(utf8(window->get_create_reference_text()), "edited");
  EXPECT_TRUE(window->get_create_reference_english());

  recorder->finished = FinishedReferenceClip{3, true, "大家好，今天我们一起讨论项目的进展。", false};
  window->set_voice_create_open(false);
  open_page();
  EXPECT_EQ(utf8(window->get_create_reference_text()), "大家好，今天我们一起讨论项目的进展。");
  EXPECT_FALSE(window->get_create_reference_english());
  EXPECT_EQ(utf8(window->get_create_preview_text()), kDefaultPreviewTextZh);
}


// The program's exit may wait for an attempt in flight (within its own limit), and for nothing
// else; the attempt's thread itself never holds the window or the exit.
TEST_F(VoiceCreationTest, ExitWaitsOnlyWhileAnAttemptRuns) {
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  VoiceCreationOptions options;
  options.run_job = [opened](const CreationJob&, const EnrollmentSettings&) -> std::optional<CreationResult> {
    opened.wait();
    return CreationErrorReport{"", 10, false};
  };
  set_up_creation(std::move(options));
  { auto idle = creation.wait_at_exit(); }  // no attempt: released at once

  open_page();
  fill_form("Voice", "Gated");
  window->invoke_create_voice();
  ASSERT_TRUE(window->get_create_has_reference());
  auto guard = creation.wait_at_exit();
  std::atomic<bool> released{false};
  std::thread exiting([&] {
    guard.reset();
    released = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(released.load());
  gate.set_value();
  exiting.join();
  EXPECT_TRUE(released.load());
  finish_attempt();
  EXPECT_EQ(window->get_create_state(), 10);
  EXPECT_EQ(receipts()[0].outcome, CreationOutcome{OutcomeRejected{}});
}

}  // namespace
}  // namespace zorvel::app
