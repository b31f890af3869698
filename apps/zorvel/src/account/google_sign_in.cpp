// Google sign-in and binding in the system browser (native-app pattern: system browser,
// loopback redirect on 127.0.0.1 with an ephemeral port, a random state, PKCE with S256).

#include "account/cancel_race.hpp"
#include "account/login_callback.hpp"
#include "account/reply_json.hpp"
#include "account/sign_in_jobs.hpp"
#include "account/text_error.hpp"

#include "zorvel/base/base64.hpp"
#include "zorvel/base/oneshot.hpp"
#include "zorvel/base/text_case.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>

#include <fmt/format.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

namespace zorvel::app {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace account_text;

namespace {

constexpr std::chrono::seconds kBrowserWait{300};

constexpr std::string_view kSignInTimedOut = "登录超时";
constexpr std::string_view kBindingTimedOut = "绑定超时";
constexpr std::string_view kGoogleFailed = "Google 授权失败";
constexpr std::string_view kGoogleConflict = "该 Google 账号已绑定到其他 Zorvel 账号，当前账号未改动";
constexpr std::string_view kGoogleBindFailed = "Google 授权失败，账号未绑定";

constexpr std::string_view kPageComplete = "Zorvel login complete. Return to the app.";
constexpr std::string_view kPageCancelled = "Zorvel login cancelled. Return to the app.";
constexpr std::string_view kPageFailed = "Zorvel login failed. Return to the app.";
constexpr std::string_view kBindPageComplete = "Zorvel Google binding complete. Return to the app.";
constexpr std::string_view kBindPageConflict = "This Google account is already linked to another Zorvel account.";
constexpr std::string_view kBindPageCancelled = "Zorvel Google binding cancelled. Return to the app.";
constexpr std::string_view kBindPageFailed = "Zorvel Google binding failed. Return to the app.";

// 32 random bytes, base64url without padding (43 characters); nothing when the system's
// random source fails.
std::optional<std::string> random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  return base::base64url_encode(bytes);
}

std::string s256(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base::base64url_encode(digest);
}

using CallbackWaitResult = std::expected<std::optional<JudgedCallback>, std::string>;

// The run's fresh values and its listener.
struct BrowserRun {
  std::shared_ptr<tcp::acceptor> listener;
  std::uint16_t port = 0;
  std::string state;
  std::string verifier;
  std::string challenge;
  std::string loopback_uri;
};

asio::awaitable<std::expected<BrowserRun, std::string>> open_browser_run() {
  auto executor = co_await asio::this_coro::executor;
  BrowserRun run;
  run.listener = std::make_shared<tcp::acceptor>(executor);
  boost::system::error_code ec;
  const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
  // Closed on exec: the browser the launcher starts must not hold the listener open.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) co_return std::unexpected(std::system_category().message(errno));
  run.listener->assign(local.protocol(), fd, ec);
  if (ec) ::close(fd);
  if (!ec) run.listener->bind(local, ec);
  if (!ec) run.listener->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return std::unexpected(ec.message());
  const auto bound = run.listener->local_endpoint(ec);
  if (ec) co_return std::unexpected(ec.message());
  run.port = bound.port();
  auto state = random_token();
  auto verifier = random_token();
  if (!state || !verifier) co_return std::unexpected(std::string("random source unavailable"));
  run.state = std::move(*state);
  run.verifier = std::move(*verifier);
  run.challenge = s256(run.verifier);
  run.loopback_uri = fmt::format("http://127.0.0.1:{}{}", run.port, kCallbackPath);
  co_return run;
}

// The authorization address is opened only when it is https without user name or password.
bool authorization_address_usable(std::string_view address) {
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return false;
  return base::ascii_lowercase(parsed->scheme()) == "https" && !parsed->has_userinfo();
}

// What a racing flow runs on, kept alive with it.
struct FlowOwner {
  AccountClient client;
  BrowserFlowOptions options;
};

// The browser step of both flows: the start request (`intent` and the access token for a
// binding), the checked authorization address opened in the browser, and this run's callback
// once judged. Fails on a timeout with `timed_out`, and with the judge's text when this run's
// callback is not one it can act on (the browser then shows `failed_page`).
asio::awaitable<std::expected<JudgedCallback, std::string>> authorize_in_browser(
    const AccountClient& client, const BrowserRun& run, std::optional<std::string_view> intent,
    std::optional<std::string> bearer, const BrowserFlowOptions& options, CallbackFlow flow,
    std::string_view timed_out, std::string_view failed_page) {
  if (!client.endpoint("/v1/auth/google/start")) co_return fail(kAddressInvalid);
  auto reply = co_await client.send_post(
      "/v1/auth/google/start", write_google_start_request({run.state, run.challenge, run.loopback_uri, intent}),
      std::move(bearer));
  if (!reply) co_return std::unexpected(reply.error());
  auto start = read_json_response<LoginStart>(*reply);
  if (!start) co_return std::unexpected(start.error());
  if (!authorization_address_usable(start->authorization_url)) co_return fail(kInvalidData);

  // The listener answers from before the browser is asked to open: the launcher may stay in the
  // foreground until its limit passes (it runs the browser itself), and the browser's callback
  // does not wait for it. The launcher runs on a thread of its own, which may outlast the run; a
  // launcher that fails ends the wait.
  using namespace asio::experimental::awaitable_operators;
  const base::Clock& clock = *options.clock;
  const base::Clock::time_point deadline = clock.now() + kBrowserWait;
  auto [opened_tx, opened_rx] = base::oneshot<std::expected<void, std::string>>();
  std::thread([opener = options.opener, address = start->authorization_url, tx = std::move(opened_tx)]() mutable {
    (void)tx.send(opener(address));
  }).detach();
  auto launcher_failure = [&clock, deadline, rx = std::move(opened_rx)]() mutable -> asio::awaitable<std::string> {
    auto opened = co_await rx.receive_until(clock, deadline);
    if (opened && !*opened) co_return opened->error();
    // Opened, or still starting at the deadline: only the callback or the deadline ends the wait.
    co_await base::sleep_until(clock, deadline);
    co_return std::string();
  };
  auto raced =
      co_await (wait_for_login_callback(run.listener, run.port, run.state, flow, clock, deadline) || launcher_failure());
  if (raced.index() == 1) {
    std::string failed = std::move(std::get<1>(raced));
    if (failed.empty()) co_return fail(timed_out);
    co_return std::unexpected(std::move(failed));
  }
  CallbackWaitResult judged = std::move(std::get<0>(raced));
  if (!judged) co_return std::unexpected(judged.error());
  if (!*judged) co_return fail(timed_out);
  JudgedCallback callback = std::move(**judged);
  if (!callback.outcome) {
    co_await reply_login_callback(*callback.connection, failed_page);
    co_return std::unexpected(callback.outcome.error());
  }
  co_return callback;
}

}  // namespace

asio::awaitable<AccountResult<Profile>> AccountClient::google_sign_in(const BrowserFlowOptions& options,
                                                                      std::shared_ptr<SignInAttempt> attempt) const {
  auto run = co_await open_browser_run();
  if (!run) co_return std::unexpected(run.error());
  auto authorized = co_await authorize_in_browser(*this, *run, std::nullopt, std::nullopt, options,
                                                  CallbackFlow::SignIn, kSignInTimedOut, kPageFailed);
  if (!authorized) co_return std::unexpected(authorized.error());
  JudgedCallback callback = std::move(*authorized);
  tcp::socket& browser = *callback.connection;
  switch (callback.outcome->kind) {
    case CallbackOutcome::Kind::Cancelled:
      co_await reply_login_callback(browser, kPageCancelled);
      co_return fail(kSignInCancelledText);
    case CallbackOutcome::Kind::Code: break;
    default:
      co_await reply_login_callback(browser, kPageFailed);
      co_return fail(kGoogleFailed);
  }

  // The page says complete only once the tokens are stored.
  auto exchanged = co_await send_post("/v1/auth/exchange", "{\"code_verifier\":" + json_quoted(run->verifier) +
                                                               ",\"handoff_code\":" +
                                                               json_quoted(callback.outcome->code) + "}");
  AccountResult<TokenResponse> tokens =
      exchanged ? read_json_response<TokenResponse>(*exchanged) : std::unexpected(exchanged.error());
  if (!tokens) {
    co_await reply_login_callback(browser, kPageFailed);
    co_return std::unexpected(tokens.error());
  }
  if (attempt->abandoned) co_return fail(kSignInCancelledText);
  if (auto stored = store_tokens(*tokens); !stored) {
    co_await reply_login_callback(browser, kPageFailed);
    co_return std::unexpected(stored.error());
  }
  attempt->stored_token = tokens->refresh_token;
  co_await reply_login_callback(browser, kPageComplete);
  co_return co_await fetch_profile();
}

asio::awaitable<AccountResult<void>> AccountClient::google_bind(AccountIdentity identity,
                                                                const BrowserFlowOptions& options) const {
  if (auto same = ensure_same_account(identity); !same) co_return std::unexpected(same.error());
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(token.error());
  if (auto same = ensure_same_account(identity); !same) co_return std::unexpected(same.error());
  auto run = co_await open_browser_run();
  if (!run) co_return std::unexpected(run.error());
  auto authorized = co_await authorize_in_browser(*this, *run, std::string_view("bind"), std::move(*token), options,
                                                  CallbackFlow::Binding, kBindingTimedOut, kBindPageFailed);
  if (!authorized) co_return std::unexpected(authorized.error());
  JudgedCallback callback = std::move(*authorized);
  tcp::socket& browser = *callback.connection;
  switch (callback.outcome->kind) {
    case CallbackOutcome::Kind::Bound: co_await reply_login_callback(browser, kBindPageComplete); co_return AccountResult<void>{};
    case CallbackOutcome::Kind::IdentityConflict:
      co_await reply_login_callback(browser, kBindPageConflict);
      co_return fail(kGoogleConflict);
    case CallbackOutcome::Kind::Cancelled:
      co_await reply_login_callback(browser, kBindPageCancelled);
      co_return fail(kBindingCancelledText);
    default:
      co_await reply_login_callback(browser, kBindPageFailed);
      co_return fail(kGoogleBindFailed);
  }
}

asio::awaitable<std::expected<SignedIn, std::string>> run_google_sign_in(AccountClient client, CancelReceiver cancel,
                                                                         BrowserFlowOptions options) {
  if (cancel.get()) co_return fail(kSignInCancelledText);
  auto attempt = std::make_shared<SignInAttempt>();
  auto owner = std::make_shared<const FlowOwner>(FlowOwner{client, std::move(options)});
  auto finished = co_await race_cancel(cancel, holding(owner, owner->client.google_sign_in(owner->options, attempt)));
  if (finished) {
    if (!*finished) co_return std::unexpected((*finished).error());
    co_return SignedIn{std::move(**finished), attempt->stored_token.value_or(std::string())};
  }
  // Cancelled: the flow is abandoned where it stands; undo only what this attempt stored.
  attempt->abandoned = true;
  if (attempt->stored_token) (void)co_await client.revoke_session(*attempt->stored_token);
  co_return fail(kSignInCancelledText);
}

asio::awaitable<std::expected<Profile, std::string>> run_google_bind(AccountClient client, CancelReceiver cancel,
                                                                     BrowserFlowOptions options) {
  if (cancel.get()) co_return fail(kBindingCancelledText);
  auto identity = client.current_identity();
  if (!identity) co_return std::unexpected(identity.error());
  auto owner = std::make_shared<const FlowOwner>(FlowOwner{client, std::move(options)});
  auto finished = co_await unless_cancelled(cancel, std::string(kBindingCancelledText),
                                            holding(owner, owner->client.google_bind(*identity, owner->options)));
  if (!finished) co_return std::unexpected(finished.error());
  co_return co_await client.confirm_binding(*identity, true);
}

}  // namespace zorvel::app
