#include "account/sign_in_jobs.hpp"

#include "account/cancel_race.hpp"
#include "account/reply_json.hpp"
#include "account/text_error.hpp"

namespace zorvel::app {

namespace asio = boost::asio;
using namespace account_text;

namespace {

constexpr std::string_view kBindingUnconfirmed = "绑定未确认，请重试";

}  // namespace

// ---- SMS sign-in ----------------------------------------------------------------------------

asio::awaitable<AccountResult<SmsSendResponse>> AccountClient::sms_send(std::string phone) const {
  if (!endpoint("/v1/auth/sms/send")) co_return fail(kAddressInvalid);
  auto reply = co_await send_post("/v1/auth/sms/send", "{\"phone\":" + json_quoted(phone) + "}");
  if (!reply) co_return std::unexpected(reply.error());
  co_return read_json_response<SmsSendResponse>(*reply);
}

asio::awaitable<AccountResult<TokenResponse>> AccountClient::sms_verify(std::string challenge_id,
                                                                        std::string code) const {
  if (!endpoint("/v1/auth/sms/verify")) co_return fail(kAddressInvalid);
  auto reply = co_await send_post("/v1/auth/sms/verify", "{\"challenge_id\":" + json_quoted(challenge_id) +
                                                             ",\"code\":" + json_quoted(code) + "}");
  if (!reply) co_return std::unexpected(reply.error());
  co_return read_json_response<TokenResponse>(*reply);
}

asio::awaitable<std::expected<SmsSendResponse, std::string>> run_sms_send(AccountClient client, std::string phone,
                                                                          CancelReceiver cancel) {
  auto owner = std::make_shared<const AccountClient>(client);
  co_return co_await unless_cancelled(cancel, std::string(kSignInCancelledText),
                                      holding(owner, owner->sms_send(std::move(phone))));
}

asio::awaitable<std::expected<SignedIn, std::string>> run_sms_verify(AccountClient client, std::string challenge_id,
                                                                     std::string code, CancelReceiver cancel) {
  auto owner = std::make_shared<const AccountClient>(client);
  auto tokens = co_await unless_cancelled(cancel, std::string(kSignInCancelledText),
                                          holding(owner, owner->sms_verify(std::move(challenge_id), std::move(code))));
  if (!tokens) co_return std::unexpected(tokens.error());
  if (auto stored = client.store_tokens(*tokens); !stored) co_return std::unexpected(stored.error());
  std::string refresh_token = tokens->refresh_token;
  // Only a raised value counts here, not a sender that was merely replaced.
  if (cancel.get()) {
    (void)co_await client.revoke_session(refresh_token);
    co_return fail(kSignInCancelledText);
  }
  auto profile = co_await client.fetch_profile();
  if (!profile) co_return std::unexpected(profile.error());
  co_return SignedIn{std::move(*profile), std::move(refresh_token)};
}

// ---- Sign-out and undo ----------------------------------------------------------------------

asio::awaitable<std::expected<void, std::string>> run_sign_out(AccountClient client) {
  co_return co_await client.logout();
}

asio::awaitable<std::expected<void, std::string>> run_undo_sign_in(AccountClient client, std::string refresh_token) {
  co_return co_await client.revoke_session(std::move(refresh_token));
}

// ---- Phone binding --------------------------------------------------------------------------

asio::awaitable<AccountResult<AccountClient::BindingReply>> AccountClient::bound_post(
    std::string path, std::string json_body, base::WatchReceiver<bool> cancel) const {
  if (cancel.get()) co_return fail(kBindingCancelledText);
  auto identity = current_identity();
  if (!identity) co_return std::unexpected(identity.error());
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(token.error());
  if (auto same = ensure_same_account(*identity); !same) co_return std::unexpected(same.error());
  if (!endpoint(path)) co_return fail(kAddressInvalid);
  auto owner = std::make_shared<const AccountClient>(*this);
  auto reply = co_await unless_cancelled(
      cancel, std::string(kBindingCancelledText),
      holding(owner, owner->send_post(std::move(path), std::move(json_body), std::move(*token))));
  if (!reply) co_return std::unexpected(reply.error());
  co_return BindingReply{std::move(*identity), std::move(*reply)};
}

asio::awaitable<AccountResult<SmsSendResponse>> AccountClient::bind_sms_send(std::string phone,
                                                                             base::WatchReceiver<bool> cancel) const {
  auto sent = co_await bound_post("/v1/auth/bind/sms/send", "{\"phone\":" + json_quoted(phone) + "}",
                                  std::move(cancel));
  if (!sent) co_return std::unexpected(sent.error());
  co_return read_json_response<SmsSendResponse>(sent->reply);
}

asio::awaitable<AccountResult<Profile>> AccountClient::bind_sms_verify(std::string challenge_id, std::string code,
                                                                       base::WatchReceiver<bool> cancel) const {
  auto sent = co_await bound_post(
      "/v1/auth/bind/sms/verify",
      "{\"challenge_id\":" + json_quoted(challenge_id) + ",\"code\":" + json_quoted(code) + "}", std::move(cancel));
  if (!sent) co_return std::unexpected(sent.error());
  auto bound = read_json_response<BoundResponse>(sent->reply);
  if (!bound) co_return std::unexpected(bound.error());
  if (!bound->bound) co_return fail(kBindingUnconfirmed);
  co_return co_await confirm_binding(sent->identity, false);
}

asio::awaitable<std::expected<SmsSendResponse, std::string>> run_bind_sms_send(AccountClient client, std::string phone,
                                                                               CancelReceiver cancel) {
  co_return co_await client.bind_sms_send(std::move(phone), std::move(cancel));
}

asio::awaitable<std::expected<Profile, std::string>> run_bind_sms_verify(AccountClient client,
                                                                         std::string challenge_id, std::string code,
                                                                         CancelReceiver cancel) {
  co_return co_await client.bind_sms_verify(std::move(challenge_id), std::move(code), std::move(cancel));
}

// ---- Recharge link --------------------------------------------------------------------------

asio::awaitable<std::expected<PendingRechargeLink, std::string>> run_recharge_intent(AccountClient client) {
  co_return co_await client.recharge_intent();
}

}  // namespace zorvel::app
