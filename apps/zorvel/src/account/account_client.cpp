#include "account/account_client.hpp"

#include "account/reply_json.hpp"
#include "account/semantic_version.hpp"
#include "settings/paths.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/hex.hpp"
#include "zorvel/base/text_case.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdlib>
#include <random>

namespace zorvel::app {

namespace http = boost::beast::http;
using namespace account_text;

namespace {

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// A reply arrived for these outcomes; the others are transport failures.
bool arrived(const providers::HttpsExchange& ex) {
  using O = providers::HttpsExchange::Outcome;
  return ex.outcome == O::Answered || ex.outcome == O::Oversized;
}

// Why an attempt got no reply, for the diagnostics line.
std::string_view no_reply_reason(const providers::HttpsExchange& ex) {
  using O = providers::HttpsExchange::Outcome;
  switch (ex.outcome) {
    case O::NotSent: return "no connection";
    case O::Failed: return "the connection broke";
    case O::TimedOut: return ex.request_started ? "timed out waiting for the reply" : "timed out connecting";
    case O::Unreadable: return "the reply was not HTTP";
    case O::Oversized:
    case O::Answered: break;
  }
  return "answered";
}

// Longest access-token lifetime kept: a larger `expires_in_seconds` is capped (the clock
// cannot hold every 64-bit count of seconds).
constexpr std::chrono::seconds kMaxAccessLifetime = std::chrono::hours(24 * 365 * 10);

}  // namespace

AccountResult<boost::urls::url> parse_server_url(const std::optional<std::string>& value, bool allow_loopback_http) {
  const std::string_view trimmed = value ? base::trim_white_space(*value) : std::string_view();
  const std::string_view text = trimmed.empty() ? kBuiltInServerUrl : trimmed;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) {
    return std::unexpected(std::string(kServerUrlInvalid));
  }
  boost::urls::url url(*parsed);
  const std::string scheme = base::ascii_lowercase(url.scheme());
  url.set_scheme(scheme);
  std::string host(url.encoded_host());
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const bool plain_allowed = allow_loopback_http && scheme == "http" && providers::is_loopback_host(host);
  if (scheme != "https" && !plain_allowed) return std::unexpected(std::string(kHttpsRequired));
  return url;
}

std::string server_error_text(std::string_view path, const ServerError& error) {
  if ((path == "/v1/auth/bind/sms/send" || path == "/v1/auth/bind/sms/verify") && error.code == "IDENTITY_CONFLICT") {
    return std::string(kPhoneConflict);
  }
  return error.code + ": " + error.message;
}

std::string request_failed_text(unsigned status) {
  const auto phrase = providers::http_reason_phrase(status);
  return fmt::format("{}{:03} {}", kRequestFailedPrefix, status, phrase ? *phrase : "<unknown status code>");
}

std::string new_idempotency_key() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The system's random source failed: fall back to the C++ one (keys need uniqueness only).
    std::random_device device;
    for (auto& x : b) x = static_cast<unsigned char>(device());
  }
  return base::uuid_v4_text(b);
}

// ---- The shared part ----------------------------------------------------------------------------

struct AccountClient::Shared {
  Shared(providers::HttpsClient http, const AccountClientConfig& config)
      : https(std::move(http)),
        tokens(config.token_file, config.protection),
        clock(config.clock),
        allow_plain_loopback(config.allow_loopback_http) {}

  providers::HttpsClient https;
  AccountStateCell state;
  AsyncMutex refresh_lock;
  std::mutex store_mutex;  // one store (file, then state) at a time
  AuthTokenFile tokens;
  const base::Clock* clock;
  bool allow_plain_loopback;
  std::optional<AccountError> load_failure;
  // A rotated refresh token that the file does not hold yet (store_mutex).
  std::optional<std::string> unsaved_refresh_token;
  std::atomic<std::uint64_t> token_save_failures{0};
  std::atomic<std::uint64_t> kept_tokens_saved{0};
  // Refreshes held back because nothing could recover them (see access_token), the one held
  // now, and how many that were held went ahead later and had their new token written.
  std::atomic<std::uint64_t> refreshes_held{0};
  std::atomic<bool> refresh_waiting{false};
  std::atomic<std::uint64_t> held_refreshes_done{0};

  // The file now holds the token in use (store_mutex held): no refresh is left to ask again.
  void token_written() {
    if (unsaved_refresh_token) kept_tokens_saved.fetch_add(1);
    unsaved_refresh_token.reset();
    tokens.clear_refresh();
  }
  std::atomic<bool> refused{false};

  // The sign-in ended or was replaced: no refresh of it waits any more.
  void refresh_no_longer_waits() { refresh_waiting.store(false); }
};

AccountClient::StateGuard::StateGuard(AccountStateCell& cell)
    : lock_(cell.mutex), cell_(&cell), state_(&cell.state), exceptions_(std::uncaught_exceptions()) {}

AccountClient::StateGuard::~StateGuard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) cell_->unusable = true;
}

AccountResult<AccountClient::StateGuard> AccountClient::lock_account_state() const {
  StateGuard guard(shared_->state);
  if (shared_->state.unusable) return std::unexpected(std::string(kStateUnavailable));
  return guard;
}

AccountResult<AccountClient> AccountClient::create() {
  AccountClientConfig config;
  if (const char* value = std::getenv("ZORVEL_SERVER_URL")) config.server_url = std::string(value);
  auto folder = settings_dir(process_environment());
  if (!folder) return std::unexpected(folder.error());
  config.token_file = std::filesystem::path(*folder) / kAuthTokenFileName;
  return create(std::move(config));
}

AccountResult<AccountClient> AccountClient::create(AccountClientConfig config) {
  auto base = parse_server_url(config.server_url, config.allow_loopback_http);
  if (!base) return std::unexpected(base.error());
  auto https = providers::HttpsClient::create(config.limits, config.proxy_env);
  if (!https) return std::unexpected(https.error());
  auto shared = std::make_shared<Shared>(std::move(*https), config);
  auto loaded = shared->tokens.load();
  if (loaded) {
    shared->state.state.refresh_token = std::move(*loaded);
  } else {
    shared->load_failure = loaded.error().text;
    shared->tokens.keep_before_replacing();
    base::diag_err("ZORVEL_ACCOUNT {} unreadable, starting signed out (kept aside at the next sign-in): {}",
                   kAuthTokenFileName, loaded.error().detail);
  }
  return AccountClient(std::move(*base), std::move(shared));
}

const std::optional<AccountError>& AccountClient::token_load_failure() const noexcept { return shared_->load_failure; }

AccountResult<boost::urls::url> AccountClient::endpoint(std::string_view path) const {
  auto reference = boost::urls::parse_uri_reference(path);
  if (!reference) return std::unexpected(std::string(kAddressInvalid));
  boost::urls::url out;
  if (!boost::urls::resolve(base_url_, *reference, out)) return std::unexpected(std::string(kAddressInvalid));
  return out;
}

// ---- Requests -----------------------------------------------------------------------------------

boost::asio::awaitable<AccountResult<ServiceReply>> AccountClient::send(http::verb method, std::string path,
                                                                        std::optional<std::string> body,
                                                                        std::optional<std::string> bearer,
                                                                        bool repeat, bool idempotency_key,
                                                                        std::optional<std::string> key) const {
  auto address = endpoint(path);
  if (!address) co_return std::unexpected(address.error());
  providers::HttpsRequest request;
  request.method = method;
  request.url = std::string(address->buffer());
  request.allow_plain_loopback = shared_->allow_plain_loopback;
  if (method == http::verb::post && idempotency_key) {
    request.headers.emplace_back("Idempotency-Key", key ? std::move(*key) : new_idempotency_key());
  }
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
  }
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);

  const int attempts = repeat ? 2 : 1;
  const auto begun = std::chrono::steady_clock::now();
  std::string reasons;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    providers::HttpsRequest copy = request;  // the repetition carries the same key
    auto exchange = co_await shared_->https.send(std::move(copy));
    if (arrived(exchange)) {
      ServiceReply reply;
      reply.status = exchange.status;
      reply.path = std::string(address->path());
      // An oversized body is not kept: an empty body reads as no record and no ServerError.
      if (exchange.outcome == providers::HttpsExchange::Outcome::Answered) reply.body = std::move(exchange.body);
      co_return reply;
    }
    if (!reasons.empty()) reasons += ", then ";
    reasons += no_reply_reason(exchange);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  base::diag_err("ZORVEL_ACCOUNT {} {}: no reply after {} ms ({})", std::string_view(http::to_string(method)),
                 std::string_view(address->path()), took.count(), reasons);
  co_return std::unexpected(std::string(kUnreachable));
}

boost::asio::awaitable<AccountResult<ServiceReply>> AccountClient::send_post(std::string path, std::string json_body,
                                                                             std::optional<std::string> bearer,
                                                                             std::optional<std::string> key) const {
  co_return co_await send(http::verb::post, std::move(path), std::move(json_body), std::move(bearer), true, true,
                          std::move(key));
}

boost::asio::awaitable<AccountResult<ServiceReply>> AccountClient::send_get(std::string path,
                                                                            std::optional<std::string> bearer) const {
  co_return co_await send(http::verb::get, std::move(path), std::nullopt, std::move(bearer), false);
}

// ---- Tokens -------------------------------------------------------------------------------------

namespace {

// Sets the tokens of a sign-in or refresh in the state.
AccountResult<void> set_tokens(AccountClient::StateGuard& state, const TokenResponse& tokens, const base::Clock& clock) {
  const std::uint64_t seconds = tokens.expires_in_seconds > 30 ? tokens.expires_in_seconds - 30 : 0;
  const auto lifetime = std::min<std::uint64_t>(seconds, static_cast<std::uint64_t>(kMaxAccessLifetime.count()));
  state->access_token = tokens.access_token;
  state->access_expires_at = clock.now() + std::chrono::seconds(lifetime);
  state->refresh_token = tokens.refresh_token;
  return {};
}

}  // namespace

AccountResult<void> AccountClient::store_tokens(const TokenResponse& tokens) const {
  std::lock_guard store(shared_->store_mutex);
  if (auto saved = shared_->tokens.save(tokens.refresh_token); !saved) {
    base::diag_err("ZORVEL_ACCOUNT the sign-in's refresh token could not be saved: {}", saved.error().detail);
    return std::unexpected(std::move(saved.error().text));
  }
  shared_->token_written();
  shared_->refused.store(false);
  shared_->refresh_no_longer_waits();
  auto state = lock_account_state();
  if (!state) return std::unexpected(state.error());
  return set_tokens(*state, tokens, *shared_->clock);
}

bool AccountClient::save_pending_token() const {
  std::lock_guard store(shared_->store_mutex);
  if (!shared_->unsaved_refresh_token) return true;
  if (auto saved = shared_->tokens.save(*shared_->unsaved_refresh_token); !saved) return false;
  shared_->token_written();
  base::diag_out("ZORVEL_ACCOUNT the refresh token kept for this run is saved now");
  return true;
}

bool AccountClient::token_unsaved() const {
  std::lock_guard store(shared_->store_mutex);
  return shared_->unsaved_refresh_token.has_value();
}

std::uint64_t AccountClient::token_save_failures() const noexcept { return shared_->token_save_failures.load(); }

std::uint64_t AccountClient::kept_tokens_saved() const noexcept { return shared_->kept_tokens_saved.load(); }

bool AccountClient::sign_in_refused() const { return shared_->refused.load(); }

bool AccountClient::refresh_waiting() const noexcept { return shared_->refresh_waiting.load(); }

std::uint64_t AccountClient::refreshes_held() const noexcept { return shared_->refreshes_held.load(); }

std::uint64_t AccountClient::held_refreshes_done() const noexcept { return shared_->held_refreshes_done.load(); }

std::optional<std::string> AccountClient::cached_access_token() const {
  auto state = lock_account_state();
  if (!state) return std::nullopt;
  if ((*state)->access_token && (*state)->access_expires_at && shared_->clock->now() < *(*state)->access_expires_at) {
    return (*state)->access_token;
  }
  return std::nullopt;
}

bool AccountClient::session_held() const {
  auto state = lock_account_state();
  return state && (*state)->refresh_token.has_value();
}

boost::asio::awaitable<AccountResult<std::string>> AccountClient::access_token() const {
  (void)save_pending_token();
  {
    auto state = lock_account_state();
    if (!state) co_return std::unexpected(state.error());
    if ((*state)->access_token && (*state)->access_expires_at &&
        shared_->clock->now() < *(*state)->access_expires_at) {
      co_return *(*state)->access_token;
    }
  }
  AsyncMutex::Guard refreshing = co_await shared_->refresh_lock.lock();
  std::string refresh_token;
  {
    auto state = lock_account_state();
    if (!state) co_return std::unexpected(state.error());
    if ((*state)->access_token && (*state)->access_expires_at &&
        shared_->clock->now() < *(*state)->access_expires_at) {
      co_return *(*state)->access_token;  // another caller refreshed meanwhile
    }
    if (!(*state)->refresh_token) co_return std::unexpected(std::string(kSignInFirst));
    refresh_token = *(*state)->refresh_token;
  }
  // The service spends the token it is sent as it answers. A refresh is sent only when whatever
  // ends this process before the new token is written, the sign-in can be taken up again: the
  // token file holds the token sent, and a note beside it names the refresh's key.
  //
  // A refresh of this token that was never dealt with (the process ended first, or no reply
  // came) is asked again under its key: the service answers it with the token it rotated to. Its
  // note stays as it is; only a new key is noted. A new key that cannot be noted (a folder that
  // cannot be written, a full disk), or a token the file does not hold (its rotation could not be
  // written), holds the refresh back: the token on disk stays unspent, and the next use tries
  // again.
  std::string key;
  const bool held_before = shared_->refresh_waiting.load();
  {
    std::lock_guard store(shared_->store_mutex);
    if (shared_->unsaved_refresh_token) {
      base::diag_err("ZORVEL_ACCOUNT the refresh waits: the token it would spend is not in {} yet", kAuthTokenFileName);
      co_return std::unexpected(std::string(kRefreshWaits));
    }
    if (auto noted = shared_->tokens.unanswered_refresh(refresh_token)) {
      key = std::move(*noted);
    } else {
      key = new_idempotency_key();
      if (!shared_->tokens.note_refresh(key, refresh_token)) {
        if (!shared_->refresh_waiting.exchange(true)) shared_->refreshes_held.fetch_add(1);
        base::diag_err("ZORVEL_ACCOUNT the refresh waits: it cannot be noted beside {}, and the token it would "
                       "spend is the only one on disk",
                       kAuthTokenFileName);
        co_return std::unexpected(std::string(kRefreshWaits));
      }
    }
  }
  // A refresh that waited waits no more once this one is dealt with (after its new token was
  // written and counted, or its answer or failure is known).
  struct WaitEnds {
    Shared& shared;
    ~WaitEnds() { shared.refresh_waiting.store(false); }
  } wait_ends{*shared_};
  auto reply = co_await send_post("/v1/auth/refresh", "{\"refresh_token\":" + json_quoted(refresh_token) + "}",
                                  std::nullopt, std::move(key));
  if (!reply) co_return std::unexpected(reply.error());  // the note stays: the service may have rotated
  // An answer came: from here on it is dealt with (the new token written, or nothing to keep).
  if (reply->status < 200 || reply->status > 299) shared_->tokens.clear_refresh();
  if (reply->status == 400 || reply->status == 401) {
    // The service does not take this token any more: the sign-in is over, say so.
    base::diag_err("ZORVEL_ACCOUNT the service refused the refresh token (status {}); signed out", reply->status);
    if (auto ended = end_refused_session(refresh_token); !ended) co_return std::unexpected(ended.error());
    co_return std::unexpected(std::string(kSignInAgain));
  }
  auto tokens = read_json_response<TokenResponse>(*reply);
  if (!tokens) {
    shared_->tokens.clear_refresh();
    co_return std::unexpected(tokens.error());
  }
  if (auto stored = store_refreshed_tokens(*tokens); !stored) co_return std::unexpected(stored.error());
  if (held_before && !token_unsaved()) {
    shared_->held_refreshes_done.fetch_add(1);
    base::diag_out("ZORVEL_ACCOUNT the refresh that waited went ahead and its new token is saved");
  }
  auto state = lock_account_state();
  if (!state) co_return std::unexpected(state.error());
  if (!(*state)->access_token) co_return std::unexpected(std::string(kSignInFailed));
  co_return *(*state)->access_token;
}

AccountResult<void> AccountClient::store_refreshed_tokens(const TokenResponse& tokens) const {
  std::lock_guard store(shared_->store_mutex);
  if (auto saved = shared_->tokens.save(tokens.refresh_token); saved) {
    shared_->token_written();
  } else {
    // The old token is spent: losing the new one would lose the sign-in for good.
    shared_->unsaved_refresh_token = tokens.refresh_token;
    shared_->token_save_failures.fetch_add(1);
    base::diag_err("ZORVEL_ACCOUNT the new refresh token is kept for this run; saving it failed: {}",
                   saved.error().detail);
  }
  auto state = lock_account_state();
  if (!state) return std::unexpected(state.error());
  return set_tokens(*state, tokens, *shared_->clock);
}

AccountResult<void> AccountClient::end_refused_session(const std::string& refresh_token) const {
  std::lock_guard store(shared_->store_mutex);
  {
    auto state = lock_account_state();
    if (!state) return std::unexpected(state.error());
    if ((*state)->refresh_token != refresh_token) return {};  // another sign-in meanwhile
  }
  shared_->tokens.remove();
  shared_->unsaved_refresh_token.reset();
  shared_->refresh_no_longer_waits();
  shared_->refused.store(true);
  auto state = lock_account_state();
  if (!state) return std::unexpected(state.error());
  (*state)->access_token.reset();
  (*state)->refresh_token.reset();
  (*state)->profile.reset();
  (*state)->access_expires_at.reset();
  (*state)->sign_in_generation += 1;
  return {};
}

boost::asio::awaitable<AccountResult<void>> AccountClient::logout() const {
  AsyncMutex::Guard held = co_await shared_->refresh_lock.lock();
  std::optional<std::string> refresh_token;
  {
    auto state = lock_account_state();
    if (!state) co_return std::unexpected(state.error());
    refresh_token = (*state)->refresh_token;
  }
  if (refresh_token) {
    auto reply = co_await send_post("/v1/auth/logout", "{\"refresh_token\":" + json_quoted(*refresh_token) + "}");
    // 2xx: revoked. 400/401: the service does not know the token any more; nothing is left to
    // revoke, and keeping it would leave a session that can never be signed out.
    const bool signed_out = reply && (is_success(reply->status) || reply->status == 400 || reply->status == 401);
    if (!signed_out) co_return std::unexpected(std::string(kRevocationUnconfirmed));
  }
  std::lock_guard store(shared_->store_mutex);
  shared_->tokens.remove();
  shared_->unsaved_refresh_token.reset();
  shared_->refresh_no_longer_waits();
  auto state = lock_account_state();
  if (!state) co_return std::unexpected(state.error());
  (*state)->access_token.reset();
  (*state)->refresh_token.reset();
  (*state)->profile.reset();
  (*state)->access_expires_at.reset();
  (*state)->sign_in_generation += 1;
  co_return AccountResult<void>{};
}

boost::asio::awaitable<AccountResult<void>> AccountClient::revoke_session(std::string refresh_token) const {
  AsyncMutex::Guard held = co_await shared_->refresh_lock.lock();
  auto reply = co_await send_post("/v1/auth/logout", "{\"refresh_token\":" + json_quoted(refresh_token) + "}");
  const bool revoked = reply && (is_success(reply->status) || reply->status == 400 || reply->status == 401);
  if (!revoked) co_return std::unexpected(std::string(kRevocationUnconfirmed));
  std::lock_guard store(shared_->store_mutex);
  {
    auto state = lock_account_state();
    if (!state) co_return std::unexpected(state.error());
    if ((*state)->refresh_token != refresh_token) co_return AccountResult<void>{};  // another session now
  }
  shared_->tokens.remove();
  shared_->unsaved_refresh_token.reset();
  shared_->refresh_no_longer_waits();
  auto state = lock_account_state();
  if (!state) co_return std::unexpected(state.error());
  (*state)->access_token.reset();
  (*state)->refresh_token.reset();
  (*state)->profile.reset();
  (*state)->access_expires_at.reset();
  (*state)->sign_in_generation += 1;
  co_return AccountResult<void>{};
}

// ---- Profile ------------------------------------------------------------------------------------

boost::asio::awaitable<AccountResult<Profile>> AccountClient::fetch_profile(std::optional<AccountIdentity> expected) const {
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(token.error());
  std::uint64_t generation = 0;
  std::optional<std::string> previous_user;
  {
    auto state = lock_account_state();
    if (!state) co_return std::unexpected(state.error());
    generation = (*state)->sign_in_generation;
    if ((*state)->profile) previous_user = (*state)->profile->user.id;
  }
  auto reply = co_await send_get("/v1/me", std::move(*token));
  if (!reply) co_return std::unexpected(reply.error());
  auto profile = read_json_response<Profile>(*reply);
  if (!profile) co_return std::unexpected(profile.error());
  const auto minimum = parse_semantic_version(profile->minimum_client_version);
  if (!minimum) co_return std::unexpected(std::string(kServiceVersionInvalid));
  const auto own = parse_semantic_version(kClientVersion);
  if (!own) co_return std::unexpected(std::string(kClientVersionInvalid));
  if (profile->api_version != kServiceApiVersion || compare_versions(*own, *minimum) < 0) {
    co_return std::unexpected(std::string(kIncompatible));
  }
  auto state = lock_account_state();
  if (!state) co_return std::unexpected(state.error());
  if ((*state)->sign_in_generation != generation) co_return std::unexpected(std::string(kSignInChanged));
  if (expected && (expected->generation != (*state)->sign_in_generation || expected->user_id != profile->user.id ||
                   !previous_user || *previous_user != expected->user_id)) {
    co_return std::unexpected(std::string(kBindingNotApplied));
  }
  (*state)->profile = *profile;
  co_return std::move(*profile);
}

boost::asio::awaitable<AccountResult<Profile>> AccountClient::confirm_binding(AccountIdentity expected,
                                                                              bool google_required) const {
  auto profile = co_await fetch_profile(std::move(expected));
  if (!profile) co_return profile;
  if (google_required) {
    const auto& methods = profile->user.login_methods;
    if (std::find(methods.begin(), methods.end(), "google") == methods.end()) {
      co_return std::unexpected(std::string(kGoogleNotLinked));
    }
  }
  co_return profile;
}

AccountResult<AccountIdentity> AccountClient::current_identity() const {
  auto state = lock_account_state();
  if (!state) return std::unexpected(state.error());
  if (!(*state)->profile) return std::unexpected(std::string(kSignInFirst));
  return AccountIdentity{(*state)->profile->user.id, (*state)->sign_in_generation};
}

AccountResult<void> AccountClient::ensure_same_account(const AccountIdentity& identity) const {
  auto state = lock_account_state();
  if (!state) return std::unexpected(state.error());
  if (!(*state)->profile || (*state)->sign_in_generation != identity.generation ||
      (*state)->profile->user.id != identity.user_id) {
    return std::unexpected(std::string(kBindingStopped));
  }
  return {};
}

std::optional<Profile> AccountClient::profile_snapshot() const {
  auto state = lock_account_state();
  if (!state) return std::nullopt;
  return (*state)->profile;
}

boost::asio::awaitable<AccountResult<std::vector<Usage>>> AccountClient::fetch_usage() const {
  if (auto address = endpoint("/v1/usage"); !address) co_return std::unexpected(address.error());
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(token.error());
  auto reply = co_await send_get("/v1/usage", std::move(*token));
  if (!reply) co_return std::unexpected(reply.error());
  co_return read_json_response<std::vector<Usage>>(*reply);
}

boost::asio::awaitable<AccountResult<std::vector<LedgerEntry>>> AccountClient::fetch_ledger() const {
  if (auto address = endpoint("/v1/ledger"); !address) co_return std::unexpected(address.error());
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(token.error());
  auto reply = co_await send_get("/v1/ledger", std::move(*token));
  if (!reply) co_return std::unexpected(reply.error());
  co_return read_json_response<std::vector<LedgerEntry>>(*reply);
}

boost::asio::awaitable<AccountResult<AuthCapabilities>> AccountClient::fetch_capabilities() const {
  auto reply = co_await send_get("/v1/auth/capabilities", std::nullopt);
  if (!reply) co_return std::unexpected(reply.error());
  co_return read_json_response<AuthCapabilities>(*reply);
}

AccountResult<std::string> AccountClient::hosted_relay_url(std::string_view provider) const {
  static constexpr std::array<std::string_view, 4> kNames = {"doubao", "gemini", "openai", "qwen"};
  if (std::find(kNames.begin(), kNames.end(), provider) == kNames.end()) {
    return std::unexpected(std::string(kUnsupportedProvider));
  }
  auto address = endpoint(fmt::format("/v1/proxy/{}/realtime", provider));
  if (!address) return std::unexpected(address.error());
  const bool secure = base_url_.scheme() == "https";
  auto set = address->set_scheme(secure ? "wss" : "ws");
  (void)set;
  return std::string(address->buffer());
}

boost::asio::awaitable<AccountResult<Profile>> refresh_account(const AccountClient& client) {
  co_return co_await client.fetch_profile();
}

AccountResult<std::string> hosted_relay_url(const AccountClient& client, std::string_view provider) {
  return client.hosted_relay_url(provider);
}

}  // namespace zorvel::app
