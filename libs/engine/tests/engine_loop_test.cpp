/*
 * Runs the engine loop against fakes of its window, archive, account and session source, and tests
 * the price check and the start-notifying session on their own. Commands and microphone blocks
 * enter from the test thread, the loop works on its own runtime thread, and results come back
 * through what the fakes record behind mutexes or atomics. Tests therefore poll with `eventually`
 * before reading a result that the loop has still to produce. The loop's timers follow a
 * ManualClock, so a deadline passes when a test advances it.
 */
#include "zorvel/engine/engine_loop.hpp"

#include "zorvel/engine/account_watchdog.hpp"

#include "fake_provider_session.hpp"

#include "zorvel/base/runtime_thread.hpp"

#include <gtest/gtest.h>

namespace zorvel::engine {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeProviderSession;
using testing::FakeSessionLog;

// A null result lets the start go on. The rows probe each rule at its edge: a window from 1000 to
// 600000, equal currencies, a price above zero, and a balance that covers the price of one window,
// rounded up.
TEST(ManagedPriceCheck, WindowCurrencyAndReserve) {
  auto profile = [](std::string wallet, std::int64_t available, std::string price, std::uint64_t per_minute,
                    std::int64_t window) { return AccountProfile{wallet, available, price, per_minute, window}; };
  struct Case {
    AccountProfile profile;
    std::optional<std::string_view> expected;
  };
  // The cost is price * window / 60000. At 120 per minute and a window of 60000 it is 120, so a
  // balance of 120 passes and 119 does not. The rows about window, currency and zero price hold a
  // large balance, so that the balance cannot decide them.
  const std::vector<Case> cases = {
      {profile("CNY", 1'000'000, "CNY", 100, 999), kPriceUnavailableText},
      {profile("CNY", 1'000'000, "CNY", 100, 600001), kPriceUnavailableText},
      {profile("CNY", 1'000'000, "CNY", 100, 1000), std::nullopt},
      {profile("CNY", 1'000'000, "CNY", 100, 600000), std::nullopt},
      {profile("CNY", 1'000'000, "USD", 1, 1000), kPriceUnavailableText},
      {profile("CNY", 1'000'000, "CNY", 0, 1000), kPriceUnavailableText},
      {profile("CNY", 1, "CNY", 1, 1000), std::nullopt},  // ceil(1000 / 60000) = 1
      {profile("CNY", 0, "CNY", 1, 1000), kBalanceTooLowText},
      {profile("CNY", -5, "CNY", 1, 1000), kBalanceTooLowText},
      {profile("CNY", 120, "CNY", 120, 60000), std::nullopt},
      {profile("CNY", 119, "CNY", 120, 60000), kBalanceTooLowText},
      // No overflow for the largest price and window.
      {profile("CNY", INT64_MAX, "CNY", UINT64_MAX, 600000), kBalanceTooLowText},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(managed_price_check(cases[i].profile), cases[i].expected) << i;
}

TEST(StartNotifyingSession, AnnouncesEachSuccessfulStartOnceAndNoFailedOne) {
  auto rt = std::move(*base::RuntimeThread::start("notify-test"));
  auto log = std::make_shared<FakeSessionLog>();
  // Only the first start takes this queued refusal; the later ones find nothing queued and
  // succeed.
  log->start_results.push_back(std::unexpected(EngineError::network("refused")));
  auto [ready_tx, ready_rx] = base::unbounded_channel<ReadyNotice>();
  StartNotifyingSession session(std::make_unique<FakeProviderSession>(log), ready_tx, 9, Direction::Listen);
  // Runs one start on the runtime thread and waits for it. A late join or a failed task is
  // reported here, so callers look only at the session's own result. EXPECT does not leave the
  // lambda, hence the fallback value instead of reading through an empty `r`.
  auto start = [&] {
    auto [tx, rx] = base::channel<providers::ProviderEvent>(4);
    auto task = rt->spawn(session.start({"en", "zh"}, std::move(tx)));
    auto r = task.join_blocking_for(5s);
    EXPECT_TRUE(r && *r);
    return (r && *r) ? **r : providers::ProviderSession::StartResult{};
  };
  auto failed = start();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), EngineError::network("refused"));  // passed through unchanged
  // Empty, not Closed: the sender is still there, and the failed start put nothing into it.
  EXPECT_EQ(ready_rx.try_receive().error(), base::ReceiveError::Empty);
  EXPECT_TRUE(start().has_value());
  EXPECT_EQ(ready_rx.try_receive().value(), (ReadyNotice{9, Direction::Listen}));
  EXPECT_EQ(ready_rx.try_receive().error(), base::ReceiveError::Empty);
  ready_rx.reset();  // the engine loop is gone: a start still succeeds
  EXPECT_TRUE(start().has_value());
  session.finish();
  EXPECT_EQ(log->finish_count(), 1);
}

// ---- Fakes of the loop's collaborators ---------------------------------------------------------

struct FakeWindow final : EngineWindow {
  struct Status {
    Direction direction;
    std::uint64_t generation;
    std::string message;
  };
  mutable std::mutex mutex;
  std::vector<std::pair<std::string, std::array<std::uint64_t, 2>>> failures;
  std::vector<ReadyNotice> ready;
  std::vector<TaggedTranscript> captions;
  std::vector<Status> statuses;

  void post_direction_failure(std::string text, std::array<std::uint64_t, 2> g) override {
    std::lock_guard l(mutex);
    failures.emplace_back(std::move(text), g);
  }
  void post_direction_ready(Direction d, std::uint64_t g) override {
    std::lock_guard l(mutex);
    ready.push_back({g, d});
  }
  void post_caption(std::uint64_t g, TranscriptUpdate u) override {
    std::lock_guard l(mutex);
    captions.push_back({g, std::move(u)});
  }
  void post_session_status(Direction d, std::uint64_t g, std::string m) override {
    std::lock_guard l(mutex);
    statuses.push_back({d, g, std::move(m)});
  }
  // Runs `f` under the lock and returns its result by value, so what a test gets is a copy that
  // later posts cannot change. `f` must not call `read` again, as the mutex is not recursive.
  // Callers that index element 0 first wait until the list has it.
  template <typename F>
  auto read(F f) const {
    std::lock_guard l(mutex);
    return f(*this);
  }
};

// Finishing succeeds each time and is only counted, so a test can see how often the loop asked for
// it.
struct FakeArchive final : EngineArchive {
  std::atomic<int> finished{0};
  std::expected<void, std::string> finish_active_unless_venue() override {
    ++finished;
    return {};
  }
};

// Every created session gets its own log, in creation order.
struct FakeSessions final : SessionSource {
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeSessionLog>> logs;
  std::vector<std::pair<ProviderKind, providers::SessionOptions>> made;
  std::function<void(FakeSessionLog&)> prepare_log;

  std::expected<providers::SessionOptions, EngineError> resolve_session_voice(ProviderKind,
                                                                              const providers::ProviderKeys&) override {
    providers::SessionOptions options;
    // Set whatever the provider kind is, so that the managed start test can check that its session
    // options come without it.
    options.qwen_clone = providers::QwenClonedVoice{};
    return options;
  }
  std::expected<std::unique_ptr<providers::ProviderSession>, EngineError> make_session(
      ProviderKind kind, const providers::ProviderKeys&, const providers::SessionOptions& options) override {
    std::lock_guard l(mutex);
    auto log = std::make_shared<FakeSessionLog>();
    // Runs before the session exists, so a gate set here is in place before the first start. It is
    // called with the mutex held and must not use `log` or `count`, which lock it again.
    if (prepare_log) prepare_log(*log);
    logs.push_back(log);
    made.emplace_back(kind, options);
    return std::make_unique<FakeProviderSession>(log);
  }
  // Null while the i-th session has not been made, so tests can poll for it.
  std::shared_ptr<FakeSessionLog> log(std::size_t i) {
    std::lock_guard l(mutex);
    return i < logs.size() ? logs[i] : nullptr;
  }
  std::size_t count() {
    std::lock_guard l(mutex);
    return logs.size();
  }
};

// Profile answers wait for the test; a cancelled wait is counted.
struct FakeAccount final : AccountAccess {
  base::Sender<std::expected<AccountProfile, std::string>> profile_tx;
  base::Receiver<std::expected<AccountProfile, std::string>> profile_rx;
  std::atomic<int> profile_calls{0};
  std::atomic<int> profile_cancelled{0};
  FakeAccount() {
    auto [tx, rx] = base::unbounded_channel<std::expected<AccountProfile, std::string>>();
    profile_tx = std::move(tx);
    profile_rx = std::move(rx);
  }
  // Counts the call first, then waits for the next queued answer. A test can thus watch
  // `profile_calls` to learn that a request is under way, and leave it hanging by sending nothing.
  // Each answer is used up by one call.
  boost::asio::awaitable<std::expected<AccountProfile, std::string>> fetch_profile() override {
    ++profile_calls;
    struct Cancelled {
      FakeAccount* self;
      bool done = false;
      // `done` is set only after the wait has returned. If the coroutine is destroyed while
      // suspended in receive(), it is still false and the call counts as cancelled.
      ~Cancelled() {
        if (!done) ++self->profile_cancelled;
      }
    } guard{this};
    auto r = co_await profile_rx.receive();
    guard.done = true;
    co_return r ? std::move(*r) : std::unexpected(std::string("gone"));
  }
  boost::asio::awaitable<std::expected<std::string, std::string>> access_token() override { co_return "tok-1"; }
  // The path becomes part of the returned URL, so a test can tell from the session options which
  // service the loop asked for.
  std::expected<std::string, std::string> hosted_relay_url(std::string_view path) override {
    return "wss://relay.example/v1/proxy/" + std::string(path) + "/realtime";
  }
};

// Passes the price check with plenty to spare: a window costs 100 * 60000 / 60000 = 100 out of
// 1'000'000.
AccountProfile rich_profile() { return AccountProfile{"CNY", 1'000'000, "CNY", 100, 60000}; }

// Holds the loop's inputs and fakes for one test. The constructor only builds them; the loop runs
// from `start_loop` on, which leaves a test room to prepare the fakes first.
struct Engine {
  explicit Engine(bool personal = true)
      : speak_queue(audio::playback_queue(48000)),
        listen_queue(audio::playback_queue(48000)),
        channel(session_command_channel(32, audio::PlaybackProducer(speak_queue), audio::PlaybackProducer(listen_queue),
                                        clock)),
        personal(personal) {
    auto [mtx, mrx] = base::channel<audio::CaptureBlock>(128);
    mic = std::move(mtx);
    mic_rx = std::move(mrx);
    // Only these two keys are set, so a personal start that names OpenAI is the one that finds its
    // key missing.
    keys.dashscope_api_key = "sk-qwen";
    keys.gemini_api_key = "g-key";
  }
  // Takes the runtime down while the other members still exist: the loop's callbacks read
  // `personal` and `keys` through `this`, and its inputs point to `clock`. Without this, `loop`,
  // declared after `runtime`, would be destroyed first.
  ~Engine() { runtime.reset(); }

  // Call it once per fixture, since it moves the command and microphone receivers into the loop.
  // Set `keys` and `prepare_log` before it, as the engine thread reads them afterwards.
  void start_loop() {
    EngineLoopInputs in{channel.commands,
                        channel.commands.subscribe(),
                        std::move(channel.receiver),
                        std::move(mic_rx),
                        listen_capture,
                        window,
                        archive,
                        account,
                        sessions,
                        [this] { return personal.load(); },
                        [this] { return keys; },
                        &clock};
    runtime = std::move(*base::RuntimeThread::start("engine-test"));
    loop = runtime->spawn(run_engine_loop(std::move(in)));
  }
  StampedCommand start_cmd(Direction d, ProviderKind p = ProviderKind::QwenLiveTranslate) {
    return {StartCommand{languages::LanguagePair::zh_en(), d, p}, {}, 0};
  }
  // The ASSERT leaves only this helper, not the calling test; the test goes on and fails at its
  // next wait.
  void start(Direction d, ProviderKind p = ProviderKind::QwenLiveTranslate) {
    ASSERT_EQ(channel.commands.send(StartCommand{languages::LanguagePair::zh_en(), d, p}).result,
              CommandSendResult::Sent);
  }
  void stop(Direction d) { ASSERT_EQ(channel.commands.send(StopCommand{d}).result, CommandSendResult::Sent); }
  // Reads 1 after the first start of a direction and 2 once a failure has stopped it, which is
  // what the tags in the tests below rest on.
  std::uint64_t gen(Direction d) { return channel.commands.generation(d)->current(); }
  // Waits until the n-th session exists and has been started.
  std::shared_ptr<FakeSessionLog> running_session(std::size_t i) {
    EXPECT_TRUE(eventually([&] {
      auto log = sessions->log(i);
      return log && log->has_started();
    }));
    return sessions->log(i);
  }
  // Each block carries 320 samples, so the five current blocks of the microphone test make 1600,
  // which reach the session as a single push.
  audio::CaptureBlock mic_block(base::Clock::time_point at) {
    return audio::CaptureBlock{std::vector<float>(320, 0.5f), at, std::make_shared<std::atomic<bool>>(true), 16000, 1, 0};
  }

  // Declaration order matters from here on: `channel` is built from `clock` and both queues, and
  // `listen_capture` from `clock`, so these have to come first.
  base::ManualClock clock;
  std::shared_ptr<audio::PlaybackQueue> speak_queue;
  std::shared_ptr<audio::PlaybackQueue> listen_queue;
  SessionCommandChannel channel;
  // Atomic because the loop asks for it on the engine thread through the callback given in
  // `start_loop`.
  std::atomic<bool> personal;
  providers::ProviderKeys keys;
  base::Sender<audio::CaptureBlock> mic;
  base::Receiver<audio::CaptureBlock> mic_rx;
  std::shared_ptr<CaptureSender> listen_capture = std::make_shared<CaptureSender>(clock);
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeArchive> archive = std::make_shared<FakeArchive>();
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  std::unique_ptr<base::RuntimeThread> runtime;
  base::TaskHandle<void> loop;
};

TEST(EngineLoop, SpeakStartRunsTheMicrophoneIntoTheSessionAndReportsReady) {
  Engine e;
  e.start_loop();
  // Taken one second before the start is sent, so blocks stamped with it are older than the start.
  const auto before_start = e.clock.now();
  e.clock.advance(1s);
  e.start(Direction::Speak);
  auto log = e.running_session(0);
  ASSERT_TRUE(log);
  {
    std::lock_guard l(log->mutex);
    EXPECT_EQ(log->starts.at(0).target, "en");
    EXPECT_EQ(log->starts.at(0).source, "zh");
  }
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.ready.size() == 1; }); }));
  EXPECT_EQ(e.window->read([](auto& w) { return w.ready[0]; }), (ReadyNotice{1, Direction::Speak}));

  // A block captured before the start was sent is never forwarded; later ones are.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(e.mic.try_send(e.mic_block(before_start)), base::SendStatus::Sent);
  // The clock has not moved since the start was sent, so these blocks carry exactly its time: a
  // block from the same instant already belongs to the start.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(e.mic.try_send(e.mic_block(e.clock.now())), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return log->push_count() == 1; }));

  // Captions of the current start reach the window, tagged with its generation.
  ASSERT_EQ(log->emit(providers::ProviderTranscript{"hello", true, providers::TranscriptStage::Final}),
            base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.captions.size() == 1; }); }));
  // The 2 at the end is the kind that the Final stage arrives as, and the 1 in front is the
  // generation of the first start.
  EXPECT_EQ(e.window->read([](auto& w) { return w.captions[0]; }),
            (TaggedTranscript{1, TranscriptUpdate{Direction::Speak, "hello", true, 2}}));

  e.stop(Direction::Speak);
  ASSERT_TRUE(eventually([&] { return log->finish_count() == 1; }));
  // An ordinary stop is silent: it reports neither a failure nor a status.
  EXPECT_TRUE(e.window->read([](auto& w) { return w.failures.empty() && w.statuses.empty(); }));
}

TEST(EngineLoop, AFailureOfOneDirectionStopsBoth) {
  Engine e;
  e.start_loop();
  e.start(Direction::Speak);
  // Waiting here before the second start fixes the order of creation, so that session 0 is Speak
  // and session 1 is Listen.
  auto speak = e.running_session(0);
  e.start(Direction::Listen, ProviderKind::GeminiLiveTranslate);
  auto listen = e.running_session(1);
  ASSERT_TRUE(speak && listen);
  // The first error of a Gemini session does not fail the direction but starts the same session
  // again, which is why the count below reaches 2 on the same log.
  ASSERT_EQ(listen->emit(providers::ProviderError{"quota exceeded"}), base::SendStatus::Sent);  // Gemini: reconnect
  // Sent once the reconnected start holds its channel (before, it would go to the session left).
  ASSERT_TRUE(eventually([&] { return listen->started_count() == 2; }));
  ASSERT_EQ(listen->emit(providers::ProviderClosed{}), base::SendStatus::Sent);  // after the reconnect: failure
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.failures.size() == 1; }); }));
  auto failure = e.window->read([](auto& w) { return w.failures[0]; });
  EXPECT_EQ(failure.first, "我听：Gemini 重新连接后会话已结束");  // "gemini reconnect ended", as shown
  // Both directions moved from 1 to 2, though only Listen failed, so whatever is still tagged 1 is
  // out of date for either of them.
  EXPECT_EQ(failure.second, (std::array<std::uint64_t, 2>{2, 2}));
  // The generations and the archive are read without polling, so the loop has to bump both and
  // finish the archive before it posts the failure. The archive is finished once for the failure,
  // not once per direction.
  EXPECT_EQ(e.gen(Direction::Speak), 2u);
  EXPECT_EQ(e.gen(Direction::Listen), 2u);
  EXPECT_EQ(e.archive->finished.load(), 1);
  ASSERT_TRUE(eventually([&] { return speak->finish_count() == 1; }));  // the other direction stopped too
  EXPECT_TRUE(e.speak_queue->is_empty());
  EXPECT_TRUE(e.listen_queue->is_empty());
}

TEST(EngineLoop, PersonalKeyMissingForTheNamedServiceOnly) {
  Engine e;
  e.start_loop();
  e.start(Direction::Listen, ProviderKind::OpenAiTranslate);
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.statuses.size() == 1; }); }));
  auto status = e.window->read([](auto& w) { return w.statuses[0]; });
  EXPECT_EQ(status.message, kPersonalKeyMissingText);
  // The refused start still has its own generation, 1, and the status carries it although no
  // session was made.
  EXPECT_EQ(status.generation, 1u);
  EXPECT_EQ(e.sessions->count(), 0u);
  // The refusal leaves the direction free: a second start of Listen works without a stop in
  // between, because the Gemini key is set.
  e.start(Direction::Listen, ProviderKind::GeminiLiveTranslate);
  EXPECT_TRUE(e.running_session(0));
}

TEST(EngineLoop, AStartThatHangsIsAbortedThreeSecondsAfterItsStop) {
  Engine e;
  // Has to be set before the loop starts, so that the very first session is already gated.
  e.sessions->prepare_log = [](FakeSessionLog& log) { log.gate_starts = true; };
  e.start_loop();
  e.start(Direction::Listen);
  // Polls the number of starts begun, as a gated start does not complete and `running_session`
  // would time out.
  ASSERT_TRUE(eventually([&] { auto l = e.sessions->log(0); return l && l->start_count() == 1; }));
  auto log = e.sessions->log(0);
  e.stop(Direction::Listen);
  // Without this wait, the advance could come before the deadline is registered, and the three
  // seconds would then be counted from a later time.
  ASSERT_TRUE(e.clock.wait_for_pending(1));  // the reaper's deadline
  e.clock.advance(2999ms);
  EXPECT_FALSE(log->read_destroyed());
  // 2999 + 1 makes the full 3000 ms, at which the hanging task is destroyed; one millisecond
  // earlier it was still alive.
  e.clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return log->read_destroyed(); }));
}

TEST(EngineLoop, ManagedStartGoesThroughTheRelayWithQwenWhateverTheCommandNamed) {
  Engine e(/*personal=*/false);
  e.start_loop();
  // Names a provider that has no personal key here, yet the start succeeds: a managed start uses
  // neither the named provider nor that key.
  e.start(Direction::Listen, ProviderKind::OpenAiTranslate);
  ASSERT_TRUE(eventually([&] { return e.account->profile_calls.load() == 1; }));
  ASSERT_EQ(e.account->profile_tx.try_send(rich_profile()), base::SendStatus::Sent);
  ASSERT_TRUE(e.running_session(0));
  // Held to the end of the test because `kind` and `options` refer into the vector. Calling `log`
  // or `count` below this line would lock the same mutex twice.
  std::lock_guard l(e.sessions->mutex);
  auto& [kind, options] = e.sessions->made.at(0);
  EXPECT_EQ(kind, ProviderKind::QwenLiveTranslate);
  ASSERT_TRUE(options.hosted_relay.has_value());
  EXPECT_EQ(options.hosted_relay->url, "wss://relay.example/v1/proxy/qwen/realtime");
  EXPECT_EQ(options.hosted_relay->access_token, "tok-1");
  EXPECT_EQ(options.hosted_relay->mode, "meeting");
  EXPECT_TRUE(options.hosted_relay->listen);
  // The voice clone that the fake source offers for a personal start is not part of a managed one.
  EXPECT_FALSE(options.qwen_clone.has_value());
}

TEST(EngineLoop, StopWhileAManagedStartWaitsEndsItSilentlyAndTheLoopKeepsServing) {
  Engine e(/*personal=*/false);
  e.start_loop();
  e.start(Direction::Speak);
  ASSERT_TRUE(eventually([&] { return e.account->profile_calls.load() == 1; }));
  e.stop(Direction::Speak);
  // No answer has been sent, so the count can rise only if the stop destroyed the waiting profile
  // request.
  ASSERT_TRUE(eventually([&] { return e.account->profile_cancelled.load() == 1; }));
  // The loop is not stuck in the start: a Listen start is served while nothing answers.
  e.start(Direction::Listen);
  ASSERT_TRUE(eventually([&] { return e.account->profile_calls.load() == 2; }));
  // A single answer is enough: the Speak request no longer waits for one, so this goes to Listen,
  // and the only session made is Listen's.
  ASSERT_EQ(e.account->profile_tx.try_send(rich_profile()), base::SendStatus::Sent);
  ASSERT_TRUE(e.running_session(0));
  EXPECT_EQ(e.sessions->count(), 1u);
  EXPECT_TRUE(e.window->read([](auto& w) { return w.statuses.empty(); }));
}

TEST(EngineLoop, AManagedStartGivesUpWhenTheAccountDoesNotAnswer) {
  Engine e(/*personal=*/false);
  e.start_loop();
  e.start(Direction::Speak);
  ASSERT_TRUE(eventually([&] { return e.account->profile_calls.load() == 1; }));
  // Makes sure that the start's time limit is registered before the clock jumps; the advance then
  // reaches it in one step.
  ASSERT_TRUE(e.clock.wait_for_pending(1));
  e.clock.advance(15s);
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.statuses.size() == 1; }); }));
  EXPECT_EQ(e.window->read([](auto& w) { return w.statuses[0].message; }), kAccountTimeoutText);
  // The limit ends the start before a session is made, so there is nothing to finish, only the
  // status to show.
  EXPECT_EQ(e.sessions->count(), 0u);
}

// The watchdog of a managed direction: one account check per period once the session started;
// the first failure stops the direction with the stop text.
TEST(EngineLoop, AManagedDirectionIsStoppedByItsFailedAccountCheck) {
  Engine e(/*personal=*/false);
  e.start_loop();
  e.start(Direction::Listen);
  // The first call belongs to the start itself, for the price check. The watchdog's own checks are
  // therefore calls 2 and 3.
  ASSERT_TRUE(eventually([&] { return e.account->profile_calls.load() == 1; }));
  ASSERT_EQ(e.account->profile_tx.try_send(rich_profile()), base::SendStatus::Sent);
  auto log = e.running_session(0);
  ASSERT_TRUE(log);
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.ready.size() == 1; }); }));
  // The watchdog registers its wait on the engine thread: advance until its check runs.
  for (int i = 0; i < 20 && e.account->profile_calls.load() < 2; ++i) {
    e.clock.advance(kAccountCheckPeriod);
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(e.account->profile_calls.load(), 2);
  ASSERT_EQ(e.account->profile_tx.try_send(rich_profile()), base::SendStatus::Sent);  // passes
  for (int i = 0; i < 20 && e.account->profile_calls.load() < 3; ++i) {
    e.clock.advance(kAccountCheckPeriod);
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(e.account->profile_calls.load(), 3);
  // The error text is free to vary: the window gets the fixed stop text, not the account's own
  // words.
  ASSERT_EQ(e.account->profile_tx.try_send(std::unexpected(std::string("Zorvel 服务端不可达"))), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.statuses.size() == 1; }); }));
  const auto status = e.window->read([](auto& w) { return w.statuses[0]; });
  EXPECT_EQ(status.message, kAccountCheckStoppedText);
  EXPECT_EQ(status.direction, Direction::Listen);
  EXPECT_EQ(status.generation, 1u);
  // Stopping by the watchdog also finishes the session, just as a stop command does.
  EXPECT_TRUE(eventually([&] { return log->finish_count() == 1; }));
}

// A personal-key direction has no account watchdog.
TEST(EngineLoop, APersonalDirectionHasNoAccountWatchdog) {
  Engine e;
  e.start_loop();
  e.start(Direction::Speak);
  ASSERT_TRUE(e.running_session(0));
  ASSERT_TRUE(eventually([&] { return e.window->read([](auto& w) { return w.ready.size() == 1; }); }));
  // Three whole periods go by, each with real time for the engine thread to run a check. The count
  // of 0 also shows that the personal start did not ask for a profile in the first place.
  for (int i = 0; i < 3; ++i) {
    e.clock.advance(kAccountCheckPeriod);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(e.account->profile_calls.load(), 0);
}

}  // namespace
}  // namespace zorvel::engine
