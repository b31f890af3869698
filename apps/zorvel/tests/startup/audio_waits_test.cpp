// What start-up waits for on the sound server's side: the audio workers' first messages within
// one limit of time spent waiting, woken by the workers and the server's answer watch alone, and
// the process list while the server answers, counted for the exit when it is left behind.

#include "startup/audio_waits.hpp"

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/base/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;

// A worker that has not sent its first message until `tell()`: as the audio workers do, the mark
// first, then the notice.
struct Worker {
  std::atomic<bool> told{false};
  std::function<void()> notice;
  void tell() {
    told.store(true);
    notice();
  }
  std::function<bool()> reported() {
    return [this] { return told.load(); };
  }
};

// The waits on a manual clock, over an audio control thread on a fake sound server.
struct Waits {
  base::ManualClock clock;
  std::shared_ptr<audio::FakeAudioSystem> system = std::make_shared<audio::FakeAudioSystem>();
  std::shared_ptr<audio::AudioController> controller;
  std::unique_ptr<AudioWaits> waits;

  // `timed_turns`: the control thread's turns are timed on the waits' clock too, as in the program.
  explicit Waits(std::chrono::milliseconds limit = 1000ms, bool timed_turns = false) {
    auto started = audio::start_audio_control_thread(system->factory(),
                                                     {.diagnostics = false, .clock = timed_turns ? &clock : nullptr});
    EXPECT_TRUE(started) << started.error();
    if (started) controller = *started;
    waits = std::make_unique<AudioWaits>(controller, limit, clock);
  }
  // A wait for `worker` on a thread of its own, once it sleeps (its deadline is on the clock).
  std::future<FirstMessageWait> sleeping_wait(Worker& worker) {
    const std::size_t before = clock.pending_calls();
    auto wait = std::async(std::launch::async, [this, &worker] { return waits->wait_for_first_message(worker.reported()); });
    EXPECT_TRUE(clock.wait_for_pending(before + 1)) << "the wait did not sleep";
    return wait;
  }
};

TEST(AudioWaits, TheLimitCountsOnlyTheTimeSpentWaiting) {
  Waits w;
  Worker first;
  first.notice = w.waits->first_message_notice();
  auto waited = w.sleeping_wait(first);
  w.clock.advance(300ms);
  first.tell();
  const FirstMessageWait one = waited.get();
  EXPECT_TRUE(one.told);
  EXPECT_EQ(one.waited, 300ms);
  EXPECT_EQ(w.waits->left(), 700ms);

  // The window and the interface are made: seconds pass with nobody waiting.
  w.clock.advance(5s);
  EXPECT_EQ(w.waits->left(), 700ms);

  Worker silent;
  silent.notice = w.waits->first_message_notice();
  auto runs_out = w.sleeping_wait(silent);
  w.clock.advance(700ms);
  const FirstMessageWait two = runs_out.get();
  EXPECT_FALSE(two.told);
  EXPECT_EQ(two.waited, 700ms);
  EXPECT_FALSE(two.limit_spent);
  EXPECT_FALSE(two.server_silent);

  // Spent: a later wait does not sleep, but a worker that has reported by then counts.
  Worker late;
  const FirstMessageWait three = w.waits->wait_for_first_message(late.reported());
  EXPECT_FALSE(three.told);
  EXPECT_TRUE(three.limit_spent);
  EXPECT_EQ(three.waited, 0ms);
  late.told = true;
  EXPECT_TRUE(w.waits->wait_for_first_message(late.reported()).told);
}

// The manual clock does not move: only the answer watch's notice can end these waits.
TEST(AudioWaits, NoWorkerIsWaitedForWhileTheServerDoesNotAnswer) {
  Waits w;
  Worker silent;
  auto waiting = w.sleeping_wait(silent);
  w.system->pause_server();
  const FirstMessageWait ended = waiting.get();
  EXPECT_FALSE(ended.told);
  EXPECT_TRUE(ended.server_silent);
  EXPECT_EQ(w.waits->left(), 1000ms);
  EXPECT_TRUE(w.waits->wait_for_first_message(silent.reported()).server_silent) << "a wait began during the stop";
}

// A turn of the audio control thread held inside the library (here a listing; an opening the
// server leaves unanswered alike) tells nothing until it has waited for the answer limit: a wait
// for a worker's first message, whose own limit is longer, and the wait for the process list end
// then, not when the worker or the list comes.
TEST(AudioWaits, AWaitEndsOnceTheControlThreadsTurnHasWaitedForTheAnswerLimit) {
  constexpr auto kAnswerLimit = audio::AudioControllerOptions{}.answer_limit;
  for (const bool process_list : {false, true}) {
    SCOPED_TRACE(process_list ? "the process list" : "a worker's first message");
    Waits w(10s, true);
    auto in_library = std::make_shared<std::promise<void>>();
    auto reached = in_library->get_future();
    std::promise<void> answer;
    w.system->on_enumerate([reached = in_library,
                            go = answer.get_future().share(), once = std::make_shared<std::once_flag>()] {
      std::call_once(*once, [&] { reached->set_value(); });
      go.wait();
    });
    auto listing = std::async(std::launch::async, [&w] {
      return w.controller->list_devices(audio::DeviceDirection::Output, audio::ListingWait::ForAnswer);
    });
    ASSERT_EQ(reached.wait_for(10s), std::future_status::ready);

    std::promise<void> host_answers;
    if (process_list) {
      ASSERT_TRUE(w.waits->start_process_list([answered = host_answers.get_future().share()]() -> AudioWaits::ProcessList {
        answered.wait();
        return std::unexpected(std::string("listed"));
      }));
    }
    Worker silent;
    silent.notice = w.waits->first_message_notice();
    const std::size_t before = w.clock.pending_calls();
    auto waiting = std::async(std::launch::async, [&] {
      return process_list ? w.waits->process_list_while_answering().has_value()
                          : w.waits->wait_for_first_message(silent.reported()).server_silent;
    });
    EXPECT_TRUE(w.clock.wait_for_pending(before + 1, 2s)) << "the wait did not sleep";
    w.clock.advance(kAnswerLimit - 1ms);
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "the wait ended before the answer limit";
    w.clock.advance(1ms);
    const bool ended = waiting.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the wait went on past the answer limit of the held turn";
    // Let go: the library, the list, the worker.
    answer.set_value();
    host_answers.set_value();
    silent.tell();
    EXPECT_TRUE(listing.get());
    if (process_list) {
      EXPECT_FALSE(waiting.get()) << "the window waited for the list of a server that does not answer";
    } else {
      EXPECT_TRUE(waiting.get()) << "the wait did not end as the server's";
      EXPECT_EQ(w.waits->left(), 10s - kAnswerLimit);
    }
  }
}

// The process list: what it lists while the server answers, and one left behind when the server
// stops answering, which the window does not wait for and the exit does.
TEST(AudioWaits, TheProcessListIsWaitedForOnlyWhileTheServerAnswers) {
  for (const bool server_stops : {false, true}) {
    SCOPED_TRACE(server_stops ? "the server stops answering during the list" : "the server answers");
    Waits w;
    std::promise<void> host_answers;
    auto answered = host_answers.get_future().share();
    ASSERT_TRUE(w.waits->start_process_list([answered]() -> AudioWaits::ProcessList {
      answered.wait();
      return std::unexpected(std::string("listed"));
    }));
    EXPECT_TRUE(w.waits->process_list_started());
    auto taken = std::async(std::launch::async, [&w] { return w.waits->process_list_while_answering(); });
    if (server_stops) {
      w.system->pause_server();
      const auto listed = taken.get();
      EXPECT_FALSE(listed) << "the window waited for the list of a server that does not answer";
      // The exit waits for the list's thread, which ends once the capture host answers.
      auto exit_wait = std::async(std::launch::async, [handle = w.waits->wait_at_exit()]() mutable { handle.reset(); });
      EXPECT_EQ(exit_wait.wait_for(50ms), std::future_status::timeout) << "the list's thread was not counted";
      host_answers.set_value();
      EXPECT_EQ(exit_wait.wait_for(10s), std::future_status::ready);
    } else {
      host_answers.set_value();
      const auto listed = taken.get();
      ASSERT_TRUE(listed);
      EXPECT_EQ(listed->error(), "listed");
    }
    EXPECT_FALSE(w.waits->process_list_while_answering()) << "taken once";
  }
}

TEST(AudioWaits, AProcessListWithoutAThreadIsLeftToTheCaller) {
  Waits w;
  bool listed = false;
  const base::ThreadStart refused = [](std::string_view, std::function<void()>) -> std::expected<std::thread, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  EXPECT_FALSE(w.waits->start_process_list(
      [&listed]() -> AudioWaits::ProcessList {
        listed = true;
        return audio::ListenSourceOptions{};
      },
      refused));
  EXPECT_FALSE(w.waits->process_list_started());
  EXPECT_FALSE(w.waits->process_list_while_answering());
  EXPECT_FALSE(listed);
  // Nothing is counted: the exit does not wait.
  auto handle = w.waits->wait_at_exit();
  handle.reset();
}

}  // namespace
}  // namespace zorvel::app
