// Two-way start, stop and sign-out on the real window facade with a fake account, the shared
// cells, a command receiver and an archive in a temporary folder.

#include "session/session_control.hpp"

#include "session_fixture.hpp"

#include "zorvel/ui/session_status.hpp"

#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

using engine::Direction;
using engine::ProviderKind;
using testing::FakeAccount;
using testing::Sent;
using testing::start_of;
using testing::stop_of;

constexpr std::uint64_t kNoStreams = 0;

struct StartCase {
  const char* name;
  // Situation.
  bool venue_active = false;
  bool signed_in = true;
  bool personal_key = true;
  bool key_set = true;
  std::uint32_t provider = 0;
  RouteReadiness ready{true, true};
  std::string price_currency = "CNY";
  std::int64_t price = 1'000'000;
  std::int64_t reserve_ms = 60'000;
  std::uint64_t covered_streams = 2;
  // Expected.
  std::string notice{};
  std::vector<Sent> commands{};
  bool login_dialog = false;
  bool key_dialog = false;
  bool account_settings = false;
  std::string archive_label{};  // empty: no archive session
  // The direction left out for its missing device, armed to start when the device is back.
  std::optional<Direction> waiting{};
  // What handing a failed capture of the source to its worker again answers (false: none failed).
  std::expected<bool, std::string> capture_retry = false;
};

std::vector<StartCase> start_cases() {
  std::vector<StartCase> cases;
  auto both = [](ProviderKind k) { return std::vector<Sent>{start_of(Direction::Speak, k), start_of(Direction::Listen, k)}; };
  {
    StartCase c{"venue_active"};
    c.venue_active = true;
    c.notice = "请先停止会场口译";
    cases.push_back(c);
  }
  {
    StartCase c{"sign_in_required_personal"};
    c.signed_in = false;
    c.notice = "需要登录";
    c.login_dialog = true;
    cases.push_back(c);
  }
  {
    StartCase c{"sign_in_required_managed"};
    c.signed_in = false;
    c.personal_key = false;
    c.notice = "需要登录";
    c.login_dialog = true;
    cases.push_back(c);
  }
  for (auto [name, currency, price, reserve] :
       {std::tuple{"price_other_currency", "USD", std::int64_t{1'000'000}, std::int64_t{60'000}},
        std::tuple{"price_zero", "CNY", std::int64_t{0}, std::int64_t{60'000}},
        std::tuple{"reserve_999", "CNY", std::int64_t{1'000'000}, std::int64_t{999}},
        std::tuple{"reserve_600001", "CNY", std::int64_t{1'000'000}, std::int64_t{600'001}}}) {
    StartCase c{name};
    c.personal_key = false;
    c.price_currency = currency;
    c.price = price;
    c.reserve_ms = reserve;
    c.notice = "Zorvel 服务价格暂不可用";
    cases.push_back(c);
  }
  {
    StartCase c{"reserve_edges_accepted"};
    c.personal_key = false;
    c.reserve_ms = 600'000;
    c.commands = both(ProviderKind::DoubaoAst);
    c.archive_label = "Zorvel 服务";
    cases.push_back(c);
  }
  {
    StartCase c{"balance_too_low_for_two_streams"};
    c.personal_key = false;
    c.covered_streams = 1;
    c.notice = "余额不足";
    c.account_settings = true;
    cases.push_back(c);
  }
  {
    StartCase c{"balance_counts_only_usable_streams"};
    c.personal_key = false;
    c.covered_streams = 1;
    c.ready = {false, true};
    c.commands = {start_of(Direction::Listen)};
    c.archive_label = "Zorvel 服务";
    cases.push_back(c);
  }
  {
    StartCase c{"balance_checked_for_one_stream_when_nothing_usable"};
    c.personal_key = false;
    c.covered_streams = kNoStreams;
    c.ready = {false, false};
    c.notice = "余额不足";
    c.account_settings = true;
    cases.push_back(c);
  }
  {
    StartCase c{"personal_key_missing"};
    c.key_set = false;
    c.provider = 3;
    c.notice = "请配置个人密钥";
    c.key_dialog = true;
    cases.push_back(c);
  }
  {
    StartCase c{"personal_both_directions_qwen"};
    c.provider = 3;
    c.commands = both(ProviderKind::QwenLiveTranslate);
    c.archive_label = "千问 Live";
    cases.push_back(c);
  }
  {
    StartCase c{"personal_speak_only_gemini"};
    c.provider = 1;
    c.ready = {true, false};
    c.commands = {start_of(Direction::Speak, ProviderKind::GeminiLiveTranslate)};
    c.archive_label = "Gemini Live";
    cases.push_back(c);
  }
  // A direction whose device is missing waits for it, and the notice says which and why; one
  // switched off ("关闭") is left out silently (the cases above).
  for (auto [name, ready, notice, waiting, sent] :
       {std::tuple{"speak_waits_for_the_virtual_microphone", RouteReadiness{false, true, RouteGap::VirtualMicrophone},
                   "我说未开始：虚拟麦克风不可用，恢复后自动开始", Direction::Speak, Direction::Listen},
        std::tuple{"speak_waits_for_the_microphone", RouteReadiness{false, true, RouteGap::Microphone},
                   "我说未开始：麦克风不可用，恢复后自动开始", Direction::Speak, Direction::Listen},
        std::tuple{"listen_waits_for_its_source", RouteReadiness{true, false, RouteGap::None, RouteGap::Source},
                   "我听未开始：对方音频来源不可用，恢复后自动开始", Direction::Listen, Direction::Speak},
        std::tuple{"listen_waits_for_the_output", RouteReadiness{true, false, RouteGap::None, RouteGap::Output},
                   "我听未开始：译声输出不可用，恢复后自动开始", Direction::Listen, Direction::Speak}}) {
    StartCase c{name};
    c.ready = ready;
    c.notice = notice;
    c.waiting = waiting;
    c.commands = {start_of(sent)};
    c.archive_label = "豆包同声传译";
    cases.push_back(c);
  }
  // A source whose capture failed is handed to its worker again by the start, and Listen waits for
  // it as for a source on its way; when the worker refuses, Listen waits for nothing and the notice
  // says why.
  {
    StartCase c{"listen_waits_for_its_failed_capture_tried_again"};
    c.ready = {true, false, RouteGap::None, RouteGap::Source};
    c.capture_retry = true;
    c.notice = "我听未开始：对方音频来源不可用，恢复后自动开始";
    c.waiting = Direction::Listen;
    c.commands = {start_of(Direction::Speak)};
    c.archive_label = "豆包同声传译";
    cases.push_back(c);
  }
  {
    StartCase c{"listen_left_out_when_its_failed_capture_cannot_be_tried_again"};
    c.ready = {true, false, RouteGap::None, RouteGap::Source};
    c.capture_retry = std::unexpected(std::string("对方来源工作线程不可用"));
    c.notice = "对方来源工作线程不可用";
    c.commands = {start_of(Direction::Speak)};
    c.archive_label = "豆包同声传译";
    cases.push_back(c);
  }
  {
    StartCase c{"provider_index_7_is_doubao"};
    c.provider = 7;
    c.commands = both(ProviderKind::DoubaoAst);
    c.archive_label = "豆包同声传译";
    cases.push_back(c);
  }
  return cases;
}

class StartDecision : public testing::SessionFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartDecision, RefusesOrStartsOnTheRealWindow) {
  const StartCase& c = GetParam();
  if (c.signed_in) {
    AccountProfileView profile = FakeAccount::managed_profile(c.covered_streams);
    profile.price_currency = c.price_currency;
    profile.micro_per_minute_per_stream = c.price;
    profile.reserve_window_ms = c.reserve_ms;
    account->signed_in = profile;
  }
  personal_key_mode->set(c.personal_key);
  selected_provider->set(c.provider);
  if (c.key_set) {
    providers::ProviderKeys keys;
    // Index 7 looks up the Doubao key; a key of another provider must not count.
    keys.doubao_api_key = c.provider == 0 || c.provider >= 4 ? std::optional<std::string>("k") : std::nullopt;
    keys.gemini_api_key = c.provider == 1 ? std::optional<std::string>("k") : std::nullopt;
    keys.qwen_workspace_id = "ws";
    keys.dashscope_api_key = c.provider == 3 ? std::optional<std::string>("k") : std::nullopt;
    provider_keys->set(keys);
  } else {
    providers::ProviderKeys keys;
    keys.doubao_api_key = "other provider's key";
    provider_keys->set(keys);
  }
  readiness = c.ready;
  capture_retry = c.capture_retry;
  install_session_control_callbacks(*window, control_inputs());
  int syncs = 0;
  window->on_sync_account_billing([&] { ++syncs; });
  window->set_venue_active(c.venue_active);
  window->set_workspace_id("ws-prefill");
  window->set_notice_text("old notice");
  window->set_translating(true);

  window->invoke_start_translation();

  EXPECT_EQ(sent(), c.commands);
  EXPECT_EQ(window->get_notice_text().toStdString(), c.notice);
  for (const auto& [direction, restart] :
       {std::pair{Direction::Speak, speak_restart}, std::pair{Direction::Listen, listen_restart}}) {
    EXPECT_EQ(restart->armed, c.waiting == direction);
    // Armed at the generation it has now: the route supervision sends its Start when the device is back.
    if (restart->armed) {
      EXPECT_EQ(restart->generation, channel.commands.generation(direction)->current());
    }
  }
  const bool started = !c.commands.empty();
  EXPECT_EQ(window->get_translating(), started);
  // A session that starts plays on fresh outputs where the sound server stopped feeding the old,
  // and tries a failed capture again; a refused start does neither.
  EXPECT_EQ(fresh_outputs_asked, started ? 1 : 0);
  EXPECT_EQ(capture_retries, started ? 1 : 0);
  if (!started && !c.venue_active) {
    EXPECT_EQ(window->get_status_text(), "准备就绪");
    EXPECT_EQ(window->get_session_status_code(), static_cast<int>(ui::SessionStatusCode::Other));
  }
  EXPECT_EQ(window->get_login_dialog_open(), c.login_dialog);
  EXPECT_EQ(account->login_fetches, c.login_dialog ? 1 : 0);
  EXPECT_EQ(window->get_api_key_dialog_open(), c.key_dialog);
  if (c.key_dialog) {
    EXPECT_EQ(window->get_api_key_dialog_workspace(), "ws-prefill");
  }
  EXPECT_EQ(window->get_settings_open(), c.account_settings);
  if (c.account_settings) {
    EXPECT_EQ(window->get_settings_tab(), 3);
    EXPECT_EQ(window->get_account_message(), "余额不足，请前往网页充值");
    EXPECT_GE(syncs, 1);
  }
  const std::optional<std::string> active = archive->active_id();
  ASSERT_EQ(active.has_value(), !c.archive_label.empty());
  if (active) {
    const auto view = archive->view();
    const ArchivedSession* session = view.find(*active);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->session.provider, c.archive_label);
    EXPECT_EQ(session->session.direction, "中文 ⇄ English");
    EXPECT_EQ(session->session.mode, "meeting");
    EXPECT_EQ(session->session.source_code, "zh");
    EXPECT_EQ(session->session.target_code, "en");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartDecision, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class TwoWayControl : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    account->signed_in = FakeAccount::managed_profile();
    providers::ProviderKeys keys;
    keys.doubao_api_key = "k";
    provider_keys->set(keys);
    install_session_control_callbacks(*window, control_inputs());
  }

  void start() {
    window->set_translating(true);
    window->invoke_start_translation();
  }

  // A caption in the active session, so that finishing it keeps it.
  std::string active_with_caption() {
    const std::string id = archive->active_id().value();
    const std::vector<CaptionListRow> rows{{"你好", "hello", true}};
    EXPECT_TRUE(archive->sync_captions(id, rows));
    return id;
  }
};

TEST_F(TwoWayControl, LanguageCheckFailureRefusesWithoutCommands) {
  languages_ok = false;
  start();
  EXPECT_FALSE(window->get_translating());
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(archive->active_id());
}

TEST_F(TwoWayControl, StopEndsBothDirectionsAndTheArchiveSession) {
  start();
  const std::string id = active_with_caption();
  (void)sent();
  speak_restart->generation = 4;
  session_clock->live_since = std::chrono::steady_clock::now();
  window->set_session_live(true);
  window->set_elapsed_text("01:02");

  window->set_translating(false);
  window->invoke_stop_translation();

  EXPECT_EQ(sent(), (std::vector<Sent>{stop_of(Direction::Speak), stop_of(Direction::Listen)}));
  EXPECT_EQ(speak_restart->generation, 0u);
  EXPECT_FALSE(session_clock->live_since);
  EXPECT_FALSE(window->get_session_live());
  EXPECT_EQ(window->get_elapsed_text(), "00:00");
  EXPECT_EQ(window->get_status_text(), "已停止");
  EXPECT_EQ(window->get_session_status_code(), static_cast<int>(ui::SessionStatusCode::Stopped));
  EXPECT_FALSE(archive->active_id());
  const auto view = archive->view();
  ASSERT_NE(view.find(id), nullptr);
  EXPECT_TRUE(view.find(id)->session.ended_at);
  ASSERT_EQ(window->get_history_rows()->size(), 1u);
}

// A stop ends the wait of a direction that started without its device, and the notice that
// promised its start goes with it; another notice stays.
TEST_F(TwoWayControl, StopTakesBackTheNoticeOfAWaitingDirection) {
  for (const std::string other : {"", "翻译服务长时间没有响应，连接已断开"}) {
    readiness = RouteReadiness{false, true, RouteGap::VirtualMicrophone};
    start();
    ASSERT_TRUE(speak_restart->armed);
    ASSERT_EQ(window->get_notice_text().toStdString(), "我说未开始：虚拟麦克风不可用，恢复后自动开始");
    if (!other.empty()) window->set_notice_text(QString::fromStdString(other));

    window->set_translating(false);
    window->invoke_stop_translation();
    EXPECT_FALSE(speak_restart->armed);
    EXPECT_EQ(window->get_notice_text().toStdString(), other);
  }
}

TEST_F(TwoWayControl, StopLeavesAVenueSessionOpen) {
  const std::string venue = archive->begin_venue("千问", "zh", "en");
  window->invoke_stop_translation();
  EXPECT_EQ(archive->active_id(), venue);
  EXPECT_EQ(archive->active_mode(), "venue");
}

TEST_F(TwoWayControl, StartDuringASessionEndsItFirst) {
  start();
  const std::string first = active_with_caption();
  window->set_session_live(true);
  (void)sent();

  start();

  EXPECT_EQ(sent(), (std::vector<Sent>{stop_of(Direction::Speak), stop_of(Direction::Listen),
                                       start_of(Direction::Speak), start_of(Direction::Listen)}));
  const std::optional<std::string> second = archive->active_id();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, first);
  const auto view = archive->view();
  ASSERT_NE(view.find(first), nullptr);
  ASSERT_TRUE(view.find(first)->session.ended_at);
  EXPECT_LE(*view.find(first)->session.ended_at, view.find(*second)->session.started_at);
}

TEST_F(TwoWayControl, RefusedStartDuringASessionLeavesNothingRunning) {
  start();
  (void)active_with_caption();
  (void)sent();
  provider_keys->set(providers::ProviderKeys{});  // the key is gone: the start is refused

  start();

  EXPECT_EQ(sent(), (std::vector<Sent>{stop_of(Direction::Speak), stop_of(Direction::Listen)}));
  EXPECT_FALSE(archive->active_id());
  EXPECT_FALSE(state->running);
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(window->get_notice_text(), "请配置个人密钥");
}

TEST_F(TwoWayControl, NoUsableDirectionReturnsToIdleWithTheRouteNotice) {
  readiness = {false, false};
  start();
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(archive->active_id());
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(window->get_status_text(), "准备就绪");
  EXPECT_EQ(window->get_notice_text(), "请选择至少一路可用音频来源，并检查输出设备");
}

TEST_F(TwoWayControl, SignOutDuringALiveSessionStopsEverything) {
  start();
  const std::string id = active_with_caption();
  window->set_session_live(true);
  window->set_venue_active(true);
  int venue_stops = 0;
  window->on_venue_stop([&] { ++venue_stops; });
  window->set_google_bind_pending(true);
  window->set_sms_busy(true);
  window->set_login_dialog_mode(2);
  window->set_login_dialog_open(true);
  window->set_browser_link("https://pay.example/x");
  (void)sent();

  window->invoke_sign_out();

  EXPECT_EQ(account->forgets, 1);
  EXPECT_EQ(account->sign_outs, 1);
  EXPECT_EQ(sent(), (std::vector<Sent>{stop_of(Direction::Speak), stop_of(Direction::Listen)}));
  EXPECT_FALSE(window->get_translating());
  EXPECT_FALSE(window->get_session_live());
  EXPECT_EQ(window->get_status_text(), "已停止");
  EXPECT_EQ(window->get_session_status_code(), static_cast<int>(ui::SessionStatusCode::Stopped));
  EXPECT_FALSE(window->get_google_bind_pending());
  EXPECT_FALSE(window->get_sms_busy());
  EXPECT_EQ(window->get_login_dialog_mode(), 0);
  EXPECT_FALSE(window->get_login_dialog_open());
  EXPECT_TRUE(window->get_browser_link().isEmpty());
  EXPECT_EQ(venue_stops, 1);
  EXPECT_FALSE(archive->active_id());
  EXPECT_TRUE(archive->view().find(id)->session.ended_at);
}

TEST_F(TwoWayControl, SignOutWhileIdleKeepsTheStatusLine) {
  ui::set_session_status(*window, ui::SessionStatusCode::Other, "准备就绪");
  window->invoke_sign_out();
  EXPECT_EQ(window->get_status_text(), "准备就绪");
  EXPECT_EQ(account->sign_outs, 1);
}

TEST_F(TwoWayControl, WithoutAClientSignInIsRequiredAndNoJobStarts) {
  SessionControlInputs inputs = control_inputs();
  inputs.account = nullptr;
  install_session_control_callbacks(*window, inputs);
  start();
  EXPECT_EQ(window->get_notice_text(), "需要登录");
  EXPECT_TRUE(window->get_login_dialog_open());
  window->invoke_sign_out();
  EXPECT_EQ(account->sign_outs, 0);
  EXPECT_EQ(account->login_fetches, 0);
}

TEST_F(TwoWayControl, GoneWindowSendsStopButTouchesNothing) {
  SessionControlInputs inputs = control_inputs();
  window.reset();
  on_stop_translation(inputs);
  EXPECT_EQ(sent(), (std::vector<Sent>{stop_of(Direction::Speak), stop_of(Direction::Listen)}));
  on_start_translation(inputs);
  EXPECT_TRUE(sent().empty());
}

TEST(TwoWayLabels, TitleUsesNativeNames) {
  EXPECT_EQ(two_way_title(languages::LanguagePair::en_zh()), "English ⇄ 中文");
  EXPECT_EQ(two_way_provider_label(false, 2), "Zorvel 服务");
  EXPECT_EQ(two_way_provider_label(true, 2), "OpenAI Realtime");
  EXPECT_EQ(two_way_provider_label(true, 9), "豆包同声传译");
}

}  // namespace
}  // namespace zorvel::app
