#pragma once
// AccountClient: the program's one client of the hosted service.
//
// It holds the service's base address, one HTTPS client and the signed-in state. The start-up
// creates it once (`AccountClient::create()`); copies go to the account jobs, the engine, the
// venue worker and the voice code. A copy copies the base address and shares everything else:
// all copies see the same tokens and profile. Any copy may be used from any thread; every
// asynchronous operation runs on the awaiting coroutine's (single-threaded) executor.
//
// Request conventions (every request goes through them):
//   - endpoint(path) resolves an absolute path against the base address: the base address's
//     own path, query and fragment are replaced; scheme, host and port stay.
//   - POST: a fresh random UUID v4 `Idempotency-Key` per operation, a compact JSON body with
//     "application/json", `Authorization: Bearer` only where the caller passes a token. When an
//     attempt gets no reply (connection, TLS, time-out, a broken or unreadable reply) it is sent
//     once more at once with the same key; a second failure is "Zorvel 服务端不可达". A reply
//     with any status, 500 included, is never repeated.
//   - GET: sent once; no reply is "Zorvel 服务端不可达".
//   - Each attempt has 15 s from connecting until the reply body has been read; reply bodies
//     are capped at 4 MiB. TLS 1.2/1.3 with peer, host-name and SNI checks against the system
//     trust store; the system proxy is honoured; redirects are never followed (a 3xx is a
//     non-2xx reply, so a bearer token never leaves the base origin).
//   - Replies: a 2xx body is read strictly as the expected record ("服务返回的数据无效" when it
//     does not read); another status gives the `ServerError` text of the body, or "服务请求失败："
//     with the status and its reason phrase ("服务请求失败：502 Bad Gateway").
//
// Signed-in state (behind one state mutex, never held across a request): the refresh token
// (kept protected in `auth.dpapi`, set in memory only after the file holds it), the access
// token with its expiry on the monotonic clock, the last profile, and `sign_in_generation`,
// which every completed sign-out moves on. A refresh lock (asynchronous, one holder, across
// threads and runtimes) serialises token refreshes and sign-out, so concurrent callers that
// find the access token expired send one refresh and share its result. Lock order: refresh
// lock, then the token file, then the state mutex.
//
// A refresh token loaded at start-up is a held session, with or without a profile
// (`session_held`); only a completed sign-out drops it. An `auth.dpapi` that cannot be read
// does not stop the client: it starts signed out and `token_load_failure` says why.
//
//   auto client = AccountClient::create();             // reads ZORVEL_SERVER_URL and auth.dpapi
//   if (!client) show(client.error());
//   auto profile = co_await client->fetch_profile();   // on a job's runtime
//
// No token, key or secret is ever logged.

#include "account/account_lookups.hpp"
#include "account/account_texts.hpp"
#include "account/async_mutex.hpp"
#include "account/records.hpp"
#include "account/token_file.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/base/watch.hpp"
#include "zorvel/platform/secret_store.hpp"
#include "zorvel/providers/https_client.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

// Every failure of an account operation: one short Chinese sentence for the user.
using AccountError = std::string;
template <typename T>
using AccountResult = std::expected<T, AccountError>;

// This client's own version, and the interface version it speaks.
inline constexpr std::string_view kClientVersion = "0.1.0";
inline constexpr std::uint32_t kServiceApiVersion = 1;

// The service address used when ZORVEL_SERVER_URL is unset or blank.
inline constexpr std::string_view kBuiltInServerUrl = "https://api.zorvel.app";

inline constexpr std::chrono::seconds kServiceAttemptLimit{15};
inline constexpr std::size_t kMaxServiceReplyBytes = 4u << 20;

// Plain HTTP to a loopback host is accepted only in a build made with the development option
// ZORVEL_DEV_LOOPBACK_HTTP, which no preset, script or CI sets.
#ifdef ZORVEL_DEV_LOOPBACK_HTTP
inline constexpr bool kLoopbackHttpAllowed = true;
#else
inline constexpr bool kLoopbackHttpAllowed = false;
#endif

// The base address from the value of ZORVEL_SERVER_URL (none: unset): trimmed; blank gives the
// built-in address; otherwise an absolute URL with a host ("ZORVEL_SERVER_URL 无效") whose
// scheme, in any letter case, is https, or http to a loopback host when `allow_loopback_http`
// ("Zorvel 服务必须使用 HTTPS；本机 loopback 例外仅限开发构建").
AccountResult<boost::urls::url> parse_server_url(const std::optional<std::string>& value, bool allow_loopback_http);

// The binding flows' view of "the same account": the stored profile's user id and the
// sign-in generation when it was taken.
struct AccountIdentity {
  std::string user_id;
  std::uint64_t generation = 0;
  friend bool operator==(const AccountIdentity&, const AccountIdentity&) = default;
};

struct AccountState {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;  // present: signed in
  std::optional<Profile> profile;
  std::optional<base::Clock::time_point> access_expires_at;
  std::uint64_t sign_in_generation = 0;
};

// The state behind its mutex; `unusable` once a holder failed while holding it.
struct AccountStateCell {
  std::mutex mutex;
  bool unusable = false;
  AccountState state;
};

// A reply that arrived: its status, body and the path of its address.
struct ServiceReply {
  unsigned status = 0;
  std::string body;
  std::string path;
};

// The text of a ServerError reply to a request with this address path: the phone-conflict
// sentence for IDENTITY_CONFLICT on the phone-binding paths, else "<code>: <message>".
std::string server_error_text(std::string_view path, const ServerError& error);

// "服务请求失败：" + the status as three digits + " " + its reason phrase ("<unknown status
// code>" when it has none).
std::string request_failed_text(unsigned status);

// The reply as the expected record, or its error text (see the header comment).
template <typename T>
AccountResult<T> read_json_response(const ServiceReply& reply) {
  if (reply.status >= 200 && reply.status <= 299) {
    auto record = read_reply<T>(reply.body);
    if (!record) return std::unexpected(std::string(account_text::kInvalidData));
    return std::move(*record);
  }
  if (auto error = read_reply<ServerError>(reply.body)) return std::unexpected(server_error_text(reply.path, *error));
  return std::unexpected(request_failed_text(reply.status));
}

struct BrowserFlowOptions;  // sign_in_jobs.hpp
struct SignInAttempt;       // sign_in_jobs.hpp

struct AccountClientConfig {
  std::optional<std::string> server_url;             // the ZORVEL_SERVER_URL value; none: unset
  std::filesystem::path token_file;                  // auth.dpapi
  std::optional<platform::SecretStore> protection;   // none: the current user's
  const base::Clock* clock = &base::real_clock();    // the access tokens' expiry
  providers::HttpsLimits limits{kServiceAttemptLimit, kServiceAttemptLimit, kMaxServiceReplyBytes};
  platform::EnvLookup proxy_env = platform::process_environment();
  bool allow_loopback_http = kLoopbackHttpAllowed;
};

class AccountClient {
 public:
  // From the process: ZORVEL_SERVER_URL, and `auth.dpapi` in the settings folder.
  static AccountResult<AccountClient> create();
  // Errors: the base address's texts, the settings folder's text, the HTTPS client's text.
  // An unreadable token file is no error (see token_load_failure).
  static AccountResult<AccountClient> create(AccountClientConfig config);

  const boost::urls::url& base_url() const noexcept { return base_url_; }

  // Why `auth.dpapi` could not be read at creation, as an interface text (TokenLoadError::text;
  // the details went to the diagnostic line); the client then started signed out and keeps the
  // file aside at the next save. None when it was read or missing.
  const std::optional<AccountError>& token_load_failure() const noexcept;

  // The absolute address of `path` ("/v1/me"), or "服务地址无效".
  AccountResult<boost::urls::url> endpoint(std::string_view path) const;

  // ---- Requests -------------------------------------------------------------------------------

  // A POST of `json_body` to `path` by the POST convention; `bearer`: the access token for the
  // Authorization header; `key`: the Idempotency-Key (none: a fresh one). The reply of any
  // status, or the error text.
  boost::asio::awaitable<AccountResult<ServiceReply>> send_post(std::string path, std::string json_body,
                                                                std::optional<std::string> bearer = std::nullopt,
                                                                std::optional<std::string> key = std::nullopt) const;
  // A GET of `path`, once.
  boost::asio::awaitable<AccountResult<ServiceReply>> send_get(std::string path,
                                                               std::optional<std::string> bearer) const;

  // ---- Tokens ---------------------------------------------------------------------------------

  // Stores a sign-in result: the file first (on failure nothing changes and the error is the
  // file's), then the state. The access token counts as expired 30 s before
  // `expires_in_seconds` ends.
  AccountResult<void> store_tokens(const TokenResponse& tokens) const;

  // A valid access token, refreshing it (POST /v1/auth/refresh) when it has expired.
  //
  // The service rotates refresh tokens: the one sent is spent once the reply arrives. A new one
  // that cannot be written to `auth.dpapi` (a folder that cannot be written, a full disk) is
  // therefore kept in memory for the run, and every later call tries to write it again before
  // anything else until the file holds it. A refresh that the service refuses (400 or 401: the
  // token is not valid any more) signs out here, as a completed sign-out does, and fails with
  // "登录已失效，请重新登录"; `sign_in_refused` then tells the account screens why.
  //
  // No refresh is sent that nothing could take up again should the program end before its new
  // token is written: before sending, the refresh's Idempotency-Key is noted beside the token
  // file (AuthTokenFile::note_refresh), and a refresh of the token the file holds under a noted
  // key is asked again under it. When the note cannot be written, or the token in use is held in
  // memory only, the refresh waits: nothing is sent, the token on disk stays unspent, the call
  // fails with "登录信息无法写入设置文件夹，为免丢失登录暂不续期，稍后会自动重试", and the next
  // call tries again.
  boost::asio::awaitable<AccountResult<std::string>> access_token() const;

  // Writes a refresh token that is held in memory only; true when the file holds the token in
  // use (or none is held). Any thread; never sends. The save watch calls it while the token is
  // unsaved, and the exit once more.
  bool save_pending_token() const;
  // Whether a refresh token is held in memory only (its write failed and no later write
  // succeeded), and how many rotated tokens could not be written so far (the retries of
  // save_pending_token count none). Any thread.
  bool token_unsaved() const;
  std::uint64_t token_save_failures() const noexcept;
  // How many times a token held in memory only was then written (a sign-out that drops one
  // writes nothing and counts none).
  std::uint64_t kept_tokens_saved() const noexcept;
  // Whether a refresh waits because its note could not be written (until a refresh is noted, or
  // a sign-in or sign-out replaces the token); how many refreshes waited so far (one per spell);
  // how many that waited went ahead later with their new token written. Any thread.
  bool refresh_waiting() const noexcept;
  std::uint64_t refreshes_held() const noexcept;
  std::uint64_t held_refreshes_done() const noexcept;
  // Whether the session ended because the service refused its refresh token (until the next
  // sign-in stores tokens).
  bool sign_in_refused() const;

  // The access token while it is valid; never sends, never waits for the refresh lock.
  std::optional<std::string> cached_access_token() const;

  // Sign-out: revokes the refresh token (POST /v1/auth/logout), then deletes `auth.dpapi`,
  // clears the state and moves `sign_in_generation` on. A 2xx confirms the revocation; a 400 or
  // 401 means the service no longer knows the token, which signs out as well. No reply or
  // another status keeps everything: "服务端撤销尚未确认，请联网后重试退出登录".
  boost::asio::awaitable<AccountResult<void>> logout() const;

  // A refresh token is held (loaded at start-up or stored by a sign-in), with or without a
  // profile. False when the state is unusable.
  bool session_held() const;

  // ---- Profile --------------------------------------------------------------------------------

  // GET /v1/me with the version checks; stores the profile unless a sign-out completed
  // meanwhile ("登录状态已改变") or, with `expected`, it belongs to another account
  // ("账号已切换，绑定结果未生效").
  boost::asio::awaitable<AccountResult<Profile>> fetch_profile(
      std::optional<AccountIdentity> expected = std::nullopt) const;
  // fetch_profile(expected); with `google_required`, fails with "Google 绑定尚未生效，请刷新账户后确认"
  // unless the user's login methods hold "google" (the profile stays stored).
  boost::asio::awaitable<AccountResult<Profile>> confirm_binding(AccountIdentity expected, bool google_required) const;
  AccountResult<AccountIdentity> current_identity() const;
  AccountResult<void> ensure_same_account(const AccountIdentity& identity) const;
  // A copy of the stored profile; never sends.
  std::optional<Profile> profile_snapshot() const;

  // GET /v1/usage, GET /v1/ledger (signed in), GET /v1/auth/capabilities (no sign-in).
  boost::asio::awaitable<AccountResult<std::vector<Usage>>> fetch_usage() const;
  boost::asio::awaitable<AccountResult<std::vector<LedgerEntry>>> fetch_ledger() const;
  boost::asio::awaitable<AccountResult<AuthCapabilities>> fetch_capabilities() const;

  // The relay WebSocket address for a provider name ("doubao", "gemini", "openai", "qwen",
  // exactly): "/v1/proxy/<name>/realtime" on the base address with wss (ws for a plain base).
  AccountResult<std::string> hosted_relay_url(std::string_view provider) const;

  // ---- Sign-in, binding and recharge (sign_in_jobs.hpp runs them as jobs) ------------------

  // POST /v1/auth/sms/send {"phone"} (no Authorization), read as SmsSendResponse.
  boost::asio::awaitable<AccountResult<SmsSendResponse>> sms_send(std::string phone) const;
  // POST /v1/auth/sms/verify {"challenge_id","code"}, read as TokenResponse; stores nothing.
  boost::asio::awaitable<AccountResult<TokenResponse>> sms_verify(std::string challenge_id, std::string code) const;

  // The phone binding of the signed-in account (bearer; cancel checked first, raced against the
  // transmission; the account must not change before the request is sent).
  boost::asio::awaitable<AccountResult<SmsSendResponse>> bind_sms_send(std::string phone,
                                                                      base::WatchReceiver<bool> cancel) const;
  // As bind_sms_send for POST /v1/auth/bind/sms/verify; a bound reply is confirmed by a profile
  // read against the identity taken at the start.
  boost::asio::awaitable<AccountResult<Profile>> bind_sms_verify(std::string challenge_id, std::string code,
                                                                base::WatchReceiver<bool> cancel) const;

  // The Google sign-in flow (without the cancel handling): `attempt` records the refresh token
  // it stores, and once `attempt` is abandoned the flow stores nothing more.
  boost::asio::awaitable<AccountResult<Profile>> google_sign_in(const BrowserFlowOptions& options,
                                                               std::shared_ptr<SignInAttempt> attempt) const;
  // The Google binding flow for `identity` (without the cancel handling and the confirmation).
  boost::asio::awaitable<AccountResult<void>> google_bind(AccountIdentity identity,
                                                         const BrowserFlowOptions& options) const;

  // A checked recharge page link: the account's intent link, or the plain page when nobody is
  // signed in (see recharge.hpp).
  boost::asio::awaitable<AccountResult<PendingRechargeLink>> recharge_intent() const;

  // The undo of one sign-in: revokes `refresh_token` (POST /v1/auth/logout) and, when the
  // service confirms it (2xx, 400, 401), clears the local sign-in only while that token is
  // still the stored one. Another session stays untouched either way.
  boost::asio::awaitable<AccountResult<void>> revoke_session(std::string refresh_token) const;

  // ---- The state ------------------------------------------------------------------------------

  // Access to the state while the guard lives. A holder that leaves by an exception marks the
  // state unusable: from then on every operation that needs it fails with "账户状态不可用".
  class StateGuard {
   public:
    AccountState* operator->() const noexcept { return state_; }
    AccountState& operator*() const noexcept { return *state_; }
    ~StateGuard();
    StateGuard(StateGuard&&) noexcept = default;
    StateGuard& operator=(StateGuard&&) = delete;

   private:
    friend class AccountClient;
    explicit StateGuard(AccountStateCell& cell);
    std::unique_lock<std::mutex> lock_;
    AccountStateCell* cell_ = nullptr;
    AccountState* state_ = nullptr;
    int exceptions_ = 0;
  };
  AccountResult<StateGuard> lock_account_state() const;

  struct Shared;

 private:
  AccountClient(boost::urls::url base, std::shared_ptr<Shared> shared)
      : base_url_(std::move(base)), shared_(std::move(shared)) {}

  // The refresh's store: the state always, the file when it can be written (else kept for a
  // later try, see access_token).
  AccountResult<void> store_refreshed_tokens(const TokenResponse& tokens) const;
  // The local sign-out after the service refused `refresh_token` (nothing when another token is
  // held by now).
  AccountResult<void> end_refused_session(const std::string& refresh_token) const;

  boost::asio::awaitable<AccountResult<ServiceReply>> send(boost::beast::http::verb method, std::string path,
                                                           std::optional<std::string> body,
                                                           std::optional<std::string> bearer, bool repeat,
                                                           bool idempotency_key = true,
                                                           std::optional<std::string> key = std::nullopt) const;

  // A binding step's POST for the signed-in account: the cancel flag is checked first and raced
  // against the transmission, and the account must not change while the token is fetched.
  // The identity taken at the start and the reply of any status.
  struct BindingReply {
    AccountIdentity identity;
    ServiceReply reply;
  };
  boost::asio::awaitable<AccountResult<BindingReply>> bound_post(std::string path, std::string json_body,
                                                                 base::WatchReceiver<bool> cancel) const;

  boost::urls::url base_url_;
  std::shared_ptr<Shared> shared_;
};

// fetch_profile without an expected identity (the account watchdog's and start-up's check).
boost::asio::awaitable<AccountResult<Profile>> refresh_account(const AccountClient& client);

// client.hosted_relay_url(provider).
AccountResult<std::string> hosted_relay_url(const AccountClient& client, std::string_view provider);

// A fresh random version-4 UUID in its hyphenated lower-case form.
std::string new_idempotency_key();

}  // namespace zorvel::app
