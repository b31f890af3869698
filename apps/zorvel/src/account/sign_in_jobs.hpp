#pragma once
// The jobs of the sign-in dialog and the account page that change the signed-in state or need
// the browser: SMS sign-in, phone binding, Google sign-in and binding in the system browser,
// the recharge link, and sign-out. Each body runs on a job's own single-threaded runtime
// (run_on_worker_runtime) and ends with one value or one error text for its result handler.
//
// Cancellable jobs take the receiving side of a fresh stop signal per attempt
// (engine::StopSignal). A raised value or a dropped sending side both count as a cancel. A
// job whose signal is already raised when it starts sends nothing; otherwise it races its
// request against the signal, the signal polled first, so a cancel that is ready at the same
// moment as the reply wins.
//
// Undo of a sign-in: a cancelled or overtaken sign-in revokes exactly the refresh token that
// its own attempt stored (AccountClient::revoke_session), never whichever session happens to
// be current; an attempt that stored nothing undoes nothing. The sign-in jobs therefore return
// that token beside the profile (`SignedIn`, kept in memory only) for their result handlers.
//
//   run_on_worker_runtime<SignedIn>([=] { return run_sms_verify(client, id, code, stop_rx); }, window, on_result);
//
// No token, code, state or verifier is ever logged.

#include "account/account_client.hpp"
#include "account/account_lookups.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/base/watch.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

// The receiving side of one attempt's stop signal.
using CancelReceiver = base::WatchReceiver<bool>;

inline constexpr std::string_view kSignInCancelledText = "登录已取消";
inline constexpr std::string_view kBindingCancelledText = "绑定已取消";

// A completed sign-in: the profile of the new session and the refresh token it stored.
struct SignedIn {
  Profile profile;
  std::string refresh_token;
};

// ---- SMS sign-in ----------------------------------------------------------------------------

// POST /v1/auth/sms/send {"phone"}, then the reply as SmsSendResponse.
// "登录已取消" when cancelled.
boost::asio::awaitable<std::expected<SmsSendResponse, std::string>> run_sms_send(AccountClient client,
                                                                                 std::string phone,
                                                                                 CancelReceiver cancel);

// POST /v1/auth/sms/verify {"challenge_id","code"}; the tokens stored; the profile read.
// A cancel during the request stores nothing; one raised after the tokens were stored revokes
// them (scoped) and ends with "登录已取消". A failed profile read leaves the session signed in.
boost::asio::awaitable<std::expected<SignedIn, std::string>> run_sms_verify(AccountClient client,
                                                                            std::string challenge_id,
                                                                            std::string code,
                                                                            CancelReceiver cancel);

// ---- Sign-out and undo ----------------------------------------------------------------------

// The user's sign-out: AccountClient::logout.
boost::asio::awaitable<std::expected<void, std::string>> run_sign_out(AccountClient client);

// The undo of one sign-in attempt: revokes `refresh_token` at the service and clears the local
// sign-in only while that token is still the stored one.
boost::asio::awaitable<std::expected<void, std::string>> run_undo_sign_in(AccountClient client,
                                                                          std::string refresh_token);

// ---- Google in the system browser -----------------------------------------------------------

// What one Google sign-in attempt stored, shared by its flow and its job (one runtime, no lock).
struct SignInAttempt {
  bool abandoned = false;                   // the job gave the flow up: it stores nothing more
  std::optional<std::string> stored_token;  // the refresh token this attempt stored
};

struct BrowserFlowOptions {
  BrowserOpener opener = open_in_browser;
  const base::Clock* clock = &base::real_clock();  // the 300 s and 10 s limits
};

// The Google sign-in: loopback listener, start, browser, callback, exchange, tokens, profile.
// A cancel abandons the flow where it stands (listener closed) and undoes what it stored.
boost::asio::awaitable<std::expected<SignedIn, std::string>> run_google_sign_in(AccountClient client,
                                                                                CancelReceiver cancel,
                                                                                BrowserFlowOptions options = {});

// The Google binding of the signed-in account, confirmed by a profile read that lists "google".
boost::asio::awaitable<std::expected<Profile, std::string>> run_google_bind(AccountClient client,
                                                                            CancelReceiver cancel,
                                                                            BrowserFlowOptions options = {});

// ---- Phone binding --------------------------------------------------------------------------

// AccountClient::bind_sms_send / bind_sms_verify as job bodies.
boost::asio::awaitable<std::expected<SmsSendResponse, std::string>> run_bind_sms_send(AccountClient client,
                                                                                      std::string phone,
                                                                                      CancelReceiver cancel);
boost::asio::awaitable<std::expected<Profile, std::string>> run_bind_sms_verify(AccountClient client,
                                                                                std::string challenge_id,
                                                                                std::string code,
                                                                                CancelReceiver cancel);

// ---- Recharge link --------------------------------------------------------------------------

// AccountClient::recharge_intent as a job body.
boost::asio::awaitable<std::expected<PendingRechargeLink, std::string>> run_recharge_intent(AccountClient client);

}  // namespace zorvel::app
