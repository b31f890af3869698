// The account callbacks and their results on the real window, against the fake hosted service:
// input checks, busy-flag refusals, code notices, stale results after a sign-out, the top-up
// link, the sync and a slow browser that must not hold up the interface.

#include "account/account_callbacks.hpp"
#include "account/billing_callbacks.hpp"
#include "account/session_account.hpp"

#include "../settings/window_fixture.hpp"
#include "account_test_support.hpp"
#include "browser_support.hpp"

#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using Action = fakes::HostedReply::Action;

using testing::text;

template <typename Pred>
bool pump_until(std::chrono::milliseconds limit, Pred pred) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void pump(std::chrono::milliseconds period) {
  (void)pump_until(period, [] { return false; });
}

class AccountCallbacks : public testing::HostedServiceTest {
 protected:
  static void SetUpTestSuite() { testing::ensure_gui_application(); }

  void install(AccountClient c, BrowserOpener opener = open_in_browser) {
    account_client = std::make_shared<AccountClient>(std::move(c));
    inputs = AccountCallbackInputs{window->as_weak(), account_client, screen, BrowserFlowOptions{std::move(opener)}, &wall};
    install_account_callbacks(*window, inputs);
    account = make_session_account(inputs);
    window->on_sign_out([this] {
      account->forget_pending_account_work();
      window->set_sms_busy(false);
      account->start_sign_out(window->as_weak());
    });
    window->set_sms_login_available(true);
  }
  void signed_in_with_profile() {
    install(signed_in_client());
    ASSERT_TRUE(testing::run(account_client->fetch_profile()));
    refresh_account_panel(*window, inputs);
  }
  std::vector<fakes::RecordedHttpRequest> requests_to(std::string_view path) const {
    std::vector<fakes::RecordedHttpRequest> out;
    for (auto& r : service.requests()) {
      if (r.target == path) out.push_back(r);
    }
    return out;
  }

  ui::UiEventLoop loop;  // posted job results reach the window through it
  std::shared_ptr<ui::MainWindow> window = ui::MainWindow::make();
  std::shared_ptr<AccountScreenState> screen = std::make_shared<AccountScreenState>();
  std::shared_ptr<AccountClient> account_client;
  std::shared_ptr<SessionAccount> account;
  AccountCallbackInputs inputs;
  base::ManualWallClock wall{1'700'000'000'000};
};

TEST_F(AccountCallbacks, PhoneNumbersAreComposedCheckedAndSent) {
  install(client());
  struct Case {
    std::string typed;
    std::string code;
    std::optional<std::string> sent;  // none: refused
  };
  const std::vector<Case> cases = {
      {" 138 0000-0000 ", "86", "+8613800000000"},
      {"+1 415-555-0100", "+86", "+14155550100"},
      {"1234567", "+1", "+11234567"},                  // 8 digits after "+"
      {"123456", "+1", std::nullopt},                  // 7
      {"12345678901234", "+1", "+112345678901234"},    // 15
      {"123456789012345", "+1", std::nullopt},         // 16
      {"0138 0000 0000", "+", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    window->set_phone_number(QString::fromStdString(c.typed));
    window->set_phone_country_code(QString::fromStdString(c.code));
    const std::size_t before = requests_to("/v1/auth/sms/send").size();
    window->invoke_sms_send_code();
    if (!c.sent) {
      EXPECT_EQ(text(window->get_login_dialog_message()), "请输入有效的手机号") << c.typed;
      EXPECT_FALSE(window->get_sms_busy()) << c.typed;
      continue;
    }
    EXPECT_TRUE(window->get_sms_busy()) << c.typed;
    EXPECT_EQ(text(window->get_login_dialog_message()), "正在发送验证码…");
    ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); })) << c.typed;
    const auto sent = requests_to("/v1/auth/sms/send");
    ASSERT_EQ(sent.size(), before + 1) << c.typed;
    EXPECT_EQ(sent.back().body, R"({"phone":")" + *c.sent + "\"}") << c.typed;
  }
}

TEST_F(AccountCallbacks, CodesAreCheckedAfterTheChallenge) {
  install(client());
  window->set_sms_code("123456");
  window->invoke_sms_verify_code();
  EXPECT_EQ(text(window->get_login_dialog_message()), "请先获取验证码");

  window->set_phone_number("13800000000");
  window->invoke_sms_send_code();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); }));
  for (const char* refused : {"12345", "1234567", "12a456", "１２３４５６"}) {
    window->set_sms_code(QString::fromUtf8(refused));
    window->invoke_sms_verify_code();
    EXPECT_EQ(text(window->get_login_dialog_message()), "请输入 6 位数字验证码") << refused;
    EXPECT_FALSE(window->get_sms_busy());
  }
  // A wrong code keeps the challenge, so the right one may follow.
  window->set_sms_code(" 000000 ");
  window->invoke_sms_verify_code();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); }));
  EXPECT_EQ(text(window->get_login_dialog_message()), "INVALID_CODE: The code is not valid.");
  window->set_login_dialog_open(true);
  window->set_sms_code(" 123456 ");
  window->invoke_sms_verify_code();
  EXPECT_EQ(text(window->get_login_dialog_message()), "正在验证…");
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); }));
  EXPECT_EQ(text(window->get_account_message()), "登录成功");
  EXPECT_FALSE(window->get_login_dialog_open());
  EXPECT_TRUE(window->get_signed_in());
  EXPECT_EQ(text(window->get_account_name()), "测试用户");
  EXPECT_EQ(requests_to("/v1/auth/sms/verify").back().body, R"({"challenge_id":"challenge-1","code":"123456"})");
}

TEST_F(AccountCallbacks, CodeNotices) {
  install(client());
  struct Case {
    std::string reply;
    std::string message;
    int resend;
  };
  const std::vector<Case> cases = {
      {R"({"challenge_id":"c","phone_masked":"P","expires_in_seconds":59,"resend_after_seconds":7200})",
       "验证码已发送至 P，1 分钟内有效", 3600},
      {R"({"challenge_id":"c","phone_masked":"P","expires_in_seconds":0,"resend_after_seconds":5})",
       "验证码已发送至 P，1 分钟内有效", 5},
      {R"({"challenge_id":"c","phone_masked":"P","expires_in_seconds":600})", "验证码已发送至 P，10 分钟内有效", 0},
      {R"({"challenge_id":"c","phone_masked":"P","expires_in_seconds":659})", "验证码已发送至 P，10 分钟内有效", 0},
      {R"({"challenge_id":"c","phone_masked":"P","resend_after_seconds":7200,"send_state":"unknown"})",
       "发送状态未知；若已收到验证码可直接输入，否则 7200 秒后重试", 3600},
  };
  window->set_phone_number("13800000000");
  for (const auto& c : cases) {
    service.script("POST", "/v1/auth/sms/send", {.status = 200, .body = c.reply});
    window->invoke_sms_send_code();
    ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); })) << c.reply;
    EXPECT_EQ(text(window->get_login_dialog_message()), c.message) << c.reply;
    EXPECT_EQ(window->get_sms_resend_seconds(), c.resend) << c.reply;
  }
}

TEST_F(AccountCallbacks, BusyFlagsRefuseSilently) {
  signed_in_with_profile();
  window->set_sms_busy(true);
  window->set_phone_number("13800000000");
  window->set_login_dialog_message("x");
  window->invoke_sms_send_code();
  window->invoke_bind_phone_send_code();
  window->invoke_google_bind();
  EXPECT_EQ(text(window->get_login_dialog_message()), "x");
  EXPECT_FALSE(window->get_google_bind_pending());

  window->set_sms_busy(false);
  window->set_google_login_pending(true);  // a Google sign-in waits for the browser
  window->invoke_google_bind();
  window->invoke_google_sign_in();
  EXPECT_FALSE(window->get_google_bind_pending());
  EXPECT_FALSE(window->get_login_dialog_open());

  window->set_google_login_pending(false);
  window->set_sms_login_available(false);
  window->invoke_sms_send_code();
  window->invoke_bind_phone_send_code();
  EXPECT_EQ(text(window->get_login_dialog_message()), "x");
  pump(200ms);
  EXPECT_EQ(service.count("POST", "/v1/auth/sms/send") + service.count("POST", "/v1/auth/bind/sms/send"), 0u);
}

TEST_F(AccountCallbacks, CancelBindingWithNothingRunning) {
  install(client());
  screen->bind_challenge_id.set("challenge-9");
  const auto before = screen->binding_generation.load();
  window->set_google_bind_pending(true);
  window->set_sms_busy(true);
  window->set_account_message("kept");
  window->invoke_cancel_binding();
  EXPECT_EQ(screen->binding_generation.load(), before + 1);
  EXPECT_FALSE(screen->bind_challenge_id.get());
  EXPECT_FALSE(window->get_google_bind_pending());
  EXPECT_FALSE(window->get_sms_busy());
  EXPECT_EQ(text(window->get_account_message()), "kept");
}

TEST_F(AccountCallbacks, OpeningThePhoneBindingDropsAnEarlierBindingAnswer) {
  signed_in_with_profile();
  service.script("POST", "/v1/auth/bind/sms/send",
                 {.status = 200, .body = R"({"challenge_id":"late","phone_masked":"P"})", .delay = 800ms});
  window->set_phone_number("13800000000");
  window->invoke_bind_phone_send_code();
  ASSERT_TRUE(service.wait_for("POST", "/v1/auth/bind/sms/send", 1));
  window->set_sms_busy(false);  // the request's flag is gone while its answer is still on the way
  int fetches = 0;
  window->on_fetch_login_methods([&] { ++fetches; });
  const auto before = screen->binding_generation.load();
  window->set_sms_code("999");
  window->invoke_bind_phone();
  EXPECT_EQ(screen->binding_generation.load(), before + 1);
  EXPECT_TRUE(window->get_login_dialog_open());
  EXPECT_EQ(window->get_login_dialog_mode(), 2);
  EXPECT_EQ(window->get_settings_tab(), 3);
  EXPECT_TRUE(window->get_sms_code().isEmpty());
  EXPECT_EQ(fetches, 1);
  pump(2000ms);
  EXPECT_FALSE(screen->bind_challenge_id.get());
  EXPECT_TRUE(window->get_login_dialog_message().isEmpty());
  EXPECT_EQ(window->get_sms_resend_seconds(), 0);

  // While a binding waits, opening it again does nothing.
  window->set_google_bind_pending(true);
  window->invoke_bind_phone();
  EXPECT_EQ(screen->binding_generation.load(), before + 1);
  EXPECT_EQ(fetches, 1);
}

TEST_F(AccountCallbacks, ABindingCodeResultAfterCancelChangesNothing) {
  signed_in_with_profile();
  service.script("POST", "/v1/auth/bind/sms/send",
                 {.status = 200, .body = R"({"challenge_id":"late","phone_masked":"P"})", .delay = 300ms});
  window->set_phone_number("13800000000");
  window->invoke_bind_phone_send_code();
  ASSERT_TRUE(window->get_sms_busy());
  window->invoke_cancel_binding();
  EXPECT_EQ(text(window->get_account_message()), "绑定已取消");
  window->set_login_dialog_message("after cancel");
  pump(1500ms);
  EXPECT_EQ(text(window->get_login_dialog_message()), "after cancel");
  EXPECT_FALSE(screen->bind_challenge_id.get());
  EXPECT_FALSE(window->get_sms_busy());
}

TEST_F(AccountCallbacks, ASignOutDuringTheCodeCheckLeavesTheNewRequestAloneAndRevokesTheOldSession) {
  install(client());
  window->set_phone_number("13800000000");
  window->invoke_sms_send_code();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); }));
  // The code check's tokens arrive, then its profile read is slow.
  service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump(), .delay = 1000ms});
  window->set_sms_code("123456");
  window->invoke_sms_verify_code();
  ASSERT_TRUE(service.wait_for("GET", "/v1/me", 1));
  const auto old_token = stored_token();
  ASSERT_TRUE(old_token);
  window->invoke_sign_out();  // sms_busy cleared; the sign-in slots stay
  EXPECT_FALSE(window->get_sms_busy());
  // A new code request while the old check still runs.
  service.script("POST", "/v1/auth/sms/send", {.status = 200, .body = R"({"challenge_id":"new","phone_masked":"P"})",
                                               .delay = 6000ms});
  window->invoke_sms_send_code();
  ASSERT_TRUE(window->get_sms_busy());
  // The old check's result comes back first: it must neither cancel the request nor clear sms_busy.
  ASSERT_TRUE(pump_until(20s, [&] { return service.count("POST", "/v1/auth/logout") >= 1; }));
  pump(3000ms);
  EXPECT_TRUE(window->get_sms_busy());
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_sms_busy(); }));
  EXPECT_EQ(screen->sms_challenge_id.get(), std::optional<std::string>("new"));
  EXPECT_EQ(text(window->get_login_dialog_message()), "验证码已发送至 P，1 分钟内有效");
  ASSERT_TRUE(pump_until(20s, [&] { return service.revoked_refresh_tokens().size() >= 1; }));
  // The user's sign-out revoked the session the check created; the undo finds it gone (401).
  for (const auto& revoked : service.revoked_refresh_tokens()) EXPECT_EQ(revoked, *old_token);
  EXPECT_NE(text(window->get_account_message()), "登录成功");
}

TEST_F(AccountCallbacks, AGoogleSignInThatSucceedsAfterCancelIsUndoneAlone) {
  testing::FakeBrowser browser;
  install(signed_in_client());  // another session exists and must survive
  ASSERT_TRUE(testing::run(account_client->fetch_profile()));
  const auto existing = stored_token();
  // Once the exchange is answered, the browser flow finishes before the cancel lands.
  service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump(), .delay = 800ms});
  window->set_login_dialog_open(true);
  window->invoke_google_sign_in();
  EXPECT_TRUE(window->get_google_login_pending());
  EXPECT_EQ(text(window->get_account_message()), "正在等待系统浏览器授权…");
  ASSERT_TRUE(service.wait_for("POST", "/v1/auth/exchange", 1));
  ASSERT_TRUE(testing::wait_until(20s, [&] { return stored_token() != existing; }));
  const auto attempt_token = stored_token();
  // The user presses cancel while the result is already on its way: the flag decides.
  screen->google_sign_in_cancelled.store(true);
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_google_login_pending(); }));
  EXPECT_EQ(text(window->get_account_message()), "登录已取消");
  EXPECT_TRUE(window->get_login_dialog_open());
  ASSERT_TRUE(pump_until(20s, [&] { return !service.revoked_refresh_tokens().empty(); }));
  EXPECT_EQ(service.revoked_refresh_tokens(), std::vector<std::string>{*attempt_token});
}

TEST_F(AccountCallbacks, AnExpiredRechargeLinkIsNotOpened) {
  signed_in_with_profile();
  wall.set(4'000'000'000'000);  // after the link the fake issues
  window->invoke_refresh_account_state();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_account_message().isEmpty(); }));
  EXPECT_EQ(text(window->get_account_message()), "充值链接已过期，请重试");
  EXPECT_EQ(text(window->get_browser_link()), "");
}

TEST_F(AccountCallbacks, ATopUpWhoseBrowserFailsShowsTheLinkAndKeepsIt) {
  signed_in_with_profile();
  auto opened = std::make_shared<std::atomic<int>>(0);
  inputs.browser.opener = [opened](const std::string&) -> std::expected<void, std::string> {
    ++*opened;
    return std::unexpected(std::string("无法打开系统浏览器"));
  };
  install_account_callbacks(*window, inputs);
  window->invoke_refresh_account_state();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_browser_link().isEmpty(); }));
  EXPECT_TRUE(text(window->get_browser_link()).starts_with(service.base_url() + "/account/recharge?intent=rch_"));
  EXPECT_EQ(text(window->get_account_message()), "无法打开系统浏览器；可复制链接或重试打开");
  // The kept link opens again without a request.
  window->invoke_refresh_account_state();
  ASSERT_TRUE(pump_until(20s, [&] { return opened->load() == 2; }));
  EXPECT_EQ(service.count("POST", "/v1/auth/recharge-intent"), 1u);
}

// The browser's answer comes after a sign-out: the signed-out page shows no link of the old
// account, and the link is not kept for a later top-up.
TEST_F(AccountCallbacks, ABrowserOutcomeAfterASignOutIsDropped) {
  signed_in_with_profile();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto returned = std::make_shared<std::atomic<bool>>(false);
  inputs.browser.opener = [=](const std::string&) -> std::expected<void, std::string> {
    entered->store(true);
    (void)testing::wait_until(30s, [&] { return release->load(); });
    returned->store(true);
    return std::unexpected(std::string("无法打开系统浏览器"));
  };
  install_account_callbacks(*window, inputs);
  window->invoke_refresh_account_state();
  ASSERT_TRUE(pump_until(20s, [&] { return entered->load(); }));
  window->invoke_sign_out();
  ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_account_message()) == "已退出登录"; }));
  release->store(true);
  ASSERT_TRUE(pump_until(20s, [&] { return returned->load(); }));
  pump(1000ms);  // the posted outcome, had it been applied
  EXPECT_EQ(text(window->get_browser_link()), "");
  EXPECT_EQ(text(window->get_account_message()), "已退出登录");
  EXPECT_FALSE(screen->pending_recharge_link->get());
}

TEST_F(AccountCallbacks, ASyncWhoseLedgerFailsKeepsTheOldRows) {
  signed_in_with_profile();
  service.set_ledger(nlohmann::json::array({{{"id", "l-1"}, {"currency", "CNY"}, {"delta_micro", 5}, {"kind", "topup"},
                                            {"ref_id", "r"}, {"created_at_ms", 0}}}));
  window->invoke_sync_account_billing();
  EXPECT_EQ(text(window->get_account_message()), "正在同步账户与账单…");
  ASSERT_TRUE(pump_until(20s, [&] { return window->get_account_message().isEmpty(); }));
  ASSERT_EQ(window->get_transaction_rows()->size(), 1u);
  service.script("GET", "/v1/ledger", {.status = 503, .body = R"({"code":"DOWN","message":"Later."})"});
  window->invoke_sync_account_billing();
  ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_account_message()) == "DOWN: Later."; }));
  EXPECT_EQ(window->get_transaction_rows()->size(), 1u);
}

// A sync is busy until its result; of two, only the later one's result ends the busy state and
// its notice. A failed one keeps the figures and marks them as the last fetched, until fresh ones
// come.
TEST_F(AccountCallbacks, SyncsShowTheirBusyStateAndAFailedOneMarksTheFigures) {
  signed_in_with_profile();
  service.set_ledger(nlohmann::json::array({{{"id", "l-1"}, {"currency", "CNY"}, {"delta_micro", 5}, {"kind", "topup"},
                                            {"ref_id", "r"}, {"created_at_ms", 0}}}));
  const std::size_t profiles = service.count("GET", "/v1/me");
  window->invoke_sync_account_billing();
  EXPECT_TRUE(window->get_account_syncing());
  ASSERT_TRUE(service.wait_for("GET", "/v1/me", profiles + 1));
  service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump(), .delay = 1500ms});
  window->invoke_sync_account_billing();
  ASSERT_TRUE(pump_until(20s, [&] {  // the first one's result
    return window->get_transaction_rows() && window->get_transaction_rows()->size() == 1;
  }));
  EXPECT_TRUE(window->get_account_syncing());
  EXPECT_EQ(text(window->get_account_message()), "正在同步账户与账单…");
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_account_syncing(); }));
  EXPECT_EQ(text(window->get_account_message()), "");
  EXPECT_FALSE(window->get_account_figures_stale());

  const std::string balance = text(window->get_balance_text());
  service.script("GET", "/v1/me", {.status = 503, .body = R"({"code":"DOWN","message":"Later."})"});
  window->invoke_sync_account_billing();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_account_syncing(); }));
  EXPECT_EQ(text(window->get_account_message()), "DOWN: Later.");
  EXPECT_TRUE(window->get_account_figures_stale());
  EXPECT_EQ(text(window->get_balance_text()), balance);

  window->invoke_sync_account_billing();
  ASSERT_TRUE(pump_until(20s, [&] { return !window->get_account_syncing(); }));
  EXPECT_FALSE(window->get_account_figures_stale());
}

// A background job (the sync that opening the billing tab or a top-up starts, the periodic
// account check) whose result comes after a newer notice leaves that notice in place, whether it
// succeeded or failed; its figures still land. The job's profile read is held at the service
// until the browser-failure notice of a top-up is on screen, so the order is the same every run.
TEST_F(AccountCallbacks, ABackgroundResultNeverReplacesANewerNotice) {
  struct Case {
    const char* name;
    bool periodic;  // else the sync
    bool fails;
  };
  const Case cases[] = {{"sync succeeds", false, false},
                        {"sync fails", false, true},
                        {"check succeeds", true, false},
                        {"check fails", true, true}};
  const std::string notice = "无法打开系统浏览器；可复制链接或重试打开";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = ui::MainWindow::make();
    screen = std::make_shared<AccountScreenState>();
    signed_in_with_profile();
    inputs.browser.opener = [](const std::string&) -> std::expected<void, std::string> {
      return std::unexpected(std::string("无法打开系统浏览器"));
    };
    install_account_callbacks(*window, inputs);
    screen->pending_recharge_link->set(
        PendingRechargeLink{service.base_url() + "/account/recharge?intent=rch_0123456789abcdefXYZ", "user-1", 0});
    window->set_account_figures_stale(false);

    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Release {
      std::shared_ptr<std::atomic<bool>> flag;
      ~Release() { flag->store(true); }
    } released_at_end{release};
    fakes::HostedReply held{.status = c.fails ? 503u : 200u,
                            .body = c.fails ? R"({"code":"DOWN","message":"Later."})" : service.profile().dump()};
    held.before_reply = [release] { (void)testing::wait_until(30s, [&] { return release->load(); }); };
    service.script("GET", "/v1/me", std::move(held));
    const std::size_t profiles = service.count("GET", "/v1/me");
    auto checking = std::make_shared<std::atomic<bool>>(false);
    if (c.periodic) {
      periodic_account_check(*window, inputs, checking);
    } else {
      window->invoke_sync_account_billing();
    }
    ASSERT_TRUE(service.wait_for("GET", "/v1/me", profiles + 1));

    window->invoke_refresh_account_state();  // the top-up, with the link kept from before
    ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_account_message()) == notice; }))
        << text(window->get_account_message());
    release->store(true);
    ASSERT_TRUE(pump_until(20s, [&] { return !window->get_account_syncing() && !checking->load(); }));
    pump(200ms);  // anything else the result posted
    EXPECT_EQ(text(window->get_account_message()), notice);
    EXPECT_FALSE(window->get_browser_link().isEmpty());
    EXPECT_EQ(window->get_account_figures_stale(), c.fails);
  }
}

TEST_F(AccountCallbacks, TheRunningCostCountsOnlyThisDevicesActiveStreams) {
  signed_in_with_profile();
  service.set_usage(nlohmann::json::array({{{"id", "u-1"}, {"device_session_id", "other-device"}, {"direction", "speak"},
                                           {"state", "active"}, {"started_at_ms", 0}, {"ready_ms", 5000},
                                           {"charged_micro", 100}, {"price_micro_per_minute", 1},
                                           {"price_version", "p"}, {"currency", "CNY"}}}));
  window->set_translating(true);
  window->set_managed_mode(true);
  auto busy = std::make_shared<std::atomic<bool>>(false);
  running_cost_refresh(*window, inputs, busy);
  ASSERT_TRUE(pump_until(20s, [&] { return !busy->load(); }));
  EXPECT_EQ(text(window->get_billing_meter_text()), "连接中，服务端确认就绪后开始计费");
}

TEST_F(AccountCallbacks, ASlowBrowserLeavesTheInterfaceResponsive) {
  testing::FakeBrowser browser;
  browser.set_mode("slow");  // 5 s
  signed_in_with_profile();
  screen->pending_recharge_link->set(
      PendingRechargeLink{service.base_url() + "/account/recharge?intent=rch_0123456789abcdefXYZ", "user-1", 0});
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(100);
  const auto started = std::chrono::steady_clock::now();
  window->invoke_reopen_sign_in_browser();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);  // the handler does not wait
  ASSERT_TRUE(pump_until(30s, [&] { return !window->get_account_message().isEmpty(); }));
  EXPECT_EQ(text(window->get_account_message()), "已重新打开浏览器");
  EXPECT_GE(ticks, 20);  // about 50 in 5 s; the loop kept turning
}

}  // namespace
}  // namespace zorvel::app
