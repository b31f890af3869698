// Counted work: a ticket counts until it goes, whichever way its holder ends; the counted thread
// and the counted task let it go only after their work, and all it held, is gone.

#include "zorvel/base/wait_group.hpp"

#include "zorvel/base/clock.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>

namespace zorvel::base {
namespace {

using namespace std::chrono_literals;

// However the holder of a ticket ends, the ticket goes with it.
TEST(WaitGroup, ATicketGoesWithItsHolderAtAnExceptionAnEarlyReturnOrARelease) {
  struct Case {
    const char* name;
    std::function<void(WaitGroup::Ticket)> holder;
  };
  const Case cases[] = {
      {"exception", [](WaitGroup::Ticket) { throw std::runtime_error("request refused"); }},
      {"early return", [](WaitGroup::Ticket ticket) {
         if (ticket) return;
         ADD_FAILURE() << "a ticket taken from a group is held";
       }},
      {"release, then the end", [](WaitGroup::Ticket ticket) {
         ticket.release();
         ticket.release();  // counted out once only
       }},
      {"moved on, then overwritten", [](WaitGroup::Ticket ticket) {
         WaitGroup::Ticket other = std::move(ticket);
         other = WaitGroup::Ticket();
         EXPECT_FALSE(ticket);  // NOLINT(bugprone-use-after-move): a moved ticket holds nothing
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaitGroup group;
    const WaitGroup::Ticket other = group.enter();
    WaitGroup::Ticket ticket = group.enter();
    ASSERT_EQ(group.running(), 2u);
    try {
      c.holder(std::move(ticket));
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(group.running(), 1u) << "only the holder's own ticket goes";
  }
}

// The limited wait says false while a ticket is held, and ends when it goes on another thread.
TEST(WaitGroup, ALimitedWaitIsFalseWhileATicketIsHeldAndEndsWhenItGoes) {
  const WaitGroup group;
  EXPECT_TRUE(group.wait_for(0ms)) << "nothing counted";
  auto ticket = std::make_shared<WaitGroup::Ticket>(group.enter());
  const WaitGroup copy = group;  // a copy shares the count
  EXPECT_FALSE(copy.wait_for(0ms));
  EXPECT_FALSE(group.wait_for(20ms));

  std::binary_semaphore go{0};
  auto releaser = std::async(std::launch::async, [ticket = std::move(ticket), &go]() mutable {
    go.acquire();
    ticket.reset();
  });
  auto waiting = std::async(std::launch::async, [&group] { return group.wait_for(20s); });
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  go.release();
  EXPECT_TRUE(waiting.get());
  releaser.get();
  auto handle = group.wait_on_release();
  handle.reset();  // returns at once: nothing is counted
}

// The wait until a deadline of a test's clock ends when the clock reaches it (false while a
// ticket is held) or when the last ticket goes before (true), and leaves no wake behind.
TEST(WaitGroup, AWaitUntilADeadlineEndsAtTheDeadlineOfItsClockOrWhenTheLastTicketGoes) {
  for (const bool ticket_goes : {false, true}) {
    SCOPED_TRACE(ticket_goes ? "the ticket goes first" : "the deadline comes first");
    ManualClock clock;
    const WaitGroup group;
    auto ticket = std::make_optional(group.enter());
    auto waiting = std::async(std::launch::async, [&] { return group.wait_until(clock, clock.now() + 1h); });
    const auto let_go = run_at_release([&clock] { clock.advance(2h); });  // a failing case ends
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the wait does not wait on its clock";
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
    if (ticket_goes) {
      ticket.reset();
    } else {
      clock.advance(59min);
      EXPECT_EQ(clock.pending_calls(), 1u) << "the deadline's wake ran before the deadline";
      clock.advance(1min);
    }
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ticket_goes);
    EXPECT_EQ(clock.pending_calls(), 0u);
  }
  const WaitGroup group;
  EXPECT_TRUE(group.wait_until(real_clock(), real_clock().now())) << "nothing counted";
  const WaitGroup::Ticket held = group.enter();
  EXPECT_FALSE(group.wait_until(real_clock(), real_clock().now() + 20ms));
}

// What a counted thread captured is gone before it counts itself out; a thread that cannot be
// started leaves the count as it was and its body unrun.
TEST(WaitGroup, ACountedThreadCountsUntilWhatItCapturedIsGone) {
  const WaitGroup group;
  struct Held {
    WaitGroup group;
    std::promise<std::size_t>* counted_at_release;
    ~Held() { counted_at_release->set_value(group.running()); }
  };
  std::promise<std::size_t> counted_at_release;
  auto result = counted_at_release.get_future();
  std::promise<std::string> thread_name;
  auto named = thread_name.get_future();
  auto held = std::shared_ptr<Held>(new Held{group, &counted_at_release});
  ASSERT_TRUE(start_counted_thread(group, "counted", [held = std::move(held), &thread_name] {
    thread_name.set_value(std::string(current_thread_name()));
  }));
  EXPECT_EQ(named.get(), "zorvel-counted");
  EXPECT_EQ(result.get(), 1u) << "the thread counted itself out before releasing what it held";
  EXPECT_TRUE(group.wait_for(20s));

  bool ran = false;
  const ThreadStart refused = [](std::string_view role, std::function<void()>) -> std::expected<std::thread, std::string> {
    return std::unexpected("zorvel-" + std::string(role) + ": Resource temporarily unavailable");
  };
  const auto started = start_counted_thread(group, "counted", [&ran] { ran = true; }, refused);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "zorvel-counted: Resource temporarily unavailable");
  EXPECT_FALSE(ran);
  EXPECT_EQ(group.running(), 0u);
}

// A counted task that would wait for ever ends the group's wait once aborted, and so does one
// whose runtime is destroyed before it ends.
TEST(WaitGroup, AnAbortedCountedTaskEndsTheWait) {
  const WaitGroup group;
  ManualClock clock;
  auto runtime = RuntimeThread::start("test-counted").value();
  auto task = spawn_counted(group, runtime->executor(), sleep_for(clock, 1h));
  auto orphan = spawn_counted(group, runtime->executor(), sleep_for(clock, 2h));
  ASSERT_TRUE(clock.wait_for_pending(2));
  EXPECT_EQ(group.running(), 2u);
  EXPECT_FALSE(group.wait_for(0ms));

  task.abort();
  const auto ended = task.join_blocking_for(20s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, std::unexpected(TaskError{TaskError::Kind::Aborted, {}}));
  EXPECT_EQ(group.running(), 1u);

  runtime.reset();
  EXPECT_TRUE(group.wait_for(0ms)) << "the unfinished task went with its runtime";
  EXPECT_TRUE(orphan.is_finished());
}

}  // namespace
}  // namespace zorvel::base
