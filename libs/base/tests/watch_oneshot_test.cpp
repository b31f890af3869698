#include "zorvel/base/oneshot.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/watch.hpp"

#include "async_test_support.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace zorvel::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_coroutine;

TEST(Watch, ReceiversSeeTheNewestValueOnceWithItsVersion) {
  auto [tx, rx] = watch(std::string("idle"));
  EXPECT_FALSE(rx.has_changed());
  EXPECT_EQ(rx.try_receive().error(), ReceiveError::Empty);
  EXPECT_TRUE(tx.send("connecting"));
  EXPECT_TRUE(tx.send("live"));
  EXPECT_EQ(rx.version(), 2u);
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.try_receive().value(), "live");  // the intermediate value is skipped
  EXPECT_EQ(rx.try_receive().error(), ReceiveError::Empty);

  auto late = tx.subscribe();  // has seen the current value
  EXPECT_FALSE(late.has_changed());
  EXPECT_EQ(late.get(), "live");
  auto copy = rx;  // a copy keeps what its origin has seen
  tx.modify([](std::string& s) { s += "!"; });
  EXPECT_EQ(copy.observe().value, "live!");
  auto again = copy.observe();
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.value, "live!");
  EXPECT_EQ(tx.receiver_count(), 3u);
}

TEST(Watch, SendWithoutReceiversStoresNothingAndLastSenderCloses) {
  auto [tx, rx] = watch(false);
  rx.reset();
  EXPECT_FALSE(tx.send(true));  // like a stop signal nobody listens to
  EXPECT_EQ(tx.get(), false);
  EXPECT_EQ(tx.version(), 0u);
  tx.set(true);  // set stores anyway
  EXPECT_EQ(tx.get(), true);

  auto rx2 = tx.subscribe();
  auto tx2 = tx;
  tx2.send(false);
  tx.reset();
  EXPECT_FALSE(rx2.is_closed());
  tx2.reset();
  EXPECT_TRUE(rx2.is_closed());
  EXPECT_EQ(rx2.try_receive().value(), false);  // an unseen change comes before the end
  EXPECT_EQ(rx2.try_receive().error(), ReceiveError::Closed);
  EXPECT_FALSE(run_coroutine(rx2.changed()));
}

TEST(Watch, ChangeWakesACoroutineOnAnotherThreadAndTimesOutOnTheClock) {
  auto runtime = RuntimeThread::start("test-watch").value();
  auto [tx, rx] = watch(0);
  auto waiter = runtime->spawn([](WatchReceiver<int> rx) -> asio::awaitable<int> {
    int last = 0;
    while (auto v = co_await rx.receive()) last = *v;  // until every sender is gone
    co_return last;
  }(rx));
  for (int i = 1; i <= 1000; ++i) tx.send(i);
  tx.reset();
  auto r = waiter.join_blocking_for(20s);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(r->value(), 1000);  // the newest value is never skipped

  ManualClock clock;
  auto [tx2, rx2] = watch(0);
  std::promise<std::expected<int, ReceiveError>> got;
  std::thread t([&] { got.set_value(rx2.receive_blocking_for(2s, clock)); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(2s);
  auto future = got.get_future();
  EXPECT_EQ(testing::get_within(future).error(), ReceiveError::Timeout);
  t.join();
}

TEST(Oneshot, DeliversOnceAcrossThreads) {
  auto [tx, rx] = oneshot<std::string>();
  std::thread replier([tx = std::move(tx)]() mutable {
    EXPECT_TRUE(tx.send("done"));
    EXPECT_FALSE(tx.send("again"));  // spent
  });
  EXPECT_EQ(rx.receive_blocking_for(20s).value(), "done");
  replier.join();
  EXPECT_EQ(rx.try_receive().error(), ReceiveError::Closed);
}

TEST(Oneshot, DroppedSenderOrReceiverAndTimeout) {
  struct Case {
    const char* name;
    bool drop_sender;
    ReceiveError expected;
  };
  for (const Case& c : {Case{"sender dropped unsent", true, ReceiveError::Closed},
                        Case{"no reply in time", false, ReceiveError::Timeout}}) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    auto [tx, rx] = oneshot<int>();
    std::promise<std::expected<int, ReceiveError>> got;
    std::thread waiter([&, rx = std::move(rx)]() mutable { got.set_value(rx.receive_blocking_for(5s, clock)); });
    ASSERT_TRUE(clock.wait_for_pending(1));
    if (c.drop_sender) {
      tx = OneshotSender<int>();
    } else {
      clock.advance(5s);
    }
    auto future = got.get_future();
    EXPECT_EQ(testing::get_within(future).error(), c.expected);
    waiter.join();
  }

  // Coroutine receiver, sender dropped.
  auto [tx, rx] = oneshot<int>();
  tx = OneshotSender<int>();
  EXPECT_EQ(run_coroutine(rx.receive()).error(), ReceiveError::Closed);

  // Receiver gone: send reports failure.
  auto [tx2, rx2] = oneshot<int>();
  rx2 = OneshotReceiver<int>();
  EXPECT_TRUE(tx2.is_closed());
  EXPECT_FALSE(tx2.send(1));
}

}  // namespace
}  // namespace zorvel::base
