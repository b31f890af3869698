// The profile with its version checks and account identity, the read jobs, and the account
// watchdog of a managed direction against the fake service.

#include "account/account_jobs.hpp"
#include "account/engine_account.hpp"
#include "account_test_support.hpp"

#include "zorvel/engine/account_watchdog.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <future>
#include <thread>

namespace zorvel::app {
namespace {

using fakes::HostedReply;
using testing::run;
using namespace std::chrono_literals;

// Checks what an account client sends to the fake service and what it keeps of the replies, then
// how the account watchdog uses such a client. The profile tests fetch, change the served profile
// and compare the stored snapshot, since a refused reply must leave the old one in place. The
// watchdog tests run the coroutine on a thread of its own and drive it with the fixture's clock,
// so a test must see it waiting before moving time. Results come back through the recorded
// requests, the recorded status messages and the stop signal.
class AccountProfileTest : public testing::HostedServiceTest {};

TEST_F(AccountProfileTest, VersionChecks) {
  auto c = signed_in_client();
  struct Case {
    const char* name;
    std::uint32_t api_version;
    std::string minimum;
    std::string expected;  // error text; empty: accepted
  };
  const std::string incompatible(account_text::kIncompatible);
  const std::string invalid(account_text::kServiceVersionInvalid);
  // The expected results fit a client at version 0.1.0 with interface version 1. Minimum
  // 0.1.0-rc.1 sorts below 0.1.0 and passes, while 0.1.1 sorts above it and is refused. Interface
  // version 2 is refused even with minimum 0.0.1, which would pass by itself, so both conditions
  // have to hold.
  const std::vector<Case> cases = {
      {"same version", 1, "0.1.0", ""},
      {"older minimum", 1, "0.0.9", ""},
      {"pre-release of this version", 1, "0.1.0-rc.1", ""},
      {"build metadata sorts above none", 1, "0.1.0+build.5", incompatible},
      {"newer patch", 1, "0.1.1", incompatible},
      {"newer major", 1, "1.0.0", incompatible},
      {"another interface version", 2, "0.0.1", incompatible},
      {"interface version 0", 0, "0.1.0", incompatible},
      {"leading v", 1, "v0.1.0", invalid},
      {"two parts", 1, "0.1", invalid},
      {"leading zero", 1, "00.1.0", invalid},
      {"empty pre-release", 1, "0.1.0-", invalid},
      {"blank", 1, " 0.1.0", invalid},
  };
  // Stores a first profile, so the refused cases have a snapshot that must survive them.
  ASSERT_TRUE(run(c.fetch_profile()));
  for (const auto& k : cases) {
    service.update_profile([&](nlohmann::json& p) {
      p["api_version"] = k.api_version;
      p["minimum_client_version"] = k.minimum;
      // The case name marks the reply: finding it in the snapshot proves that this very reply was
      // stored, not an earlier one.
      p["device_session_id"] = k.name;
    });
    const auto before = c.profile_snapshot();
    const auto profile = run(c.fetch_profile());
    // Success is mapped to an empty string, so one comparison covers accepted and refused cases.
    EXPECT_EQ(profile ? std::string() : profile.error(), k.expected) << k.name;
    if (k.expected.empty()) {
      EXPECT_EQ(c.profile_snapshot()->device_session_id, k.name);
    } else {
      EXPECT_EQ(c.profile_snapshot(), before) << k.name;  // nothing stored
    }
  }
}

TEST_F(AccountProfileTest, RequestShape) {
  auto c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  const auto requests = service.requests();
  // A signed-in client starts without an access token, so the first fetch costs two requests: the
  // refresh, then the profile.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/auth/refresh");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/v1/me");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + *c.cached_access_token());
  EXPECT_FALSE(requests[1].header("Idempotency-Key"));
}

TEST_F(AccountProfileTest, SignOutDuringTheFetchStoresNothing) {
  auto c = signed_in_client();
  // Gets the access token beforehand, so the fetch below goes straight to the profile request.
  ASSERT_TRUE(run(c.access_token()));
  // The body is a valid profile, so only the sign-out can make the client reject it. The delay
  // keeps the reply on its way while the logout runs.
  service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump(), .delay = 1500ms});
  auto fetching = std::async(std::launch::async, [&] { return run(c.fetch_profile()); });
  // The logout may start only once the request has arrived; otherwise the fetch could find the
  // client signed out and never test a late reply.
  ASSERT_TRUE(service.wait_for("GET", "/v1/me", 1));
  ASSERT_TRUE(run(c.logout()));
  EXPECT_EQ(fetching.get(), std::unexpected(std::string(account_text::kSignInChanged)));
  EXPECT_FALSE(c.profile_snapshot());
}

TEST_F(AccountProfileTest, IdentityAndBinding) {
  auto c = signed_in_client();
  EXPECT_EQ(c.current_identity(), std::unexpected(std::string(account_text::kSignInFirst)));
  // Before the first profile there is no identity to compare with, so even the right one is
  // refused.
  EXPECT_EQ(c.ensure_same_account({"user-1", 0}), std::unexpected(std::string(account_text::kBindingStopped)));
  ASSERT_TRUE(run(c.fetch_profile()));
  const AccountIdentity identity{"user-1", 0};
  EXPECT_EQ(c.current_identity(), identity);
  EXPECT_TRUE(c.ensure_same_account(identity));
  // Both parts of the identity must match: a different number fails just as a different user does.
  EXPECT_FALSE(c.ensure_same_account({"user-1", 1}));
  EXPECT_FALSE(c.ensure_same_account({"user-2", 0}));

  // Google required but only SMS linked: fails, yet the new profile is stored.
  service.update_profile([](nlohmann::json& p) { p["device_session_id"] = "after-bind"; });
  EXPECT_EQ(run(c.confirm_binding(identity, true)), std::unexpected(std::string(account_text::kGoogleNotLinked)));
  EXPECT_EQ(c.profile_snapshot()->device_session_id, "after-bind");
  EXPECT_TRUE(run(c.confirm_binding(identity, false)));
  service.update_profile([](nlohmann::json& p) { p["user"]["login_methods"] = {"sms", "google"}; });
  EXPECT_TRUE(run(c.confirm_binding(identity, true)));

  // The service now answers for another account: nothing stored.
  service.update_profile([](nlohmann::json& p) { p["user"]["id"] = "user-2"; });
  EXPECT_EQ(run(c.fetch_profile(identity)), std::unexpected(std::string(account_text::kBindingNotApplied)));
  EXPECT_EQ(c.profile_snapshot()->user.id, "user-1");
  // Matching the reply is not enough: the expectation is also held against the account already
  // stored.
  EXPECT_FALSE(run(c.fetch_profile(AccountIdentity{"user-2", 0})));  // noted user was user-1
  ASSERT_TRUE(run(c.fetch_profile()));  // without an expectation it is stored
  EXPECT_EQ(c.profile_snapshot()->user.id, "user-2");
}

TEST_F(AccountProfileTest, ReadJobs) {
  auto c = signed_in_client();
  service.set_usage(nlohmann::json::parse(
      R"([{"id":"u1","direction":"speak","state":"active","started_at_ms":1,"ready_ms":2,"charged_micro":3,)"
      R"("price_micro_per_minute":20000,"price_version":"p","currency":"CNY"}])"));
  auto sync = run(run_account_billing_sync(c));
  ASSERT_TRUE(sync) << sync.error();
  EXPECT_EQ(sync->usage.size(), 1u);
  EXPECT_TRUE(sync->ledger.empty());
  std::vector<std::string> order;
  for (const auto& r : service.requests()) order.push_back(r.method + " " + r.target);
  // The order matters to the failure below: a step that fails leaves the later ones unsent.
  EXPECT_EQ(order, (std::vector<std::string>{"POST /v1/auth/refresh", "GET /v1/me", "GET /v1/usage", "GET /v1/ledger"}));

  // The usage read fails: its text, no ledger request, the profile of the first step stored.
  const auto before = service.requests().size();
  service.update_profile([](nlohmann::json& p) { p["device_session_id"] = "second"; });
  service.script("GET", "/v1/usage", {.status = 500, .body = R"({"code":"USAGE","message":"later"})"});
  EXPECT_EQ(run(run_account_billing_sync(c)), std::unexpected(std::string("USAGE: later")));
  // Two more requests: the profile and the failed usage read. The access token is still cached, so
  // no refresh is added.
  EXPECT_EQ(service.requests().size(), before + 2);
  EXPECT_EQ(c.profile_snapshot()->device_session_id, "second");

  auto meter = run(run_billing_meter_refresh(c));
  ASSERT_TRUE(meter);
  // The scripted error served one request only; this read gets the usage entry set at the top
  // again.
  EXPECT_EQ(meter->usage.size(), 1u);
  EXPECT_TRUE(run(run_profile_refresh(c)));
  EXPECT_TRUE(run(run_venue_account_check(c)));
  service.refuse_connections(true);
  EXPECT_FALSE(run(run_venue_account_check(c)));
  EXPECT_EQ(run(run_profile_refresh(c)), std::unexpected(std::string(account_text::kUnreachable)));
}

// ---- The account watchdog -----------------------------------------------------------------------

class StatusRecorder final : public engine::EngineWindow {
 public:
  void post_direction_failure(std::string, std::array<std::uint64_t, engine::kDirectionCount>) override {}
  void post_direction_ready(engine::Direction, std::uint64_t) override {}
  void post_caption(std::uint64_t, engine::TranscriptUpdate) override {}
  // The watchdog runs on another thread than the test that reads the list, hence the lock here and
  // in taken().
  void post_session_status(engine::Direction direction, std::uint64_t generation, std::string message) override {
    std::lock_guard lock(mutex);
    statuses.push_back({direction, generation, std::move(message)});
  }
  struct Status {
    engine::Direction direction;
    std::uint64_t generation;
    std::string text;
    friend bool operator==(const Status&, const Status&) = default;
  };
  // Returns a copy made under the lock, so the caller can compare it while the watchdog may still
  // be posting.
  std::vector<Status> taken() {
    std::lock_guard lock(mutex);
    return statuses;
  }

 private:
  std::mutex mutex;
  std::vector<Status> statuses;
};

class AccountWatchdogTest : public testing::HostedServiceTest {
 protected:
  // Starts the watchdog of a Listen direction at generation 7 on a runtime thread of its own.
  void start(AccountClient c) {
    auto [signal, receiver] = engine::StopSignal::create();
    // Kept for the tests, which read from it whether the watchdog raised the stop; the watchdog
    // gets a subscription of its own.
    stop_rx.emplace(std::move(receiver));
    stop.emplace(signal);
    engine::AccountWatchdogInputs inputs{std::make_shared<EngineAccountAccess>(std::move(c)),
                                         signal,
                                         signal.subscribe(),
                                         counter,
                                         7,
                                         window,
                                         engine::Direction::Listen,
                                         &clock};
    // The lambda is mutable because the inputs are moved on into the coroutine. run() returns once
    // the coroutine has ended and no work is left, which is what join() relies on.
    thread = std::thread([this, inputs = std::move(inputs)]() mutable {
      boost::asio::co_spawn(io, engine::account_watchdog(std::move(inputs)), [this](std::exception_ptr) { ended = true; });
      io.run();
    });
    // Time may move only after the watchdog has registered its wait; an earlier advance would be
    // missed and the check would not come when expected.
    ASSERT_TRUE(clock.wait_for_pending(1));
  }
  // Moves the clock to the next check and waits until the watchdog waits again or has ended.
  void next_check(std::size_t expected_requests) {
    // `expected_requests` is the total since the service started, not an increase. The count alone
    // could be reached while the reply is still being handled, so the loop also wants a new
    // pending wait. The deadline uses real time because the test clock stands still here; when it
    // passes, the caller's assertions report the failure.
    clock.advance(engine::kAccountCheckPeriod);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!ended && (clock.pending_calls() == 0 || service.requests().size() < expected_requests) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
  // A test that leaves early may have the watchdog still waiting, so it is stopped and joined
  // before the members its thread uses are destroyed. Destroying a joinable std::thread would end
  // the process.
  ~AccountWatchdogTest() override {
    if (!ended) {
      if (stop) stop->raise();
    }
    join();
  }

  // Equal to the generation passed in start(), so the watchdog counts as current until a test
  // bumps it.
  std::shared_ptr<base::Generation> counter = std::make_shared<base::Generation>(7);
  std::shared_ptr<StatusRecorder> window = std::make_shared<StatusRecorder>();
  std::optional<engine::StopSignal> stop;
  std::optional<base::WatchReceiver<bool>> stop_rx;
  boost::asio::io_context io{1};
  std::atomic<bool> ended{false};
  std::thread thread;
};

TEST_F(AccountWatchdogTest, StoppedWithinTheFirstPeriodSendsNothing) {
  start(signed_in_client());
  // Still short of the first check, so the stop has to wake the waiting watchdog; otherwise join()
  // would hang.
  clock.advance(59s);
  stop->raise();
  join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(window->taken().empty());
}

TEST_F(AccountWatchdogTest, RestartedDirectionEndsSilently) {
  start(signed_in_client());
  // The counter moves past 7, so the watchdog belongs to an outdated run when its wait ends.
  counter->bump();
  clock.advance(engine::kAccountCheckPeriod);
  join();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(window->taken().empty());
  // Ending as outdated must not raise the stop, unlike a failed check.
  EXPECT_FALSE(stop_rx->get());
}

TEST_F(AccountWatchdogTest, ChecksEveryPeriodAndStopsOnTheFirstFailure) {
  auto c = signed_in_client();
  ASSERT_TRUE(run(c.access_token()));  // valid for an hour
  const auto sent = service.requests().size();
  start(c);
  next_check(sent + 1);
  EXPECT_EQ(service.requests().size(), sent + 1);  // one GET /v1/me, no refresh
  EXPECT_EQ(service.requests().back().target, "/v1/me");
  EXPECT_FALSE(ended);

  // A minimum of 0.2.0 is above the client's version, so the next fetch is refused though the
  // service answers.
  service.update_profile([](nlohmann::json& p) { p["minimum_client_version"] = "0.2.0"; });
  next_check(sent + 2);
  join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(stop_rx->get());
  const std::vector<StatusRecorder::Status> expected = {
      {engine::Direction::Listen, 7, std::string(engine::kAccountCheckStoppedText)}};
  EXPECT_EQ(window->taken(), expected);
}

TEST_F(AccountWatchdogTest, ExpiredTokenIsRefreshedFirstAndASignOutStops) {
  auto c = signed_in_client();
  start(c);
  next_check(2);
  std::vector<std::string> order;
  for (const auto& r : service.requests()) order.push_back(r.target);
  EXPECT_EQ(order, (std::vector<std::string>{"/v1/auth/refresh", "/v1/me"}));
  ASSERT_FALSE(ended);

  // The watchdog holds a copy of this client, yet the logout reaches it: copies share the sign-in
  // state.
  ASSERT_TRUE(run(c.logout()));  // signed out on the account page meanwhile
  clock.advance(engine::kAccountCheckPeriod);
  join();
  EXPECT_TRUE(stop_rx->get());
  ASSERT_EQ(window->taken().size(), 1u);
}

}  // namespace
}  // namespace zorvel::app
