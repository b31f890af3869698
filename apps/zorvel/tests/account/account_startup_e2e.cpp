// The real start-up against the fake hosted service: a stored session is refreshed and its
// profile fetched at start; a start while the service is unreachable shows the held session until
// the account check reaches it; an unusable address or token file is shown on the account page.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "account/token_file.hpp"
#include "common/job_runner.hpp"
#include "settings/credentials.hpp"

#include "browser_support.hpp"
#include "command_support.hpp"

#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <cstdlib>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::ServerUrl;
using testing::text;

class AccountStartup : public ::testing::Test {
 protected:
  AccountStartup() { pki.trust(); }
  PrivateHome home;
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeHostedService service{{.pki = &pki}};
};

TEST_F(AccountStartup, StoredSessionIsRefreshedAndItsProfileFetched) {
  const ServerUrl url(service.base_url());
  std::filesystem::create_directories(home.settings_folder());
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(testing::pump_until(20s, [&] { return service.count("GET", "/v1/me") == 1; }));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /v1/auth/refresh");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "GET /v1/me");
  const auto bearer = requests[1].header("Authorization");
  ASSERT_TRUE(bearer);
  EXPECT_TRUE(service.access_token_valid(bearer->substr(7)));
  EXPECT_TRUE((*app)->exit());
}

TEST_F(AccountStartup, HeldSessionPassesTheStartsSignInCheckAndSignOutRevokesIt) {
  const ServerUrl url(service.base_url());
  std::filesystem::create_directories(home.settings_folder());
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& window = (*app)->window();
  // The start checks the fetched profile, not the held session: wait until it has come back.
  ASSERT_TRUE(testing::pump_until(20s, [&] { return text(window.get_account_name()) == "测试用户"; }))
      << text(window.get_account_name());

  // The managed service with a covering wallet: the start goes past the account checks, to the
  // devices (none of which is ready in this run, or a session begins).
  window.set_translating(true);
  window.invoke_start_translation();
  EXPECT_FALSE(window.get_login_dialog_open());
  EXPECT_NE(text(window.get_notice_text()), "需要登录");
  EXPECT_NE(text(window.get_notice_text()), "余额不足");
  EXPECT_NE(text(window.get_notice_text()), "Zorvel 服务价格暂不可用");
  window.invoke_stop_translation();

  window.invoke_sign_out();
  ASSERT_TRUE(testing::pump_until(20s, [&] { return text(window.get_account_message()) == "已退出登录"; }));
  EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 1u);
  EXPECT_FALSE(window.get_signed_in());
  EXPECT_FALSE(std::filesystem::exists(home.settings_folder() / "auth.dpapi"));

  // Signed out now: the next start asks for a sign-in.
  window.set_translating(true);
  window.invoke_start_translation();
  EXPECT_TRUE(window.get_login_dialog_open());
  EXPECT_FALSE(window.get_translating());
  EXPECT_TRUE((*app)->exit());
}

TEST_F(AccountStartup, AStartRefusedForTheBalanceKeepsTheTopUpNoticeOnceTheBillingSyncsEnd) {
  const ServerUrl url(service.base_url());
  std::filesystem::create_directories(home.settings_folder());
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));
  service.update_profile([](nlohmann::json& profile) {
    profile["wallet"]["balance_micro"] = 0;
    profile["wallet"]["available_micro"] = 0;
  });

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& window = (*app)->window();
  ASSERT_TRUE(testing::pump_until(20s, [&] { return service.count("GET", "/v1/me") >= 1; })) << service.count("GET", "/v1/me");
  // The start checks the fetched profile (the held session alone asks for a sign-in).
  ASSERT_TRUE(testing::pump_until(20s, [&] {
    return text(window.get_account_name()) == "测试用户" && !window.get_account_syncing();
  })) << text(window.get_account_name());
  const std::size_t profiles_before = service.count("GET", "/v1/me");
  window.set_translating(true);
  window.invoke_start_translation();
  EXPECT_EQ(text(window.get_notice_text()), "余额不足");
  EXPECT_EQ(window.get_settings_tab(), 3);
  // The syncs the refusal started have come back (each reads the profile, the usage and the
  // ledger); the page still says why it was opened.
  ASSERT_TRUE(testing::pump_until(20s, [&] {
    return service.count("GET", "/v1/me") >= profiles_before + 2 && !window.get_account_syncing();
  }));
  testing::pump(300ms);
  EXPECT_FALSE(window.get_account_syncing());
  EXPECT_EQ(text(window.get_account_message()), "余额不足，请前往网页充值");
  EXPECT_TRUE((*app)->exit());
}

TEST_F(AccountStartup, AnOfflineStartShowsTheHeldSessionUntilTheAccountCheckReachesTheService) {
  const ServerUrl url(service.base_url());
  std::filesystem::create_directories(home.settings_folder());
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));
  service.refuse_connections(true);  // not up yet

  StartupOptions o = test_startup_options();
  o.profile_refresh_period = 1s;
  auto app = Application::start(o);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& window = (*app)->window();
  // The start's check could not reach the service: the held session shows, not synced yet, with
  // the check's error.
  ASSERT_TRUE(testing::pump_until(20s, [&] { return !window.get_account_message().isEmpty(); }));
  EXPECT_TRUE(window.get_signed_in());
  EXPECT_EQ(text(window.get_account_name()), "账户信息待同步");
  EXPECT_EQ(text(window.get_balance_text()), "余额待查询");
  EXPECT_EQ(text(window.get_price_text()), "价格待查询");
  EXPECT_EQ(service.count("GET", "/v1/me"), 0u);

  // The service comes up: the next account check shows the profile.
  service.refuse_connections(false);
  ASSERT_TRUE(testing::pump_until(30s, [&] { return text(window.get_account_name()) == "测试用户"; }))
      << text(window.get_account_name()) << " / " << text(window.get_account_message());
  EXPECT_TRUE(window.get_signed_in());
  EXPECT_GE(service.count("GET", "/v1/me"), 1u);
  EXPECT_TRUE(testing::pump_until(5s, [&] { return window.get_account_message().isEmpty(); }));
  EXPECT_NE(text(window.get_balance_text()), "余额待查询");

  window.invoke_sign_out();
  ASSERT_TRUE(testing::pump_until(20s, [&] { return text(window.get_account_message()) == "已退出登录"; }));
  EXPECT_FALSE(window.get_signed_in());
  EXPECT_EQ(text(window.get_account_name()), "未登录");
  EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 1u);
  EXPECT_TRUE((*app)->exit());
}

// A stored sign-in whose profile could not be fetched (the service was not reachable at start) is
// not enough to start, in either access mode: the start asks for a sign-in, as without a session.
TEST_F(AccountStartup, AStartWithAHeldSessionButNoProfileAsksForASignInInBothModes) {
  const ServerUrl url(service.base_url());
  std::filesystem::create_directories(home.settings_folder());
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));
  Credentials keys;
  keys.qwen = "sk-stored-qwen-key";
  ASSERT_TRUE(save_credentials(CredentialsFile{home.settings_folder(), std::nullopt}, keys));
  service.refuse_connections(true);

  struct Case {
    const char* mode;
    const char* settings;
  };
  for (const Case& c : {Case{"managed", "onboarding_complete = true\n"},
                        Case{"personal key", "provider = \"qwen\"\naccess_mode = \"personal_key\"\n"
                                             "onboarding_complete = true\n"}}) {
    SCOPED_TRACE(c.mode);
    home.write_settings(c.settings);
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& window = (*app)->window();
    ASSERT_TRUE(testing::pump_until(20s, [&] { return !window.get_account_message().isEmpty(); }));
    ASSERT_TRUE(window.get_signed_in());
    ASSERT_EQ(text(window.get_account_name()), "账户信息待同步");

    window.set_translating(true);
    window.invoke_start_translation();
    EXPECT_EQ(text(window.get_notice_text()), "需要登录");
    EXPECT_TRUE(window.get_login_dialog_open());
    EXPECT_FALSE(window.get_translating());
    EXPECT_TRUE((*app)->exit());
  }
}

// ---- The account timers -------------------------------------------------------------------------
//
// Both timers run with shortened periods (the real ones are 30 s and 5 s); the window is not
// loaded, so only the timers read `translating` and `managed_mode`.

class AccountTimers : public AccountStartup {
 protected:
  // Starts signed in and waits for the start-up's own profile refresh.
  void start_signed_in(std::chrono::milliseconds profile_period, std::chrono::milliseconds billing_period) {
    std::filesystem::create_directories(home.settings_folder());
    ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));
    StartupOptions o = test_startup_options();
    o.load_interface = false;
    o.profile_refresh_period = profile_period;
    o.billing_meter_period = billing_period;
    auto started = Application::start(o);
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    ASSERT_TRUE(testing::pump_until(20s, [&] { return service.count("GET", "/v1/me") >= 1 && app->window().get_signed_in(); }));
  }
  // Profile replies that take `delay` from now on.
  void slow_profiles(std::chrono::milliseconds delay) {
    service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump(), .delay = delay}, 100);
  }
  void TearDown() override {
    if (app) {
      EXPECT_TRUE(app->exit());
    }
  }
  const ServerUrl url{service.base_url()};
  std::unique_ptr<Application> app;
};

// Signed in and idle: one profile refresh per period, not one after another as soon as the last
// answer came; none while the previous one is still on its way; and no running-cost request
// without a managed session.
TEST_F(AccountTimers, IdleAccountChecksKeepToThePeriodAndRunOneAtATime) {
  constexpr auto period = 500ms;
  ASSERT_NO_FATAL_FAILURE(start_signed_in(period, 200ms));
  testing::pump(300ms);
  std::size_t before = service.count("GET", "/v1/me");
  testing::pump(3s);
  const std::size_t prompt = service.count("GET", "/v1/me") - before;
  EXPECT_GE(prompt, 1u);  // the timer runs
  // 6 periods in 3 s; a coarse timer may fire up to 5 % early.
  EXPECT_LE(prompt, 7u);

  // Answers take 1.5 s: a tick while one is on its way starts nothing.
  slow_profiles(1500ms);
  before = service.count("GET", "/v1/me");
  testing::pump(4500ms);
  const std::size_t slow = service.count("GET", "/v1/me") - before;
  EXPECT_GE(slow, 1u);
  EXPECT_LE(slow, 4u);  // 3 answers fit in 4.5 s, plus the one asked just before
  EXPECT_EQ(service.count("GET", "/v1/usage"), 0u);
  EXPECT_TRUE(app->window().get_billing_meter_text().isEmpty());
}

// During a managed session the running cost is fetched every period, one fetch at a time, and
// the profile timer leaves the account alone; once the session ends the meter is emptied. The
// test session's cables give a route, so the route supervision lets the session be.
TEST_F(AccountTimers, TheRunningCostIsFetchedOneAtATimeOnlyDuringAManagedSession) {
  home.write_settings(std::string(testing::kTestCables));
  ASSERT_NO_FATAL_FAILURE(start_signed_in(200ms, 200ms));
  ui::MainWindow& w = app->window();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return w.get_audio_route_ready(); }));
  service.script("GET", "/v1/usage", {.status = 200, .body = "[]", .delay = 1500ms}, 100);
  w.set_managed_mode(true);
  w.set_translating(true);
  const std::size_t profiles = service.count("GET", "/v1/me");
  testing::pump(4500ms);
  const std::size_t fetched = service.count("GET", "/v1/usage");
  EXPECT_GE(fetched, 1u);
  EXPECT_LE(fetched, 4u);  // 3 slow answers fit in 4.5 s, plus the one on its way
  // Each running-cost fetch reads the profile first (one may be between the two, and one account
  // check may have begun just before the session); the account check adds none while translating.
  EXPECT_LE(service.count("GET", "/v1/me") - profiles, fetched + 2);
  ASSERT_TRUE(testing::pump_until(10s, [&] { return !w.get_billing_meter_text().isEmpty(); }));
  EXPECT_EQ(text(w.get_billing_meter_text()), "连接中，服务端确认就绪后开始计费");  // no stream of this device yet

  w.set_translating(false);
  EXPECT_TRUE(testing::pump_until(5s, [&] { return w.get_billing_meter_text().isEmpty(); }));
}

// The exit waits, within its limit, for an account request on its way, so that no job still runs
// when the process tears down; a sign-in waiting for the browser is ended instead of waited for.
TEST_F(AccountTimers, TheExitWaitsForAnAccountRequestOnItsWayButNotForTheBrowser) {
  struct Case {
    const char* name;
    bool browser_wait;
  };
  for (const Case c : {Case{"a slow account check", false}, Case{"a Google sign-in in the browser", true}}) {
    SCOPED_TRACE(c.name);
    testing::FakeBrowser browser;
    browser.set_mode("open");  // the page is shown and never answered
    ASSERT_NO_FATAL_FAILURE(start_signed_in(c.browser_wait ? 1h : 100ms, 1h));
    if (c.browser_wait) {
      app->window().invoke_google_sign_in();
      ASSERT_TRUE(testing::pump_until(20s, [&] { return !browser.opened().empty(); }));
    } else {
      slow_profiles(800ms);
      const std::size_t before = service.count("GET", "/v1/me");
      ASSERT_TRUE(testing::pump_until(20s, [&] { return service.count("GET", "/v1/me") > before; }));
    }
    ASSERT_GE(running_jobs().running(), 1u);
    EXPECT_TRUE(app->exit());
    EXPECT_EQ(running_jobs().running(), 0u);
    app.reset();
    service.clear_scripts();
  }
}

TEST_F(AccountStartup, UnusableAddressOrTokenFileIsShown) {
  {
    const ServerUrl url("http://127.0.0.1:9");
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(text((*app)->window().get_account_message()), "Zorvel 服务地址无效，请检查 ZORVEL_SERVER_URL");
    EXPECT_TRUE((*app)->exit());
  }
  const ServerUrl url(service.base_url());
  std::filesystem::create_directories(home.settings_folder());
  std::ofstream(home.settings_folder() / "auth.dpapi") << "damaged";
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  EXPECT_FALSE(text((*app)->window().get_account_message()).empty());
  testing::pump(300ms);
  EXPECT_TRUE(service.requests().empty());  // signed out: nothing to refresh
  EXPECT_TRUE(std::filesystem::exists(home.settings_folder() / "auth.dpapi"));
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
