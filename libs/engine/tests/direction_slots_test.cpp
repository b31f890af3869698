/*
 * Drives the reaper, the idle task and the transcript forwarder from the test thread while they
 * run on a runtime thread. Input goes in through channels, and what comes out or closes is the
 * evidence. The reaper's grace is measured on a ManualClock that the tests advance by hand, so its
 * limit can be checked to the millisecond; the 5 s waits only keep a failing test from hanging.
 */
#include "zorvel/engine/direction_slots.hpp"

#include "fake_provider_session.hpp"

#include "zorvel/base/runtime_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zorvel::engine {
namespace {

using namespace std::chrono_literals;
using base::ManualClock;
using testing::eventually;

struct Runtime {
  Runtime() : thread(std::move(*base::RuntimeThread::start("slots-test"))) {}
  std::unique_ptr<base::RuntimeThread> thread;
};

// A stand-in direction task that runs until `release` gets an item (or it is aborted), and
// records how it ended.
struct HeldTask {
  base::Sender<bool> release;
  std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);  // 1 normal, 2 destroyed unfinished
  DirectionTask task;

  explicit HeldTask(base::RuntimeThread& rt) {
    auto [tx, rx] = base::channel<bool>(1);
    release = std::move(tx);
    task = rt.spawn(body(std::move(rx), ended));
  }
  // Static, with both parameters taken by value, so the coroutine frame owns what it uses and does
  // not depend on the HeldTask, whose `task` is moved into the reaper.
  static boost::asio::awaitable<DriveResult> body(base::Receiver<bool> rx, std::shared_ptr<std::atomic<int>> ended) {
    struct Mark {
      std::shared_ptr<std::atomic<int>> ended;
      // Runs on a normal end and also when the suspended frame is destroyed. The exchange succeeds
      // only from 0, so a stored 1 stays 1, while an abort during receive() turns 0 into 2.
      ~Mark() {
        int expected = 0;
        ended->compare_exchange_strong(expected, 2);
      }
    } mark{ended};
    (void)co_await rx.receive();
    ended->store(1);
    co_return DriveState(Direction::Listen, ProviderKind::OpenAiTranslate);
  }
};

TEST(ReapDirectionTask, ATaskThatEndsWithinTheGraceIsNotAborted) {
  Runtime rt;
  ManualClock clock;
  HeldTask held(*rt.thread);
  auto reaper = rt.thread->spawn(reap_direction_task(std::move(held.task), clock));
  // The reaper must have registered its deadline before time moves; otherwise the grace would be
  // counted from the already advanced clock.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(2999ms);
  EXPECT_FALSE(reaper.is_finished());
  ASSERT_EQ(held.release.try_send(true), base::SendStatus::Sent);
  ASSERT_TRUE(reaper.join_blocking_for(5s).has_value());
  EXPECT_EQ(held.ended->load(), 1);
}

TEST(ReapDirectionTask, ATaskStillRunningAfterThreeSecondsIsAborted) {
  Runtime rt;
  ManualClock clock;
  HeldTask held(*rt.thread);
  auto reaper = rt.thread->spawn(reap_direction_task(std::move(held.task), clock));
  ASSERT_TRUE(clock.wait_for_pending(1));
  // `held.release` is still alive and unused here, so the body can end neither by an item nor by a
  // closed channel: only the deadline is left.
  clock.advance(3s);
  ASSERT_TRUE(reaper.join_blocking_for(5s).has_value());
  EXPECT_EQ(held.ended->load(), 2);  // the reaper ended only after the task had ended
}

TEST(IdleDirectionTask, CompletesAtOnceWithASuccessfulResult) {
  Runtime rt;
  auto idle = rt.thread->spawn(idle_direction_task(Direction::Speak));
  auto r = idle.join_blocking_for(5s);
  ASSERT_TRUE(r && *r && (*r)->has_value());
  EXPECT_EQ((**r)->direction, Direction::Speak);
}

// ---- Transcript forwarder ---------------------------------------------------------------------

TranscriptUpdate update(std::string text, std::uint8_t kind = 0) {
  return TranscriptUpdate{Direction::Listen, std::move(text), true, kind};
}

struct Forwarder {
  explicit Forwarder(std::size_t caption_capacity = kCaptionChannelCapacity) {
    auto [ctx, crx] = base::channel<TaggedTranscript>(caption_capacity);
    captions = std::move(crx);
    std::promise<base::Sender<TranscriptUpdate>> made;
    // The spawn is done on the runtime thread. The constructor blocks on the future until the
    // sender arrives, which keeps the locals captured by reference alive for the post.
    rt.thread->post([&, ctx = std::move(ctx)]() mutable {
      made.set_value(spawn_forward_task(rt.thread->executor(), std::move(ctx), counter, 4));
    });
    updates = made.get_future().get();
  }
  // Declared first, so destroyed last: both channel ends held here are gone before the runtime
  // thread is.
  Runtime rt;
  // Starts at the same 4 that the forwarder is spawned with, so updates count as current until a
  // test bumps it.
  std::shared_ptr<base::Generation> counter = std::make_shared<base::Generation>(4);
  base::Receiver<TaggedTranscript> captions;
  base::Sender<TranscriptUpdate> updates;
};

TEST(ForwardTranscripts, TagsCurrentUpdatesAndDropsThoseOfARestartedDirection) {
  Forwarder f;
  ASSERT_EQ(f.updates.try_send(update("one")), base::SendStatus::Sent);
  auto first = f.captions.receive_blocking_for(5s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (TaggedTranscript{4, update("one")}));

  f.counter->bump();  // the direction was restarted: everything after is dropped silently
  for (auto* text : {"two", "three"}) ASSERT_EQ(f.updates.try_send(update(text, 2)), base::SendStatus::Sent);
  f.updates.reset();  // the drive loop ended: the forwarder ends once the channel is empty
  // Closed instead of a value shows two things: neither stale text was passed on, and the
  // forwarder gave up its caption sender when it ended.
  EXPECT_EQ(f.captions.receive_blocking_for(5s).error(), base::ReceiveError::Closed);
}

TEST(ForwardTranscripts, AFullCaptionChannelMakesItWaitAndLoseNothing) {
  Forwarder f(/*caption_capacity=*/2);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(f.updates.try_send(update(std::to_string(i), i % 3 == 2 ? 2 : 0)), base::SendStatus::Sent);
  }
  // Two of the ten captions fill the channel and the forwarder has to wait. Each read below frees
  // one slot, and texts 0 to 9 in order show that none was dropped, whatever its kind.
  ASSERT_TRUE(eventually([&] { return f.captions.size() == 2; }));
  for (int i = 0; i < 10; ++i) {
    auto got = f.captions.receive_blocking_for(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->update.text, std::to_string(i));
  }
}

TEST(ForwardTranscripts, EndsAtItsNextUpdateOnceTheCaptionReceiverIsGone) {
  Forwarder f;
  f.captions.reset();
  // The forwarder notices the missing receiver only when it has something to forward, so one
  // update is needed to make it end.
  ASSERT_EQ(f.updates.try_send(update("lost")), base::SendStatus::Sent);
  // The forwarder ends and lets go of its receiver: the drive loop's sends now fail.
  EXPECT_TRUE(eventually([&] { return f.updates.is_closed(); }));
}

}  // namespace
}  // namespace zorvel::engine
