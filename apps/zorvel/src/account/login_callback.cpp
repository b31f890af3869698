#include "account/login_callback.hpp"

#include "account/form_decode.hpp"
#include "account/text_error.hpp"

#include "zorvel/base/channel.hpp"
#include "zorvel/base/select.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/base/utf8.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <fmt/format.h>

#include <array>
#include <map>
#include <vector>

namespace zorvel::app {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kInvalid = "登录回调无效";
constexpr std::string_view kTooLong = "登录回调过长";
constexpr std::string_view kTimedOut = "登录回调超时";
constexpr std::string_view kStateMismatch = "登录状态不匹配";
constexpr std::string_view kBindingInvalid = "绑定回调无效";
constexpr std::string_view kCodeMissing = "登录票据缺失";
constexpr std::string_view kCodeInvalid = "登录票据无效";


bool unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 sequence at `i`; an invalid byte is taken alone as a non-space.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return c;
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < line.size()) {
    const std::size_t at = i;
    const char32_t c = next_code_point(line, i);
    if (unicode_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool single_dot(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

// The path with its dot segments resolved, as URL parsing does (percent escapes kept).
std::string resolve_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 1;  // the path starts with "/"
  while (true) {
    const std::size_t slash = path.find('/', i);
    const std::string_view segment = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    const bool last = slash == std::string_view::npos;
    if (double_dot(segment)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (single_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    if (last) break;
    i = slash + 1;
  }
  std::string result;
  for (const auto& s : out) result += "/" + std::string(s);
  return result.empty() ? "/" : result;
}

// The parsed target: its resolved path, whether it has a fragment, and its query if any.
struct Target {
  std::string path;
  bool fragment = false;
  std::optional<std::string> query;
};

std::optional<Target> parse_target(std::string_view request_line, std::uint16_t port, bool require_form) {
  const auto words = split_words(request_line);
  if (require_form) {
    if (words.size() != 3 || words[0] != "GET" || words[2] != "HTTP/1.1") return std::nullopt;
  } else if (words.size() < 2) {
    return std::nullopt;
  }
  const std::string_view target = words[1];
  if (target.empty() || target.front() != '/' || target.starts_with("//")) return std::nullopt;
  const std::string text = fmt::format("http://127.0.0.1:{}{}", port, target);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  if (parsed->host_type() != boost::urls::host_type::ipv4 || parsed->encoded_host() != "127.0.0.1" ||
      !parsed->has_port() || parsed->port_number() != port) {
    return std::nullopt;
  }
  Target out;
  out.path = resolve_dot_segments(parsed->encoded_path());
  out.fragment = parsed->has_fragment();
  if (parsed->has_query()) out.query = std::string(parsed->encoded_query());
  return out;
}

bool handoff_code_valid(std::string_view code) {
  if (code.size() != 43) return false;
  for (char c : code) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

asio::awaitable<std::expected<std::string, std::string>> read_login_callback(tcp::socket& connection) {
  std::string buffer;
  buffer.reserve(512);
  std::array<char, 512> chunk{};
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n =
        co_await connection.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) co_return fail(kInvalid);
    buffer.append(chunk.data(), n);
    if (buffer.size() > kCallbackLineLimit) co_return fail(kTooLong);
    if (buffer.size() >= 2) {
      const auto end = buffer.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer.substr(0, end);
        if (!base::is_valid_utf8(line)) co_return fail(kInvalid);
        co_return line;
      }
    }
  }
}

asio::awaitable<std::expected<std::string, std::string>> await_login_callback(tcp::socket& connection,
                                                                                const base::Clock& clock) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = clock.now() + kCallbackReadLimit;
  auto raced = co_await (read_login_callback(connection) || base::sleep_until(clock, deadline));
  if (raced.index() == 1) co_return fail(kTimedOut);
  co_return std::move(std::get<0>(raced));
}

std::expected<CallbackOutcome, std::string> parse_login_callback(std::string_view request_line, std::uint16_t port,
                                                                 std::string_view expected_state, CallbackFlow flow) {
  const auto target = parse_target(request_line, port, true);
  if (!target || target->path != kCallbackPath || target->fragment) return fail(kInvalid);

  std::map<std::string, std::string> pairs;
  if (target->query) {
    for (auto& [key, value] : form_pairs(*target->query)) {
      const bool known = key == "state" || key == "error" ||
                         (flow == CallbackFlow::SignIn ? key == "handoff_code" : key == "bound");
      if (!known) return fail(kInvalid);
      if (!pairs.emplace(std::move(key), std::move(value)).second) return fail(kInvalid);
    }
  }
  auto get = [&](const char* key) -> const std::string* {
    auto it = pairs.find(key);
    return it == pairs.end() ? nullptr : &it->second;
  };
  const std::string* state = get("state");
  if (state == nullptr || *state != expected_state) return fail(kStateMismatch);
  const std::string* error = get("error");
  if (flow == CallbackFlow::Binding) {
    const std::string* bound = get("bound");
    if (bound == nullptr) {
      if (error == nullptr) return fail(kBindingInvalid);
      if (*error == "cancelled") return CallbackOutcome{CallbackOutcome::Kind::Cancelled, {}};
      if (*error == "identity_conflict") return CallbackOutcome{CallbackOutcome::Kind::IdentityConflict, {}};
      return CallbackOutcome{CallbackOutcome::Kind::Failed, {}};
    }
    if (error == nullptr && *bound == "google") return CallbackOutcome{CallbackOutcome::Kind::Bound, {}};
    return fail(kBindingInvalid);
  }
  const std::string* code = get("handoff_code");
  if (error != nullptr) {
    if (code != nullptr) return fail(kInvalid);
    if (*error == "cancelled") return CallbackOutcome{CallbackOutcome::Kind::Cancelled, {}};
    return CallbackOutcome{CallbackOutcome::Kind::Failed, {}};
  }
  if (code == nullptr) return fail(kCodeMissing);
  if (!handoff_code_valid(*code)) return fail(kCodeInvalid);
  return CallbackOutcome{CallbackOutcome::Kind::Code, *code};
}

bool is_callback_request(std::string_view request_line, std::uint16_t port) {
  const auto target = parse_target(request_line, port, false);
  return target && target->path == kCallbackPath;
}

asio::awaitable<void> reply_login_callback(tcp::socket& connection, std::string_view body) {
  const std::string page = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      body.size(), body);
  boost::system::error_code ec;
  co_await asio::async_write(connection, asio::buffer(page), asio::redirect_error(asio::use_awaitable, ec));
}

namespace {

// What the accept loop and the connection readers share; the waiting coroutine owns it.
struct CallbackWait {
  std::uint16_t port = 0;
  std::string state;
  CallbackFlow flow = CallbackFlow::SignIn;
  const base::Clock* clock = nullptr;
  base::Sender<JudgedCallback> judged;
  base::Sender<int> free_slots;
};

// Gives a connection slot back when the reading of one connection ends, however it ends.
struct SlotReturn {
  base::Sender<int> slots;
  ~SlotReturn() { (void)slots.try_send(0); }
};

asio::awaitable<bool> serve_connection(std::shared_ptr<tcp::socket> connection, std::shared_ptr<CallbackWait> wait) {
  SlotReturn slot{wait->free_slots};
  auto line = co_await await_login_callback(*connection, *wait->clock);
  if (!line) co_return false;  // idle, closed or too long: dropped, the wait goes on
  if (!is_callback_request(*line, wait->port)) {
    static constexpr std::string_view kNotFound =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    boost::system::error_code ec;
    co_await asio::async_write(*connection, asio::buffer(kNotFound), asio::redirect_error(asio::use_awaitable, ec));
    connection->close(ec);
    co_return false;
  }
  (void)wait->judged.try_send(
      JudgedCallback{parse_login_callback(*line, wait->port, wait->state, wait->flow), std::move(connection)});
  co_return true;
}

struct ReaderList {
  std::vector<base::ScopedTask<bool>> tasks;
};

asio::awaitable<std::string> accept_loop(std::shared_ptr<tcp::acceptor> listener, std::shared_ptr<CallbackWait> wait,
                                         base::Receiver<int> free_slots, std::shared_ptr<ReaderList> readers) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    if (!co_await free_slots.receive()) co_return std::string("listener closed");
    auto connection = std::make_shared<tcp::socket>(executor);
    boost::system::error_code ec;
    co_await listener->async_accept(*connection, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec.message();
    std::erase_if(readers->tasks, [](base::ScopedTask<bool>& t) { return t->is_finished(); });
    readers->tasks.emplace_back(base::spawn(executor, serve_connection(std::move(connection), wait)));
  }
}

}  // namespace

asio::awaitable<std::expected<std::optional<JudgedCallback>, std::string>> wait_for_login_callback(
    std::shared_ptr<tcp::acceptor> listener, std::uint16_t port, std::string expected_state, CallbackFlow flow,
    const base::Clock& clock, base::Clock::time_point deadline) {
  auto executor = co_await asio::this_coro::executor;
  auto [judged_tx, judged_rx] = base::channel<JudgedCallback>(1);
  auto [slots_tx, slots_rx] = base::channel<int>(kCallbackConnectionLimit);
  for (std::size_t i = 0; i < kCallbackConnectionLimit; ++i) (void)slots_tx.try_send(0);
  auto wait = std::make_shared<CallbackWait>(
      CallbackWait{port, std::move(expected_state), flow, &clock, std::move(judged_tx), std::move(slots_tx)});
  auto readers = std::make_shared<ReaderList>();
  // Whatever ends the wait closes the listener and every connection but the judged one.
  struct Closer {
    std::shared_ptr<tcp::acceptor> listener;
    std::shared_ptr<ReaderList> readers;
    ~Closer() {
      boost::system::error_code ignored;
      listener->close(ignored);
      readers->tasks.clear();
    }
  } closer{listener, readers};
  base::ScopedTask<std::string> accepting =
      base::spawn(executor, accept_loop(listener, wait, std::move(slots_rx), readers));
  base::Selector selector(base::SelectOrder::FirstSourceFirst);
  auto picked = co_await selector.select_until(clock, deadline, judged_rx, accepting.handle());
  if (!picked) co_return std::optional<JudgedCallback>{};
  if (picked->index() == 1) co_return std::optional<JudgedCallback>(std::move(std::get<1>(*picked)));
  if (picked->index() == 2) {
    auto& ended = std::get<2>(*picked);
    co_return std::unexpected(ended ? *ended : std::string("listener failed"));
  }
  co_return std::unexpected(std::string("listener failed"));
}

}  // namespace zorvel::app
