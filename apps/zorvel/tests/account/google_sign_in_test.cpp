// Google sign-in and binding through the system browser, against the fake hosted service with a
// fake xdg-open that plays the browser: the idle pre-connection and the site-icon request do not
// end the run, the page says complete only after the tokens are stored, and cancels undo only
// what their own attempt stored.

#include "account/login_callback.hpp"
#include "account/sign_in_jobs.hpp"

#include "account_test_support.hpp"
#include "browser_support.hpp"

#include "zorvel/engine/session_commands.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <future>
#include <thread>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;
using testing::HostedServiceTest;
using testing::run;
using Outcome = fakes::FakeHostedService::GoogleOutcome;

class GoogleFlow : public HostedServiceTest {
 protected:
  // A stop signal that nobody raises, kept alive for the test.
  CancelReceiver quiet() {
    auto [signal, receiver] = engine::StopSignal::create();
    kept_.push_back(std::move(signal));
    return receiver;
  }
  // Runs a job on a thread of its own (as the job runner does).
  template <typename T>
  std::future<T> start(boost::asio::awaitable<T> job) {
    return std::async(std::launch::async, [job = std::move(job)]() mutable { return run(std::move(job)); });
  }

  FakeBrowser browser;
  std::vector<engine::StopSignal> kept_;
};

TEST_F(GoogleFlow, SignInPastAnIdleConnectionAndASiteIconRequest) {
  AccountClient c = client();
  auto signed_in = run(run_google_sign_in(c, quiet()));
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in->profile.user.id, "user-1");
  EXPECT_TRUE(service.refresh_token_valid(signed_in->refresh_token));
  EXPECT_EQ(stored_token(), signed_in->refresh_token);
  EXPECT_EQ(browser.favicon_status(), "404");
  EXPECT_EQ(browser.page(), "Zorvel login complete. Return to the app.");
  EXPECT_TRUE(browser.opened().starts_with(service.base_url() + "/fake-google/authorize?session="));
  // The start body carries no intent; the exchange proves the verifier.
  const auto requests = service.requests();
  const auto start = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.target == "/v1/auth/google/start";
  });
  ASSERT_NE(start, requests.end());
  EXPECT_EQ(start->body.find("intent"), std::string::npos);
  EXPECT_FALSE(start->header("Authorization"));
  EXPECT_EQ(service.count("POST", "/v1/auth/exchange"), 1u);
}

// Another local process at the listener neither ends the sign-in nor holds it up: a request
// with a wrong state gets an error page, and two hundred half-sent requests are displaced, so the
// browser's callback is answered at once.
TEST_F(GoogleFlow, OtherLocalProcessesAtTheListenerNeitherEndNorDelayTheSignIn) {
  for (const char* mode : {"intruder", "crowded"}) {
    SCOPED_TRACE(mode);
    FakeBrowser own;
    own.set_mode(mode);
    AccountClient c = client();
    auto job = start(run_google_sign_in(c, quiet()));
    ASSERT_EQ(job.wait_for(20s), std::future_status::ready) << "the callback waited behind the others";
    const auto signed_in = job.get();
    ASSERT_TRUE(signed_in) << signed_in.error();
    EXPECT_EQ(own.page(), "Zorvel login complete. Return to the app.");
    if (std::string_view(mode) == "intruder") {
      const auto answer = own.intruder_answer();
      ASSERT_TRUE(answer);
      EXPECT_TRUE(answer->starts_with("HTTP/1.1 400 Bad Request\r\n")) << *answer;
      EXPECT_TRUE(answer->ends_with("\r\n\r\n" + std::string(kWrongCallbackPage))) << *answer;
    }
  }
}

// The callback that carries this run's state but is malformed ends the run with its error, and
// the browser is told the sign-in failed rather than left with a closed connection.
TEST_F(GoogleFlow, AMalformedCallbackShowsTheFailedPage) {
  browser.set_mode("tampered");
  AccountClient c = client();
  EXPECT_EQ(run(run_google_sign_in(c, quiet())), std::unexpected(std::string("登录回调无效")));
  EXPECT_EQ(browser.page(), "Zorvel login failed. Return to the app.");
  EXPECT_EQ(service.count("POST", "/v1/auth/exchange"), 0u);
}

TEST_F(GoogleFlow, ARefusedExchangeShowsTheFailedPage) {
  service.script("POST", "/v1/auth/exchange", {.status = 400, .body = R"({"code":"INVALID_GRANT","message":"No."})"});
  AccountClient c = client();
  EXPECT_EQ(run(run_google_sign_in(c, quiet())), std::unexpected(std::string("INVALID_GRANT: No.")));
  EXPECT_EQ(browser.page(), "Zorvel login failed. Return to the app.");
  EXPECT_FALSE(c.session_held());
}

TEST_F(GoogleFlow, OutcomesOfTheAuthorizationPage) {
  struct Case {
    Outcome outcome;
    std::string result;
    std::string page;
  };
  const std::vector<Case> cases = {
      {Outcome::Cancelled, "登录已取消", "Zorvel login cancelled. Return to the app."},
      {Outcome::Failed, "Google 授权失败", "Zorvel login failed. Return to the app."},
      {Outcome::IdentityConflict, "Google 授权失败", "Zorvel login failed. Return to the app."},
  };
  for (const auto& k : cases) {
    FakeBrowser own;  // a fresh page file per case
    service.set_google_outcome(k.outcome);
    AccountClient c = client();
    EXPECT_EQ(run(run_google_sign_in(c, quiet())), std::unexpected(k.result));
    EXPECT_EQ(own.page(), k.page);
  }
}

TEST_F(GoogleFlow, AnAuthorizationAddressThatIsNoPlainHttpsStartsNoProcess) {
  for (const std::string& address : {std::string("http://127.0.0.1:1/authorize"), std::string("file:///etc/passwd"),
                                    service.base_url().replace(0, 8, "https://user@") + "/fake-google/authorize"}) {
    service.script("POST", "/v1/auth/google/start", {.status = 200, .body = R"({"authorization_url":")" + address + "\"}"});
    AccountClient c = client();
    EXPECT_EQ(run(run_google_sign_in(c, quiet())), std::unexpected(std::string("服务返回的数据无效"))) << address;
  }
  EXPECT_EQ(browser.opened(), "");
}

// A launcher that stays in the foreground (it runs the browser itself, and is waited for up to
// its limit) does not hold up the callback: the browser it started is answered, and the sign-in
// completes, while the launcher is still running.
TEST_F(GoogleFlow, ALauncherThatStaysInTheForegroundDoesNotHoldUpTheCallback) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto returned = std::make_shared<std::atomic<bool>>(false);
  BrowserOpener launcher = [released, returned](const std::string& address) -> std::expected<void, std::string> {
    auto opened = open_in_browser(address);  // the browser goes on by itself
    released.wait();
    returned->store(true);
    return opened;
  };
  AccountClient c = client();
  auto job = start(run_google_sign_in(c, quiet(), BrowserFlowOptions{launcher}));
  const bool done = job.wait_for(20s) == std::future_status::ready;
  const bool launcher_running = !returned->load();
  release->set_value();
  ASSERT_TRUE(done) << "the sign-in waited for the launcher to return";
  EXPECT_TRUE(launcher_running);
  const auto signed_in = job.get();
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(browser.page(), "Zorvel login complete. Return to the app.");
  ASSERT_TRUE(testing::wait_until(20s, [&] { return returned->load(); }));
}

TEST_F(GoogleFlow, ABrowserThatCannotBeOpenedEndsTheFlow) {
  browser.set_mode("fail");
  AccountClient c = client();
  EXPECT_EQ(run(run_google_sign_in(c, quiet())), std::unexpected(std::string("无法打开系统浏览器")));
}

TEST_F(GoogleFlow, NoCallbackWithinFiveMinutes) {
  browser.set_mode("open");
  AccountClient c = client();
  base::ManualClock flow_clock;
  // The five minutes run from the browser's opening (the launcher has returned).
  auto opened = std::make_shared<std::atomic<bool>>(false);
  BrowserOpener opener = [opened](const std::string& address) {
    auto result = open_in_browser(address);
    opened->store(true);
    return result;
  };
  auto job = start(run_google_sign_in(c, quiet(), BrowserFlowOptions{opener, &flow_clock}));
  ASSERT_TRUE(flow_clock.wait_for_pending(1, 20s));
  ASSERT_TRUE(testing::wait_until(20s, [&] { return opened->load(); }));
  flow_clock.advance(300s);
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(job.get(), std::unexpected(std::string("登录超时")));
}

TEST_F(GoogleFlow, ACancelBeforeTheJobSendsNothing) {
  auto [signal, receiver] = engine::StopSignal::create();
  signal.raise();
  AccountClient c = signed_in_client();
  EXPECT_EQ(run(run_google_sign_in(c, receiver)), std::unexpected(std::string("登录已取消")));
  EXPECT_EQ(run(run_google_bind(c, receiver)), std::unexpected(std::string("绑定已取消")));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(browser.opened(), "");
}

TEST_F(GoogleFlow, ACancelWhileTheBrowserIsOpenClosesTheListenerAndSignsNothingOut) {
  browser.set_mode("open");
  AccountClient c = signed_in_client();  // an existing session that must survive
  const auto existing = stored_token();
  auto [signal, receiver] = engine::StopSignal::create();
  auto job = start(run_google_sign_in(c, receiver));
  ASSERT_TRUE(testing::wait_until(20s, [&] { return !browser.opened().empty(); }));
  // The loopback address the fake service was given.
  const auto requests = service.requests();
  const std::string body = requests.back().target == "/v1/auth/google/start" ? requests.back().body : "";
  const auto port_at = body.find("127.0.0.1:");
  ASSERT_NE(port_at, std::string::npos);
  const auto port = static_cast<std::uint16_t>(std::stoi(body.substr(port_at + 10)));
  signal.raise();
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(job.get(), std::unexpected(std::string("登录已取消")));
  EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 0u);
  EXPECT_EQ(stored_token(), existing);
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket probe(io);
  boost::system::error_code ec;
  probe.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  EXPECT_TRUE(ec) << "the listener still accepts";
}

TEST_F(GoogleFlow, ACancelAfterTheTokensWereStoredRevokesExactlyThatToken) {
  // The profile read after the exchange stalls, so the cancel comes after the storing.
  service.script("GET", "/v1/me", {.action = fakes::HostedReply::Action::Stall});
  AccountClient c = client();
  auto [signal, receiver] = engine::StopSignal::create();
  auto job = start(run_google_sign_in(c, receiver));
  ASSERT_TRUE(service.wait_for("GET", "/v1/me", 1));
  const auto stored = stored_token();
  ASSERT_TRUE(stored);
  EXPECT_EQ(browser.page(), "Zorvel login complete. Return to the app.");
  signal.raise();
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(job.get(), std::unexpected(std::string("登录已取消")));
  EXPECT_EQ(service.revoked_refresh_tokens(), std::vector<std::string>{*stored});
  EXPECT_FALSE(c.session_held());
  EXPECT_FALSE(stored_token());
}

TEST_F(GoogleFlow, AnOlderAttemptsUndoNeverSignsOutANewerSession) {
  AccountClient c = client();
  auto older = run(run_google_sign_in(c, quiet()));
  ASSERT_TRUE(older) << older.error();
  FakeBrowser second;
  auto newer = run(run_google_sign_in(c, quiet()));
  ASSERT_TRUE(newer) << newer.error();
  // The older attempt's undo (its result came back stale) revokes its own token only.
  EXPECT_TRUE(run(run_undo_sign_in(c, older->refresh_token)));
  EXPECT_EQ(service.revoked_refresh_tokens(), std::vector<std::string>{older->refresh_token});
  EXPECT_TRUE(c.session_held());
  EXPECT_EQ(stored_token(), newer->refresh_token);
  EXPECT_TRUE(service.refresh_token_valid(newer->refresh_token));
}

TEST_F(GoogleFlow, BindingLinksGoogleAndConfirmsIt) {
  AccountClient c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  auto bound = run(run_google_bind(c, quiet()));
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_NE(std::find(bound->user.login_methods.begin(), bound->user.login_methods.end(), "google"),
            bound->user.login_methods.end());
  EXPECT_EQ(browser.page(), "Zorvel Google binding complete. Return to the app.");
  const auto requests = service.requests();
  const auto start = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.target == "/v1/auth/google/start";
  });
  ASSERT_NE(start, requests.end());
  EXPECT_NE(start->body.find(R"("intent":"bind")"), std::string::npos);
  EXPECT_TRUE(start->header("Authorization"));
}

TEST_F(GoogleFlow, BindingOutcomesAndRefusals) {
  AccountClient signed_out = client();
  EXPECT_EQ(run(run_google_bind(signed_out, quiet())), std::unexpected(std::string("请先登录 Zorvel")));
  EXPECT_TRUE(service.requests().empty());

  AccountClient c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  service.set_google_outcome(Outcome::IdentityConflict);
  EXPECT_EQ(run(run_google_bind(c, quiet())),
            std::unexpected(std::string("该 Google 账号已绑定到其他 Zorvel 账号，当前账号未改动")));
  EXPECT_EQ(browser.page(), "This Google account is already linked to another Zorvel account.");

  // Reported bound while the profile still lacks "google".
  FakeBrowser second;
  service.set_google_outcome(Outcome::Code);
  service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump()});
  auto unconfirmed = run(run_google_bind(c, quiet()));
  // The fake added "google" when the browser came back, but the scripted reply was taken first.
  EXPECT_EQ(unconfirmed, std::unexpected(std::string("Google 绑定尚未生效，请刷新账户后确认")));
}

}  // namespace
}  // namespace zorvel::app
