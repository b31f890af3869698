// The loopback side of the browser flows: the request-line judgement, the reader with its
// limits on an injected clock, and the listener that answers every other request and keeps
// accepting until the callback that carries its state, however many others connect.

#include "account/login_callback.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <thread>

namespace zorvel::app {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Kind = CallbackOutcome::Kind;

constexpr std::uint16_t kPort = 54321;
const std::string kState = "S0123456789abcdefghijklmnopqrstuvwxyzABCDEF";  // 43 characters
const std::string kCode = "C0123456789abcdefghijklmnopqrstuvwxyz-_ABCD";   // 43 characters

std::string line(std::string_view target, std::string_view method = "GET", std::string_view version = "HTTP/1.1") {
  return std::string(method) + " " + std::string(target) + " " + std::string(version);
}

struct ParseCase {
  std::string name;
  std::string request_line;
  CallbackFlow flow;
  std::expected<CallbackOutcome, std::string> expected;
};

std::expected<CallbackOutcome, std::string> outcome(Kind kind, std::string code = {}) {
  return CallbackOutcome{kind, std::move(code)};
}
std::expected<CallbackOutcome, std::string> error(std::string text) { return std::unexpected(std::move(text)); }

TEST(LoginCallbackParse, RequestLinesOfBothFlows) {
  const std::string cb = "/zorvel/callback";
  const std::string good = cb + "?state=" + kState + "&handoff_code=" + kCode;
  const std::vector<ParseCase> cases = {
      {"code", line(good), CallbackFlow::SignIn, outcome(Kind::Code, kCode)},
      {"pairs in any order", line(cb + "?handoff_code=" + kCode + "&state=" + kState), CallbackFlow::SignIn,
       outcome(Kind::Code, kCode)},
      {"percent-encoded state", line(cb + "?state=%53" + kState.substr(1) + "&handoff_code=" + kCode),
       CallbackFlow::SignIn, outcome(Kind::Code, kCode)},
      {"dot-dot segment reaches the path", line("/zorvel/x/../callback?state=" + kState + "&handoff_code=" + kCode),
       CallbackFlow::SignIn, outcome(Kind::Code, kCode)},
      {"blanks between words", "GET \t " + good + "   HTTP/1.1", CallbackFlow::SignIn, outcome(Kind::Code, kCode)},
      {"fragment", line(good + "#x"), CallbackFlow::SignIn, error("登录回调无效")},
      {"empty fragment", line(good + "#"), CallbackFlow::SignIn, error("登录回调无效")},
      {"lower-case method", line(good, "get"), CallbackFlow::SignIn, error("登录回调无效")},
      {"POST", line(good, "POST"), CallbackFlow::SignIn, error("登录回调无效")},
      {"HTTP/1.0", line(good, "GET", "HTTP/1.0"), CallbackFlow::SignIn, error("登录回调无效")},
      {"fourth word", line(good) + " extra", CallbackFlow::SignIn, error("登录回调无效")},
      {"two words", "GET " + good, CallbackFlow::SignIn, error("登录回调无效")},
      {"target starting with //", line("//zorvel/callback?state=" + kState), CallbackFlow::SignIn, error("登录回调无效")},
      {"slash after the path", line(cb + "/?state=" + kState + "&handoff_code=" + kCode), CallbackFlow::SignIn,
       error("登录回调无效")},
      {"site icon", line("/favicon.ico"), CallbackFlow::SignIn, error("登录回调无效")},
      {"unknown key", line(good + "&x=1"), CallbackFlow::SignIn, error("登录回调无效")},
      {"state twice", line(good + "&state=" + kState), CallbackFlow::SignIn, error("登录回调无效")},
      {"bound is no sign-in key", line(cb + "?state=" + kState + "&bound=google"), CallbackFlow::SignIn,
       error("登录回调无效")},
      {"no query", line(cb), CallbackFlow::SignIn, error("登录状态不匹配")},
      {"other state", line(cb + "?state=x&handoff_code=" + kCode), CallbackFlow::SignIn, error("登录状态不匹配")},
      {"no code", line(cb + "?state=" + kState), CallbackFlow::SignIn, error("登录票据缺失")},
      {"44-character code", line(cb + "?state=" + kState + "&handoff_code=" + kCode + "%3D"), CallbackFlow::SignIn,
       error("登录票据无效")},
      {"42-character code", line(cb + "?state=" + kState + "&handoff_code=" + kCode.substr(1)), CallbackFlow::SignIn,
       error("登录票据无效")},
      {"error with code", line(good + "&error=cancelled"), CallbackFlow::SignIn, error("登录回调无效")},
      {"sign-in cancelled", line(cb + "?state=" + kState + "&error=cancelled"), CallbackFlow::SignIn,
       outcome(Kind::Cancelled)},
      {"sign-in identity_conflict fails", line(cb + "?state=" + kState + "&error=identity_conflict"),
       CallbackFlow::SignIn, outcome(Kind::Failed)},
      {"bound", line(cb + "?state=" + kState + "&bound=google"), CallbackFlow::Binding, outcome(Kind::Bound)},
      {"bound other kind", line(cb + "?state=" + kState + "&bound=sms"), CallbackFlow::Binding, error("绑定回调无效")},
      {"bound with error", line(cb + "?state=" + kState + "&bound=google&error=cancelled"), CallbackFlow::Binding,
       error("绑定回调无效")},
      {"neither bound nor error", line(cb + "?state=" + kState), CallbackFlow::Binding, error("绑定回调无效")},
      {"binding cancelled", line(cb + "?state=" + kState + "&error=cancelled"), CallbackFlow::Binding,
       outcome(Kind::Cancelled)},
      {"binding conflict", line(cb + "?state=" + kState + "&error=identity_conflict"), CallbackFlow::Binding,
       outcome(Kind::IdentityConflict)},
      {"binding other error", line(cb + "?state=" + kState + "&error=server"), CallbackFlow::Binding,
       outcome(Kind::Failed)},
      {"handoff_code is no binding key", line(cb + "?state=" + kState + "&handoff_code=" + kCode),
       CallbackFlow::Binding, error("登录回调无效")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_login_callback(c.request_line, kPort, kState, c.flow), c.expected) << c.name;
  }
}

TEST(LoginCallbackParse, OnlyTheCallbackPathIsJudged) {
  EXPECT_TRUE(is_callback_request(line("/zorvel/callback?state=x"), kPort));
  EXPECT_TRUE(is_callback_request(line("/zorvel/callback", "get"), kPort));
  EXPECT_FALSE(is_callback_request(line("/favicon.ico"), kPort));
  EXPECT_FALSE(is_callback_request(line("/"), kPort));
  EXPECT_FALSE(is_callback_request("garbage", kPort));
}

TEST(LoginCallbackParse, OnlyARequestWithTheRunsStateEndsTheWait) {
  const std::string cb = "/zorvel/callback";
  EXPECT_TRUE(carries_callback_state(line(cb + "?state=" + kState + "&handoff_code=" + kCode), kPort, kState));
  EXPECT_TRUE(carries_callback_state(line(cb + "?state=%53" + kState.substr(1)), kPort, kState));
  EXPECT_TRUE(carries_callback_state(line(cb + "?x=1&state=" + kState, "POST"), kPort, kState));  // judged, refused
  EXPECT_FALSE(carries_callback_state(line(cb + "?state=" + kState.substr(1)), kPort, kState));
  EXPECT_FALSE(carries_callback_state(line(cb + "?state="), kPort, kState));
  EXPECT_FALSE(carries_callback_state(line(cb), kPort, kState));
  EXPECT_FALSE(carries_callback_state(line("/favicon.ico?state=" + kState), kPort, kState));
}

// A connected pair on the loopback interface with a runtime on its own thread.
class Connection : public ::testing::Test {
 protected:
  Connection() {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    runner = std::thread([this] { io.run(); });
  }
  ~Connection() override {
    work.reset();
    io.stop();
    runner.join();
  }

  std::future<std::expected<std::string, std::string>> read() {
    return asio::co_spawn(io, await_login_callback(server, clock), asio::use_future);
  }
  void send(std::string_view bytes) { asio::write(client, asio::buffer(bytes)); }

  base::ManualClock clock;  // outlives the runtime, whose unfinished read still holds it
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::socket server{io};
  tcp::socket client{io};
  std::thread runner;
};

TEST_F(Connection, ALineInPiecesIsAssembled) {
  auto result = read();
  send("GET /zorvel/cal");
  std::this_thread::sleep_for(50ms);
  send("lback HTTP/1.1\r");
  std::this_thread::sleep_for(50ms);
  send("\nHost: x\r\n\r\n");
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), (std::expected<std::string, std::string>("GET /zorvel/callback HTTP/1.1")));
}

TEST_F(Connection, ALineOf4094BytesFitsAndOneByteMoreIsTooLong) {
  auto fits = read();
  send(std::string(4094, 'a') + "\r\n" + std::string(600, 'h'));  // headers may follow at once
  ASSERT_EQ(fits.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(fits.get()->size(), 4094u);
}

TEST_F(Connection, ALineOf4095BytesIsTooLong) {
  auto result = read();
  send(std::string(4095, 'a') + "\r\n");
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::unexpected(std::string("登录回调过长")));
}

TEST_F(Connection, MoreThan4096BytesWithoutLineEndIsTooLong) {
  auto result = read();
  send(std::string(4097, 'a'));
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::unexpected(std::string("登录回调过长")));
}

TEST_F(Connection, ABareLineFeedIsNoLineEnd) {
  auto result = read();
  send("GET /zorvel/callback HTTP/1.1\n\n");
  client.shutdown(tcp::socket::shutdown_send);
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::unexpected(std::string("登录回调无效")));
}

TEST_F(Connection, ARequestLineUnfinishedTwoSecondsAfterItsFirstByteTimesOut) {
  send("GET /zorvel/callback HTTP/1.1\n");  // a bare line feed ends no line
  auto result = read();
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(1999ms);
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
  clock.advance(1ms);
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::unexpected(std::string("登录回调超时")));
}

TEST_F(Connection, AnIdlePeerTimesOutAndAClosingOneIsInvalid) {
  auto idle = read();
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(10s);
  ASSERT_EQ(idle.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(idle.get(), std::unexpected(std::string("登录回调超时")));

  auto closed = read();
  client.close();
  ASSERT_EQ(closed.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(closed.get(), std::unexpected(std::string("登录回调无效")));
}

TEST_F(Connection, ALineThatIsNoUtf8IsInvalid) {
  auto result = read();
  send("GET /\xff HTTP/1.1\r\n");
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::unexpected(std::string("登录回调无效")));
}

TEST_F(Connection, TheReplyPageIsWrittenWholeAndAPeerThatLeftIsIgnored) {
  auto written = asio::co_spawn(io, reply_login_callback(server, "Done."), asio::use_future);
  ASSERT_EQ(written.wait_for(20s), std::future_status::ready);
  asio::post(io, [this] { server.close(); });
  std::string page(1024, '\0');
  boost::system::error_code ec;
  page.resize(asio::read(client, asio::buffer(page), ec));  // up to the end of the stream
  EXPECT_EQ(page,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\nConnection: close\r\n"
            "\r\nDone.");
  tcp::socket gone(io);
  auto again = asio::co_spawn(io, reply_login_callback(gone, "x"), asio::use_future);
  ASSERT_EQ(again.wait_for(20s), std::future_status::ready);
}

// A client of the listener with plain blocking calls, each read bounded at 20 s of real time.
class Peer {
 public:
  explicit Peer(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void send(std::string_view bytes) const { (void)sent(bytes); }
  // Sends `bytes`; false when the connection no longer takes them (it was reset).
  bool sent(std::string_view bytes) const {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything the listener wrote until it closed or reset the connection; nothing when it
  // stayed open.
  std::optional<std::string> answer() const { return read_to_end(true); }
  // What the listener wrote until its orderly end of the connection; nothing when the
  // connection was reset (a peer may then lose what it was sent) or stayed open.
  std::optional<std::string> answer_until_end() const { return read_to_end(false); }
  // True while the listener keeps the connection open with nothing written.
  bool waiting() const {
    char c = 0;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  std::optional<std::string> read_to_end(bool reset_ends) const {
    std::string out;
    std::array<char, 1024> chunk{};
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
      if (n > 0) {
        out.append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (reset_ends && errno == ECONNRESET)) {
        return out;
      } else if (errno != EINTR) {
        return std::nullopt;
      }
    }
  }

  int fd_;
};

using WaitResult = std::expected<std::optional<JudgedCallback>, std::string>;

// One run's listener on the loopback interface, on a runtime of its own thread, with the clock
// in the test's hand: no limit passes unless the test moves the clock.
class Listener : public ::testing::Test {
 protected:
  Listener() { runner = std::thread([this] { io.run(); }); }
  ~Listener() override {
    work.reset();
    io.stop();
    runner.join();
  }

  std::future<WaitResult> wait(CallbackFlow flow = CallbackFlow::SignIn, CallbackLimits limits = {}) {
    return asio::co_spawn(io, wait_for_login_callback(acceptor, port, kState, flow, clock, clock.now() + 300s, limits),
                          asio::use_future);
  }
  // A listener of its own for the next wait.
  void new_listener() {
    acceptor = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = acceptor->local_endpoint().port();
  }

  // Keeps the listener's runtime busy until released (or dropped): what peers do meanwhile
  // waits in the system's queues, and the listener finds all of it at once.
  class Hold {
   public:
    explicit Hold(asio::io_context& io) {
      std::promise<void> held;
      asio::post(io, [&held, released = release_.get_future().share()] {
        held.set_value();
        released.wait();
      });
      held.get_future().wait();
    }
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void release() {
      if (!released_) release_.set_value();
      released_ = true;
    }

   private:
    std::promise<void> release_;
    bool released_ = false;
  };
  std::unique_ptr<Peer> peer(std::string_view bytes = {}) {
    auto p = std::make_unique<Peer>(port);
    if (!bytes.empty()) p->send(bytes);
    return p;
  }

  base::ManualClock clock;  // outlives the runtime, whose unfinished wait still holds it
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::shared_ptr<tcp::acceptor> acceptor =
      std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::uint16_t port = acceptor->local_endpoint().port();
  std::thread runner;
};

const std::string kWrongPage = std::string("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n") +
                               "Content-Length: 58\r\nConnection: close\r\n\r\n" + std::string(kWrongCallbackPage);
const std::string kNotFoundPage = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

TEST_F(Listener, EveryOtherRequestIsAnsweredAndTheWaitGoesOnToTheRunsCallback) {
  const std::string cb = "/zorvel/callback";
  struct Case {
    const char* name;
    std::string bytes;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"another run's state", line(cb + "?state=" + kState.substr(1) + "&handoff_code=" + kCode) + "\r\n\r\n",
       kWrongPage},
      {"no state", line(cb + "?handoff_code=" + kCode) + "\r\n", kWrongPage},
      {"empty state", line(cb + "?state=") + "\r\n", kWrongPage},
      {"no query", line(cb) + "\r\n", kWrongPage},
      {"unknown key", line(cb + "?x=1") + "\r\n", kWrongPage},
      {"POST without the state", line(cb, "POST") + "\r\n", kWrongPage},
      {"no UTF-8", "GET /zorvel/callback?state=\xff HTTP/1.1\r\n", kWrongPage},
      {"too long", std::string(4097, 'a'), kWrongPage},
      {"site icon", line("/favicon.ico") + "\r\n", kNotFoundPage},
      {"garbage", "garbage\r\n", kNotFoundPage},
  };
  auto judged = wait();
  for (const Case& c : cases) {
    const auto p = peer(c.bytes);
    EXPECT_EQ(p->answer(), c.page) << c.name;
    EXPECT_EQ(judged.wait_for(0s), std::future_status::timeout) << c.name << ": the wait ended";
  }
  const auto browser = peer(line(cb + "?state=" + kState + "&handoff_code=" + kCode) + "\r\nHost: x\r\n\r\n");
  ASSERT_EQ(judged.wait_for(20s), std::future_status::ready);
  const WaitResult result = judged.get();
  ASSERT_TRUE(result && *result) << (result ? "timed out" : result.error());
  EXPECT_EQ((*result)->outcome, (std::expected<CallbackOutcome, std::string>(CallbackOutcome{Kind::Code, kCode})));
  EXPECT_TRUE(browser->waiting()) << "the judged connection is kept for the page";
}

TEST_F(Listener, TheRunsStateEndsTheWaitEvenWhenTheRestIsWrong) {
  auto judged = wait(CallbackFlow::Binding);
  const auto browser = peer(line("/zorvel/callback?state=" + kState + "&handoff_code=" + kCode) + "\r\n");
  ASSERT_EQ(judged.wait_for(20s), std::future_status::ready);
  const WaitResult result = judged.get();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->outcome, (std::expected<CallbackOutcome, std::string>(std::unexpected(std::string("登录回调无效")))));
}

// A request line unfinished 2 s after its first byte is dropped; a connection that has sent
// nothing is kept until 10 s.
TEST_F(Listener, AHalfSentRequestIsDroppedLongBeforeAnIdleConnection) {
  const auto half = peer("GET /zorvel/callback?state=");  // waiting before it is accepted
  auto judged = wait();
  ASSERT_TRUE(clock.wait_for_pending(2));  // the wait's own limit and the half-sent request's
  const auto idle = peer();
  ASSERT_TRUE(clock.wait_for_pending(3));
  clock.advance(2s);
  EXPECT_EQ(half->answer(), "");
  EXPECT_TRUE(idle->waiting());
  clock.advance(8s);
  EXPECT_EQ(idle->answer(), "");
  EXPECT_EQ(judged.wait_for(0s), std::future_status::timeout);
}

// Every slot taken by a request that never ends, and two hundred more behind them: each new
// connection displaces the oldest unfinished one, so the browser's callback is read at once. The
// clock stands still: no limit frees a slot.
TEST_F(Listener, ACrowdOfUnfinishedRequestsCannotHoldUpTheCallback) {
  std::vector<std::unique_ptr<Peer>> crowd;
  for (int i = 0; i < 216; ++i) crowd.push_back(peer("GET /zorvel/callback?state="));
  auto judged = wait();
  const auto browser = peer(line("/zorvel/callback?state=" + kState + "&handoff_code=" + kCode) + "\r\n");
  ASSERT_EQ(judged.wait_for(20s), std::future_status::ready) << "the callback was not read";
  const WaitResult result = judged.get();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->outcome, (std::expected<CallbackOutcome, std::string>(CallbackOutcome{Kind::Code, kCode})));
  EXPECT_EQ(crowd.front()->answer(), "") << "the oldest was displaced";
  EXPECT_EQ(crowd.back()->answer(), "") << "the rest are closed once the wait ends";
}

const std::string kOtherRunsRequest =
    line("/zorvel/callback?state=" + kState.substr(1) + "&handoff_code=" + kCode) + "\r\nHost: 127.0.0.1\r\n\r\n";
const std::string kBrowsersRequest =
    line("/zorvel/callback?state=" + kState + "&handoff_code=" + kCode) + "\r\nHost: 127.0.0.1\r\n\r\n";

// Browsers open connections they never send on (a preconnect, a second one for the same
// host): opened before the callback and kept idle, they do not hold it up, whether the
// callback comes on a connection of its own or on one of them after a pause. The clock stands
// still: no limit runs out meanwhile.
TEST_F(Listener, IdleConnectionsOpenedFirstDoNotHoldUpTheCallback) {
  struct Case {
    const char* name;
    int idle;            // connections opened first that send nothing
    bool on_idle_one;    // the callback is sent on the last of them, else on a new connection
  };
  const std::vector<Case> cases = {
      {"one idle connection, then the callback", 1, false},
      {"three idle connections, then the callback", 3, false},
      {"the callback on the second of two idle connections", 2, true},
  };
  for (const Case& c : cases) {
    new_listener();
    auto judged = wait();
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < c.idle; ++i) idle.push_back(peer());
    // Every idle connection is being read (its idle limit is set) before the callback comes.
    ASSERT_TRUE(clock.wait_for_pending(static_cast<std::size_t>(1 + c.idle))) << c.name;
    std::unique_ptr<Peer> own;
    if (c.on_idle_one) {
      idle.back()->send(kBrowsersRequest);
    } else {
      own = peer(kBrowsersRequest);
    }
    ASSERT_EQ(judged.wait_for(5s), std::future_status::ready) << c.name << ": the callback was held up";
    const WaitResult result = judged.get();
    ASSERT_TRUE(result && *result) << c.name;
    EXPECT_EQ((*result)->outcome, (std::expected<CallbackOutcome, std::string>(CallbackOutcome{Kind::Code, kCode})))
        << c.name;
    auto reply = asio::co_spawn(io, reply_login_callback(*(*result)->connection, "Done."), asio::use_future);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready) << c.name;
    const Peer& browser = c.on_idle_one ? *idle.back() : *own;
    // The page is written at once; the connection stays open until the run lets it go.
    EXPECT_FALSE(browser.waiting()) << c.name << ": the page was not written";
  }
}

// Every slot held by a peer that was answered and keeps its connection open (the listener waits
// for it to close), and a crowd of such requests right behind the browser's: the answered ones
// make room, and the callback is read.
TEST_F(Listener, AnsweredConnectionsMakeRoomBeforeTheCallbackIsDisplaced) {
  auto judged = wait();
  std::vector<std::unique_ptr<Peer>> answered;
  for (int i = 0; i < 16; ++i) {
    answered.push_back(peer(kOtherRunsRequest));
    ASSERT_EQ(answered.back()->answer_until_end(), kWrongPage);
  }
  std::vector<std::unique_ptr<Peer>> crowd;
  std::unique_ptr<Peer> browser;
  {
    Hold hold(io);
    browser = peer(kBrowsersRequest);
    for (int i = 0; i < 40; ++i) crowd.push_back(peer(kOtherRunsRequest));
  }
  ASSERT_EQ(judged.wait_for(20s), std::future_status::ready) << "the callback was not read";
  const WaitResult result = judged.get();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->outcome, (std::expected<CallbackOutcome, std::string>(CallbackOutcome{Kind::Code, kCode})));
  EXPECT_TRUE(browser->waiting()) << "the browser's connection was closed: it never gets the page";
}

// A connection that arrives while the newest one has not been read yet does not displace it:
// with a single slot, the browser's callback followed at once by others (idle, or whole
// requests) is still read.
TEST_F(Listener, ANewConnectionIsReadBeforeRoomIsMadeForTheNext) {
  struct Case {
    const char* name;
    std::string crowd;  // what each of the connections behind the browser sends
  };
  const std::vector<Case> cases = {
      {"idle connections", ""},
      {"other runs' requests", kOtherRunsRequest},
  };
  for (const Case& c : cases) {
    new_listener();
    auto judged = wait(CallbackFlow::SignIn, CallbackLimits{.connections = 1});
    std::vector<std::unique_ptr<Peer>> crowd;
    std::unique_ptr<Peer> browser;
    {
      Hold hold(io);
      browser = peer(kBrowsersRequest);
      for (int i = 0; i < 8; ++i) crowd.push_back(peer(c.crowd));
    }
    ASSERT_EQ(judged.wait_for(20s), std::future_status::ready) << c.name << ": the callback was not read";
    const WaitResult result = judged.get();
    ASSERT_TRUE(result && *result) << c.name;
    EXPECT_EQ((*result)->outcome, (std::expected<CallbackOutcome, std::string>(CallbackOutcome{Kind::Code, kCode})))
        << c.name;
    EXPECT_TRUE(browser->waiting()) << c.name << ": the browser's connection was closed: it never gets the page";
  }
}

// A peer whose request goes on after its request line (a browser sends its headers, in as many
// pieces as it likes) gets the whole answer and an orderly end, not a reset: the listener ends
// its sending side after the page and reads what still comes until the peer closes.
TEST_F(Listener, AnAnsweredPeerThatGoesOnSendingIsNotReset) {
  struct Case {
    const char* name;
    std::string line;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"another run's state", line("/zorvel/callback?state=wrong") + "\r\n", kWrongPage},
      {"site icon", line("/favicon.ico") + "\r\n", kNotFoundPage},
  };
  auto judged = wait();
  for (const Case& c : cases) {
    const auto p = peer(c.line);
    EXPECT_EQ(p->answer_until_end(), c.page) << c.name;
    EXPECT_TRUE(p->sent("Host: 127.0.0.1\r\n")) << c.name;
    EXPECT_TRUE(p->sent("Accept: */*\r\n\r\n")) << c.name << ": the connection was reset";
    EXPECT_EQ(p->answer_until_end(), "") << c.name << ": the connection was reset";
  }
  EXPECT_EQ(judged.wait_for(0s), std::future_status::timeout);
}

// The run's own connection is read only to its request line; when the run lets it go after the
// page, the browser's headers still unread do not turn its end into a reset.
TEST_F(Listener, TheJudgedConnectionEndsInOrderWithTheHeadersUnread) {
  auto judged = wait();
  const std::string headers = "Host: 127.0.0.1\r\nUser-Agent: " + std::string(1500, 'b') + "\r\n\r\n";
  const auto browser = peer(line("/zorvel/callback?state=" + kState + "&handoff_code=" + kCode) + "\r\n" + headers);
  ASSERT_EQ(judged.wait_for(20s), std::future_status::ready);
  WaitResult result = judged.get();
  ASSERT_TRUE(result && *result);
  auto reply = asio::co_spawn(io, reply_login_callback(*(*result)->connection, "Done."), asio::use_future);
  ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
  result->reset();  // the run ends
  EXPECT_EQ(browser->answer_until_end(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\nConnection: close\r\n"
            "\r\nDone.");
}

}  // namespace
}  // namespace zorvel::app
