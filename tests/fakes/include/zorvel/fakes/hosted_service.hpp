#pragma once
// A fake of the hosted service: HTTPS on 127.0.0.1 with an ephemeral port and a TestPki
// certificate, on its own thread. It answers the account routes from a small account model,
// lets a test script the reply of any route, logs every request, and carries the relay
// WebSocket (/v1/proxy/qwen/realtime, on the same port, so the relay address derives from the
// base address) to a provider fake.
//
//   FakeHostedService service({.pki = &pki});
//   auto tokens = service.sign_in();                        // a refresh token for auth.dpapi
//   service.script("POST", "/v1/auth/refresh", {.action = HostedReply::Action::Drop});
//   ... ZORVEL_SERVER_URL = service.base_url() ...
//   service.count("GET", "/v1/me");
//
// The model:
//   POST /v1/auth/refresh   {"refresh_token"}: a known one is rotated (revoked, a new pair issued:
//                           TokenResponse with the configured lifetime); else 401 ServerError.
//   POST /v1/auth/logout    {"refresh_token"}: a known one is revoked (200 {}); else 401.
//   GET  /v1/me             with a valid "Authorization: Bearer": the profile; else 401.
//   GET  /v1/usage, /v1/ledger   (bearer) the usage list and ledger as set (default []).
//   GET  /v1/auth/capabilities   (no sign-in) the capabilities as set (default both true).
//   POST with an Idempotency-Key seen before on the same route: the first reply again.
//   WebSocket upgrade on /v1/proxy/qwen/realtime with a valid bearer: carried frame by frame
//   to ws://127.0.0.1:<provider_port>/ (401 without a valid bearer or a provider port).
// Anything else is 404 with a ServerError body.
//
//   POST /v1/auth/sms/send  {"phone"}: a challenge ("challenge-<n>", 300 s, resend after 60 s).
//   POST /v1/auth/sms/verify {"challenge_id","code"}: the sms code (default "123456") for a known
//                           challenge issues a token pair; else 400 INVALID_CODE.
//   POST /v1/auth/bind/sms/send, /v1/auth/bind/sms/verify (bearer): as above; a good code adds
//                           "sms" to the profile's login methods and answers {"bound":true}.
//   POST /v1/auth/google/start {"state","code_challenge","loopback_uri"[,"intent":"bind" with
//                           bearer]}: {"authorization_url": base + "/fake-google/authorize?session=<n>"}.
//   GET  /fake-google/authorize?session=<n>: 302 to the loopback address with the state and, by
//                           the Google outcome set (default Code): a 43-character handoff_code
//                           (sign-in) or bound=google (binding, which adds "google" and an email
//                           to the profile); or error=cancelled / identity_conflict / access_denied.
//   POST /v1/auth/exchange  {"code_verifier","handoff_code"}: a token pair once, when the code is
//                           known and SHA-256 of the verifier (base64url) is the session's challenge.
//   POST /v1/auth/recharge-intent (bearer, no body): {"url": base + "/account/recharge?intent=rch_...",
//                           "expires_at_ms": now + 10 min}.
// Refresh tokens revoked through /v1/auth/logout are listed in the revocation log.
//
// A scripted reply is used instead of the model for as many requests of its route as its
// count says, in the order they were scripted; a delayed reply is sent after its delay; Drop
// reads the request and closes the connection; Stall reads it and then says nothing until the
// service is destroyed. `refuse_connections` closes every new connection before TLS.

#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::fakes {

struct HostedReply {
  enum class Action : std::uint8_t { Answer, Drop, Stall };
  Action action = Action::Answer;
  unsigned status = 200;
  std::string body{};
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<std::string, std::string>> headers{};  // e.g. Location for a 3xx
  // Runs on the service's thread once the request is read and any delay has passed, before
  // the reply: what a test needs to have happened while the request was in flight.
  std::function<void()> before_reply{};
  // true: the status, body and headers are the account model's own (a refresh rotates the token
  // as an unscripted one does); the script adds only its delay, action and before_reply.
  bool answer_from_model = false;
};

struct HostedTokens {
  std::string access_token;
  std::string refresh_token;
};

class FakeHostedService {
 public:
  struct Options {
    const TestPki* pki = nullptr;     // required: the server certificate
    std::uint16_t provider_port = 0;  // the relay's far end on 127.0.0.1 (plain ws); 0: no relay
  };

  explicit FakeHostedService(Options options);
  ~FakeHostedService();
  FakeHostedService(const FakeHostedService&) = delete;
  FakeHostedService& operator=(const FakeHostedService&) = delete;

  std::uint16_t port() const noexcept;
  // "https://<host>:<port>".
  std::string base_url(std::string_view host = "127.0.0.1") const;

  // ---- Scripts ----
  void script(std::string method, std::string path, HostedReply reply, std::size_t times = 1);
  void clear_scripts();
  void refuse_connections(bool refuse);
  // An outage: while down the port refuses connections and every open connection (relay
  // WebSockets included) has been cut; back up, the same port listens again. The account model
  // is kept, as a real service's database outlives its processes.
  void set_down(bool down);

  // ---- The account model ----
  // Issues a valid token pair, as a completed sign-in would.
  HostedTokens sign_in();
  bool refresh_token_valid(const std::string& token) const;
  bool access_token_valid(const std::string& token) const;
  void revoke_all_tokens();
  // expires_in_seconds of the pairs issued from now on (default 3600).
  void set_access_lifetime(std::uint64_t seconds);
  nlohmann::json profile() const;
  void set_profile(nlohmann::json profile);
  void update_profile(const std::function<void(nlohmann::json&)>& change);
  void set_usage(nlohmann::json usage);
  void set_ledger(nlohmann::json ledger);
  void set_capabilities(nlohmann::json capabilities);
  // The profile a new service starts with: api_version 1, minimum_client_version "0.1.0",
  // a 90 s reserve window, user "user-1" with SMS, a CNY wallet of 10 units available and a
  // price of 20,000 micro per minute per stream.
  static nlohmann::json default_profile();

  // ---- Sign-in, binding and recharge routes ----
  enum class GoogleOutcome : std::uint8_t { Code, Cancelled, IdentityConflict, Failed };
  void set_google_outcome(GoogleOutcome outcome);
  void set_sms_code(std::string code);
  // The refresh tokens that /v1/auth/logout revoked, in order.
  std::vector<std::string> revoked_refresh_tokens() const;
  // The intent-token prefix of the recharge links (the client's own constant must match).
  static constexpr std::string_view kRechargeIntentPrefix = "rch_";

  // ---- The request log (relay upgrades included, as GET) ----
  std::vector<RecordedHttpRequest> requests() const;
  std::size_t count(std::string_view method, std::string_view path) const;
  // Real-time wait until `count(method, path)` reaches `n`.
  bool wait_for(std::string_view method, std::string_view path, std::size_t n,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  std::size_t connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zorvel::fakes
