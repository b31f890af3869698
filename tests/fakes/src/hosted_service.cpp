#include "zorvel/fakes/hosted_service.hpp"

#include "loopback_server.hpp"
#include "ws_carry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/sha.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/socket.h>

namespace zorvel::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

struct ScriptedReply {
  std::string method;
  std::string path;
  HostedReply reply;
  std::size_t remaining = 1;
};

std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

std::string error_body(std::string_view code, std::string_view message) {
  return nlohmann::json{{"code", code}, {"message", message}}.dump();
}

std::string base64url(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 6) {
      out += kAlphabet[(buffer >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

std::string s256(const std::string& verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url(digest.data(), digest.size());
}

std::optional<std::string> string_member(const nlohmann::json& json, const char* key) {
  if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return std::nullopt;
  return json[key].get<std::string>();
}

std::string query_value(std::string_view target, std::string_view key) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == key && eq != std::string_view::npos) return std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

struct GoogleSession {
  std::string state;
  std::string challenge;
  std::string loopback_uri;
  bool bind = false;
  std::string handoff_code;
  bool exchanged = false;
};

}  // namespace

struct FakeHostedService::Impl {
  // Destroyed first (~Impl): the connections' coroutine frames go while the rest still exists.
  std::unique_ptr<asio::io_context> owned_io = std::make_unique<asio::io_context>(1);
  asio::io_context& io = *owned_io;
  // The thread runs until the service is destroyed, also while an outage leaves it no socket.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
  std::optional<tcp::acceptor> acceptor_slot{std::in_place, io};
  ~Impl() {
    acceptor_slot.reset();
    keep_running.reset();  // it refers to the io_context, which goes next
    owned_io.reset();
  }
  Options options;
  std::shared_ptr<ssl::context> tls;
  std::thread thread;
  std::uint16_t port = 0;
  // The open connections' sockets (used on the service's thread only), cut by an outage.
  std::set<int> open_sockets;

  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::deque<ScriptedReply> scripts;
  bool refuse = false;
  std::vector<RecordedHttpRequest> requests;
  std::size_t connections = 0;

  // The account model.
  std::set<std::string> access_tokens;
  std::set<std::string> refresh_tokens;
  std::uint64_t issued = 0;
  std::uint64_t lifetime = 3600;
  nlohmann::json profile = FakeHostedService::default_profile();
  nlohmann::json usage = nlohmann::json::array();
  nlohmann::json ledger = nlohmann::json::array();
  nlohmann::json capabilities = {{"google", true}, {"sms", true}};
  std::map<std::string, std::pair<unsigned, std::string>> idempotent;  // route + key -> reply
  std::string sms_code = "123456";
  std::map<std::string, std::string> challenges;  // id -> phone
  std::uint64_t next_id = 0;
  std::vector<GoogleSession> google_sessions;
  FakeHostedService::GoogleOutcome google_outcome = FakeHostedService::GoogleOutcome::Code;
  std::vector<std::string> revoked;
  std::vector<std::pair<std::string, std::string>> model_headers;  // of the last model reply

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }

  std::pair<unsigned, std::string> challenge_locked(const nlohmann::json& body) {
    const auto phone = string_member(body, "phone");
    if (!phone) return {400, error_body("INVALID_PHONE", "The phone number is not valid.")};
    const std::string id = "challenge-" + std::to_string(++next_id);
    challenges[id] = *phone;
    return {200, nlohmann::json{{"challenge_id", id},
                                {"phone_masked", "+86 138****0000"},
                                {"expires_in_seconds", 300},
                                {"resend_after_seconds", 60}}
                     .dump()};
  }

  bool code_ok_locked(const nlohmann::json& body) {
    const auto id = string_member(body, "challenge_id");
    const auto code = string_member(body, "code");
    return id && code && challenges.count(*id) != 0 && *code == sms_code;
  }

  std::string token_body_locked() {
    const HostedTokens t = issue_locked();
    return nlohmann::json{{"access_token", t.access_token},
                          {"refresh_token", t.refresh_token},
                          {"expires_in_seconds", lifetime}}
        .dump();
  }

  void add_login_method_locked(const std::string& method) {
    auto& methods = profile["user"]["login_methods"];
    for (const auto& m : methods) {
      if (m == method) return;
    }
    methods.push_back(method);
  }

  // Caller holds `mutex`.
  HostedTokens issue_locked() {
    ++issued;
    HostedTokens t{"access-" + std::to_string(issued), "refresh-" + std::to_string(issued)};
    access_tokens.insert(t.access_token);
    refresh_tokens.insert(t.refresh_token);
    return t;
  }

  bool bearer_ok_locked(const RecordedHttpRequest& r) const {
    const auto auth = r.header("Authorization");
    if (!auth || auth->rfind("Bearer ", 0) != 0) return false;
    return access_tokens.count(auth->substr(7)) != 0;
  }

  static std::optional<std::string> refresh_token_of(const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("refresh_token") || !json["refresh_token"].is_string()) return std::nullopt;
    return json["refresh_token"].get<std::string>();
  }

  // The model's answer; caller holds `mutex`.
  std::pair<unsigned, std::string> model_locked(const RecordedHttpRequest& r) {
    const std::string path = path_of(r.target);
    const auto unauthorized = std::pair<unsigned, std::string>{401, error_body("UNAUTHORIZED", "Sign in again.")};
    if (r.method == "POST") {
      const auto key = r.header("Idempotency-Key");
      const std::string memo = path + " " + key.value_or("");
      if (key) {
        if (auto it = idempotent.find(memo); it != idempotent.end()) return it->second;
      }
      std::pair<unsigned, std::string> reply{404, error_body("NOT_FOUND", "No such route.")};
      if (path == "/v1/auth/refresh") {
        const auto token = refresh_token_of(r.body);
        if (!token || refresh_tokens.erase(*token) == 0) {
          reply = {401, error_body("INVALID_REFRESH_TOKEN", "The refresh token is not valid.")};
        } else {
          const HostedTokens t = issue_locked();
          reply = {200, nlohmann::json{{"access_token", t.access_token},
                                       {"refresh_token", t.refresh_token},
                                       {"expires_in_seconds", lifetime}}
                            .dump()};
        }
      } else if (path == "/v1/auth/logout") {
        const auto token = refresh_token_of(r.body);
        if (!token || refresh_tokens.erase(*token) == 0) {
          reply = {401, error_body("INVALID_REFRESH_TOKEN", "The refresh token is not valid.")};
        } else {
          revoked.push_back(*token);
          reply = {200, "{}"};
        }
      } else {
        reply = sign_in_model_locked(r, path);
      }
      if (key) idempotent[memo] = reply;
      return reply;
    }
    if (r.method == "GET") {
      if (path == "/fake-google/authorize") return authorize_locked(r);
      if (path == "/v1/auth/capabilities") return {200, capabilities.dump()};
      if (path == "/v1/me") return bearer_ok_locked(r) ? std::pair<unsigned, std::string>{200, profile.dump()} : unauthorized;
      if (path == "/v1/usage") return bearer_ok_locked(r) ? std::pair<unsigned, std::string>{200, usage.dump()} : unauthorized;
      if (path == "/v1/ledger") return bearer_ok_locked(r) ? std::pair<unsigned, std::string>{200, ledger.dump()} : unauthorized;
    }
    return {404, error_body("NOT_FOUND", "No such route.")};
  }

  // The sign-in, binding and recharge routes; caller holds `mutex`.
  std::pair<unsigned, std::string> sign_in_model_locked(const RecordedHttpRequest& r, const std::string& path) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    const auto unauthorized = std::pair<unsigned, std::string>{401, error_body("UNAUTHORIZED", "Sign in again.")};
    const auto bad_code = std::pair<unsigned, std::string>{400, error_body("INVALID_CODE", "The code is not valid.")};
    if (path == "/v1/auth/sms/send") return challenge_locked(body);
    if (path == "/v1/auth/sms/verify") return code_ok_locked(body) ? std::pair<unsigned, std::string>{200, token_body_locked()} : bad_code;
    if (path == "/v1/auth/bind/sms/send") return bearer_ok_locked(r) ? challenge_locked(body) : unauthorized;
    if (path == "/v1/auth/bind/sms/verify") {
      if (!bearer_ok_locked(r)) return unauthorized;
      if (!code_ok_locked(body)) return bad_code;
      add_login_method_locked("sms");
      return {200, R"({"bound":true})"};
    }
    if (path == "/v1/auth/google/start") {
      GoogleSession session;
      const auto state = string_member(body, "state");
      const auto challenge = string_member(body, "code_challenge");
      const auto uri = string_member(body, "loopback_uri");
      if (!state || !challenge || !uri) return {400, error_body("INVALID_REQUEST", "Missing members.")};
      session.state = *state;
      session.challenge = *challenge;
      session.loopback_uri = *uri;
      session.bind = string_member(body, "intent").value_or("") == "bind";
      if (session.bind && !bearer_ok_locked(r)) return unauthorized;
      google_sessions.push_back(std::move(session));
      return {200, nlohmann::json{{"authorization_url", base() + "/fake-google/authorize?session=" +
                                                            std::to_string(google_sessions.size() - 1)}}
                       .dump()};
    }
    if (path == "/v1/auth/exchange") {
      const auto verifier = string_member(body, "code_verifier");
      const auto code = string_member(body, "handoff_code");
      for (auto& session : google_sessions) {
        if (code && !session.bind && !session.exchanged && session.handoff_code == *code && verifier &&
            s256(*verifier) == session.challenge) {
          session.exchanged = true;
          return {200, token_body_locked()};
        }
      }
      return {400, error_body("INVALID_GRANT", "The handoff code is not valid.")};
    }
    if (path == "/v1/auth/recharge-intent") {
      if (!bearer_ok_locked(r)) return unauthorized;
      const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
      const std::string token = std::string(FakeHostedService::kRechargeIntentPrefix) + "intent" +
                                std::to_string(++next_id) + "abcdefghijklmnop";
      return {200, nlohmann::json{{"url", base() + "/account/recharge?intent=" + token},
                                  {"expires_at_ms", now_ms + 600000}}
                       .dump()};
    }
    return {404, error_body("NOT_FOUND", "No such route.")};
  }

  // The fake authorization page: a redirect back to the flow's loopback address.
  std::pair<unsigned, std::string> authorize_locked(const RecordedHttpRequest& r) {
    const std::string id = query_value(r.target, "session");
    std::size_t index = 0;
    try {
      index = std::stoul(id);
    } catch (...) {
      return {404, error_body("NOT_FOUND", "No such session.")};
    }
    if (index >= google_sessions.size()) return {404, error_body("NOT_FOUND", "No such session.")};
    GoogleSession& session = google_sessions[index];
    std::string location = session.loopback_uri + "?state=" + session.state;
    using O = FakeHostedService::GoogleOutcome;
    switch (google_outcome) {
      case O::Code:
        if (session.bind) {
          add_login_method_locked("google");
          profile["user"]["email"] = "user@example.com";
          location += "&bound=google";
        } else {
          session.handoff_code = "hc" + std::to_string(++next_id);
          session.handoff_code.resize(43, 'x');
          location += "&handoff_code=" + session.handoff_code;
        }
        break;
      case O::Cancelled: location += "&error=cancelled"; break;
      case O::IdentityConflict: location += "&error=identity_conflict"; break;
      case O::Failed: location += "&error=access_denied"; break;
    }
    model_headers = {{"Location", location}};
    return {302, ""};
  }

  // Records the request and decides its reply (a script first).
  HostedReply decide(RecordedHttpRequest recorded) {
    std::lock_guard lock(mutex);
    HostedReply reply;
    bool scripted = false;
    const std::string path = path_of(recorded.target);
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      if (it->method == recorded.method && it->path == path) {
        reply = it->reply;
        if (--it->remaining == 0) scripts.erase(it);
        scripted = true;
        break;
      }
    }
    if (!scripted || reply.answer_from_model) {
      auto [status, body] = model_locked(recorded);
      reply.status = status;
      reply.body = std::move(body);
      reply.headers = std::move(model_headers);
      model_headers.clear();
    }
    requests.push_back(std::move(recorded));
    cv.notify_all();
    return reply;
  }
};

namespace {

using TlsStream = ssl::stream<tcp::socket>;

RecordedHttpRequest record(const http::request<http::string_body>& request) {
  RecordedHttpRequest r;
  r.method = std::string(request.method_string());
  r.target = std::string(request.target());
  for (const auto& field : request) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = request.body();
  return r;
}

asio::awaitable<void> serve(FakeHostedService::Impl* impl, tcp::socket socket) {
  // Listed while this connection lives (the guard goes after the stream closed the socket;
  // both happen on the service's thread, where an outage reads the list).
  struct Listed {
    FakeHostedService::Impl* impl;
    int fd;
    ~Listed() { impl->open_sockets.erase(fd); }
  } listed{impl, socket.native_handle()};
  impl->open_sockets.insert(listed.fd);
  {
    std::lock_guard lock(impl->mutex);
    ++impl->connections;
    if (impl->refuse) {
      boost::system::error_code ignored;
      socket.close(ignored);
      co_return;
    }
  }
  TlsStream stream(std::move(socket), *impl->tls);
  boost::system::error_code ec;
  co_await stream.async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(8u << 20);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    http::request<http::string_body> request = parser.release();
    const std::string path = path_of(request.target());
    if (websocket::is_upgrade(request)) {
      RecordedHttpRequest recorded = record(request);
      bool accept = false;
      {
        std::lock_guard lock(impl->mutex);
        accept = path == "/v1/proxy/qwen/realtime" && impl->options.provider_port != 0 &&
                 impl->bearer_ok_locked(recorded);
        impl->requests.push_back(std::move(recorded));
        impl->cv.notify_all();
      }
      if (accept) {
        co_await carry_websocket(std::move(stream), std::move(request), impl->options.provider_port);
        co_return;
      }
      http::response<http::string_body> refused{http::status::unauthorized, request.version()};
      refused.set(http::field::content_type, "application/json");
      refused.body() = error_body("UNAUTHORIZED", "Sign in again.");
      refused.prepare_payload();
      co_await http::async_write(stream, refused, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    const bool keep_alive = request.keep_alive();
    HostedReply reply = impl->decide(record(request));
    if (reply.delay.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, reply.delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (reply.before_reply) reply.before_reply();
    if (reply.action == HostedReply::Action::Drop) {
      stream.lowest_layer().close(ec);
      co_return;
    }
    if (reply.action == HostedReply::Action::Stall) {
      co_await loopback::wait_forever();
      co_return;
    }
    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    response.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = std::move(reply.body);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !keep_alive) break;
  }
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace

nlohmann::json FakeHostedService::default_profile() {
  return {
      {"api_version", 1},
      {"minimum_client_version", "0.1.0"},
      {"reserve_window_ms", 90000},
      {"user",
       {{"id", "user-1"},
        {"display_name", "测试用户"},
        {"email", nullptr},
        {"phone_masked", "+86 138****0000"},
        {"login_methods", {"sms"}}}},
      {"device_session_id", "device-1"},
      {"wallet",
       {{"currency", "CNY"},
        {"balance_micro", 10000000},
        {"reserved_micro", 0},
        {"debt_micro", 0},
        {"available_micro", 10000000}}},
      {"service_price",
       {{"version", "price-1"}, {"currency", "CNY"}, {"micro_per_minute_per_stream", 20000}, {"fx_version", nullptr}}},
  };
}

FakeHostedService::FakeHostedService(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = options;
  impl_->tls = options.pki->server_context();
  impl_->port = loopback::listen(*impl_->acceptor_slot);
  asio::co_spawn(impl_->io,
                 loopback::accept_each(*impl_->acceptor_slot,
                                       [impl = impl_.get()](tcp::socket socket) {
                                         asio::co_spawn(impl->io, serve(impl, std::move(socket)), asio::detached);
                                       }),
                 asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHostedService::~FakeHostedService() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeHostedService::port() const noexcept { return impl_->port; }

std::string FakeHostedService::base_url(std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(impl_->port);
}

void FakeHostedService::script(std::string method, std::string path, HostedReply reply, std::size_t times) {
  if (times == 0) return;
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.push_back(ScriptedReply{std::move(method), std::move(path), std::move(reply), times});
}

void FakeHostedService::clear_scripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
}

void FakeHostedService::set_down(bool down) {
  std::promise<void> done;
  asio::post(impl_->io, [impl = impl_.get(), down, &done] {
    boost::system::error_code ignored;
    if (down) {
      // As a service that died: its port refuses connections and every open one is cut.
      impl->acceptor_slot->close(ignored);
      for (int fd : impl->open_sockets) ::shutdown(fd, SHUT_RDWR);
    } else if (!impl->acceptor_slot->is_open()) {
      const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl->port);
      impl->acceptor_slot->open(endpoint.protocol(), ignored);
      impl->acceptor_slot->set_option(tcp::acceptor::reuse_address(true), ignored);
      impl->acceptor_slot->bind(endpoint, ignored);
      impl->acceptor_slot->listen(asio::socket_base::max_listen_connections, ignored);
      asio::co_spawn(impl->io,
                     loopback::accept_each(*impl->acceptor_slot,
                                           [impl](tcp::socket socket) {
                                             asio::co_spawn(impl->io, serve(impl, std::move(socket)), asio::detached);
                                           }),
                     asio::detached);
    }
    done.set_value();
  });
  done.get_future().wait();
}

void FakeHostedService::refuse_connections(bool refuse) {
  std::lock_guard lock(impl_->mutex);
  impl_->refuse = refuse;
}

HostedTokens FakeHostedService::sign_in() {
  std::lock_guard lock(impl_->mutex);
  return impl_->issue_locked();
}

bool FakeHostedService::refresh_token_valid(const std::string& token) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refresh_tokens.count(token) != 0;
}

bool FakeHostedService::access_token_valid(const std::string& token) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->access_tokens.count(token) != 0;
}

void FakeHostedService::revoke_all_tokens() {
  std::lock_guard lock(impl_->mutex);
  impl_->access_tokens.clear();
  impl_->refresh_tokens.clear();
}

void FakeHostedService::set_access_lifetime(std::uint64_t seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->lifetime = seconds;
}

nlohmann::json FakeHostedService::profile() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->profile;
}

void FakeHostedService::set_profile(nlohmann::json profile) {
  std::lock_guard lock(impl_->mutex);
  impl_->profile = std::move(profile);
}

void FakeHostedService::update_profile(const std::function<void(nlohmann::json&)>& change) {
  std::lock_guard lock(impl_->mutex);
  change(impl_->profile);
}

void FakeHostedService::set_usage(nlohmann::json usage) {
  std::lock_guard lock(impl_->mutex);
  impl_->usage = std::move(usage);
}

void FakeHostedService::set_ledger(nlohmann::json ledger) {
  std::lock_guard lock(impl_->mutex);
  impl_->ledger = std::move(ledger);
}

void FakeHostedService::set_capabilities(nlohmann::json capabilities) {
  std::lock_guard lock(impl_->mutex);
  impl_->capabilities = std::move(capabilities);
}

void FakeHostedService::set_google_outcome(GoogleOutcome outcome) {
  std::lock_guard lock(impl_->mutex);
  impl_->google_outcome = outcome;
}

void FakeHostedService::set_sms_code(std::string code) {
  std::lock_guard lock(impl_->mutex);
  impl_->sms_code = std::move(code);
}

std::vector<std::string> FakeHostedService::revoked_refresh_tokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->revoked;
}

std::vector<RecordedHttpRequest> FakeHostedService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeHostedService::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& r : impl_->requests) {
    if (r.method == method && path_of(r.target) == path) ++n;
  }
  return n;
}

bool FakeHostedService::wait_for(std::string_view method, std::string_view path, std::size_t n,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] {
    std::size_t found = 0;
    for (const auto& r : impl_->requests) {
      if (r.method == method && path_of(r.target) == path) ++found;
    }
    return found >= n;
  });
}

std::size_t FakeHostedService::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace zorvel::fakes
