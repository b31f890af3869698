// The voice library's callbacks and its poll, through the real window facade: opening, choosing a
// saved Qwen voice, refusals, a query in flight, cancelling, the query intake driven by a test
// producer, the message texts, and what a language flip and an idle tick do.

#include "voice_test_support.hpp"

#include "voices/voice_library.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app::testing {
namespace {

using LibraryCode = VoiceLibraryStatusCode;
using providers::DoubaoVoiceSlot;

// Both the refused choice and the failed query save expect this text, so the two tables below
// share it.
constexpr std::string_view kSaveFailed = "音色设置保存失败，请重试";

// The last value is fixed, so two calls with the same arguments build equal metadata. The receipt
// check relies on that when it builds its expected outcome anew. Passing std::nullopt as the model
// stands for a reply that names no model.
DoubaoCreationMetadata metadata(std::string speaker, DoubaoVoiceState state, std::optional<std::uint32_t> model = 5) {
  return {std::move(speaker), state, model, std::nullopt, std::optional<std::uint64_t>(1'700'000'000'000)};
}

// The state is Ready for each voice made here, so a row that must be unusable gets that from a
// receipt of its slot, not from the voice.
SavedDoubaoVoice doubao_voice(std::string name, DoubaoVoiceSlot slot, std::string speaker, bool approved = false) {
  return {std::move(name), {std::move(slot), std::move(speaker), DoubaoVoiceState::Ready, 5, std::nullopt}, approved};
}

// Receipts made here share one attempt_id and differ by slot, so a test with two of them shows
// that a reply finds its receipt by slot. The outcome starts as pending and tests overwrite it
// where they need another.
CreationReceipt doubao_receipt(DoubaoVoiceSlot slot, bool account_changed) {
  CreationReceipt r;
  r.attempt_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  r.started_at_ms = 1;
  r.name = "attempt";
  r.target = DoubaoCreationTarget{std::move(slot)};
  r.outcome = OutcomePending{};
  r.account_changed = account_changed;
  return r;
}

// Runs the library's callbacks through the window's invoke_ calls and moves time by hand: a reply
// placed in the query has no effect until the test calls library.poll().
class VoiceLibraryTest : public VoiceWindowTest {
 protected:
  // The base set-up comes first because the window and settings used here are its members. The
  // voices are stored before the library is installed.
  void SetUp() override {
    VoiceWindowTest::SetUp();
    // The order matters to the tests: row 0 is "myvoice", and the last entry, "Abroad", is the one
    // refused for its region and the one pop_back() removes.
    edit([](Settings& s) {
      s.qwen_clones = {{"Mine", qwen_voice("myvoice")},
                       {"Other", qwen_voice("other")},
                       {"Abroad", qwen_voice("abroad", providers::QwenRegion::intl)}};
      s.doubao_clones = {doubao_voice("Prepaid", DoubaoVoiceSlot::prepaid("S_one"), "S_one")};
    });
    library = install_voice_library(*window, shares(), idle_options());
  }

  // The poll runs only when a test ticks it.
  static VoiceLibraryOptions idle_options() {
    VoiceLibraryOptions options;
    // With an hour between ticks no timed poll falls inside a test, so a test can look at a
    // pending query before its reply is taken.
    options.poll_period = std::chrono::hours(1);
    return options;
  }
  // Goes through `library` at each call, so after a test installs the library again this reaches
  // the new context.
  VoiceLibraryContext& context() { return *library.context; }
  // The change runs with the settings lock held, so it must work on the Settings it is given and
  // not call edit() or current(), which take the lock themselves. The shown rows follow at the
  // next open or refresh.
  void edit(const std::function<void(Settings&)>& change) {
    auto lock = settings->lock();
    change(lock.settings());
  }
  // Returns a copy, so a snapshot taken before an action stays as it was and can be compared with
  // one taken after.
  Settings current() { return settings->lock().settings(); }

  // A test producer: places a query of the current generation and hands back its sender.
  base::Sender<VoiceQueryReply> place_query() {
    // The channel has room for the single reply a query gets. Callers must keep the returned
    // sender: once it is destroyed without a reply, the next poll reports a lost producer.
    auto [sender, receiver] = base::channel<VoiceQueryReply>(1);
    // The query is stamped with the generation of this moment. Call this after open_library(),
    // since opening raises the generation and would leave an earlier stamp behind.
    context().state.query = PendingVoiceQuery{std::move(receiver), context().state.generation};
    return std::move(sender);
  }

  // Returns a list rather than one id, so a comparison with a single entry also proves that no
  // second row is marked.
  std::vector<std::string> in_use_rows() {
    std::vector<std::string> ids;
    for (const auto& row : *window->get_voice_library_rows()) {
      if (row.in_use) ids.push_back(utf8(row.entry_id));
    }
    return ids;
  }

  // The argument is the state before the click: false opens the library and true closes it.
  void open_library() { window->invoke_voice_library_toggled(false); }

  VoiceLibrary library;
};

TEST_F(VoiceLibraryTest, OpeningRaisesTheGenerationAndShowsTheQwenSet) {
  // Leftovers from earlier use: each value set here differs from what opening must put in its
  // place. The Doubao set is asked for without its windows being offered, so the Qwen set has to
  // appear.
  window->set_voice_tools_doubao(true);
  window->set_voice_library_state(4);
  window->set_voice_query_busy(true);
  window->set_voice_library_message(QStringLiteral("old"));
  const std::uint64_t before = context().state.generation;

  open_library();

  // The generation tells a current query from an outdated one, so a new opening has to raise it.
  EXPECT_EQ(context().state.generation, before + 1);
  EXPECT_TRUE(window->get_voice_library_open());
  EXPECT_FALSE(window->get_voice_tools_doubao());
  EXPECT_EQ(window->get_voice_library_state(), 0);
  EXPECT_FALSE(window->get_voice_query_busy());
  EXPECT_FALSE(window->get_voice_query_has_result());
  EXPECT_EQ(window->get_voice_library_message(), QString());
  ASSERT_EQ(window->get_voice_library_rows()->size(), 3u);
  EXPECT_EQ(utf8(window->get_voice_library_rows()->at(0).entry_id), "myvoice");
  EXPECT_TRUE(window->get_voice_list_has_selection());

  // Closing keeps rows, message and code; opening while translating does nothing.
  window->set_voice_library_state(6);
  window->invoke_voice_library_toggled(true);
  EXPECT_FALSE(window->get_voice_library_open());
  EXPECT_EQ(window->get_voice_library_state(), 6);
  EXPECT_EQ(window->get_voice_library_rows()->size(), 3u);
  window->set_translating(true);
  open_library();
  EXPECT_FALSE(window->get_voice_library_open());
  // Still one step above the start: neither closing nor the refused opening raised the generation.
  EXPECT_EQ(context().state.generation, before + 1);
}

TEST_F(VoiceLibraryTest, UsingASavedQwenVoice) {
  open_library();
  // The second argument says whether the first-use cost was accepted. It matters for post-paid
  // Doubao voices, where the Doubao test below also passes false.
  window->invoke_use_library_voice(QStringLiteral("other"), true);
  EXPECT_EQ(window->get_voice_library_state(), static_cast<int>(LibraryCode::Selected));
  EXPECT_EQ(window->get_voice_library_message(), QString());
  EXPECT_EQ(current().selected_qwen_clone, "other");
  // Real-time cloning is on at first, as the refusal test shows, and choosing a saved voice has to
  // turn it off as well.
  EXPECT_FALSE(current().qwen_realtime_clone);
  EXPECT_EQ(in_use_rows(), std::vector<std::string>{"other"});
  // Despite its name, this property holds the voice's name when the choice is usable. It holds a
  // warning text when the stored voice is gone, as in the language test.
  EXPECT_EQ(utf8(window->get_qwen_voice_warning()), "Other");
  // Reads the settings back from the store, so the check after it fails if the choice was changed
  // in memory alone.
  open_store();
  EXPECT_EQ(current().selected_qwen_clone, "other") << "saved";
}

TEST_F(VoiceLibraryTest, RefusedChoicesShowTheirTextAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* id;
    std::string zh;
    std::string en;
  };
  // One row for each way a choice is refused. The ids "abroad" and "myvoice" are saved voices, so
  // those rows fail on region, on translation or on the save, not on the lookup.
  const std::vector<Case> cases = {
      {"the Doubao set, not saved", [&] { window->set_voice_tools_doubao(true); }, "S_gone",
       "已保存的音色不可用，请重新选择", "The saved voice is unavailable. Select another voice."},
      {"not saved", [] {}, "gone", "已保存的音色不可用，请重新选择",
       "The saved voice is unavailable. Select another voice."},
      {"rule A", [] {}, "abroad", "音色的模型、地域或业务空间与当前配置不一致",
       "The voice model, region or workspace does not match your translation settings."},
      {"translating", [&] { window->set_translating(true); }, "myvoice", "翻译中不能更改音色，请先停止翻译",
       "Stop translation before changing voices."},
      {"save fails", [&] { block_saves(); }, "myvoice", std::string(kSaveFailed),
       "Could not save voice settings. Try again."},
  };
  for (const auto& c : cases) {
    // All rows run in one fixture, so the marks of the row before are undone first. Translation
    // must be off before open_library(), which does nothing while it is on.
    window->set_translating(false);
    window->set_english_ui(false);
    // Lets the library notice the switch back to Chinese before the next message is shown.
    library.poll(*window);
    unblock_saves();
    open_library();
    // Has to follow the opening: opening while translating does nothing, and opening without the
    // Doubao windows offered would clear the Doubao flag the first row sets.
    c.prepare();
    window->invoke_use_library_voice(QString::fromUtf8(c.id), true);
    EXPECT_EQ(utf8(window->get_voice_library_message()), c.zh) << c.name;
    EXPECT_EQ(window->get_voice_library_state(), 0) << c.name;
    // These are the values from before the attempt. In the row with the failed save they show that
    // the choice does not stay in memory either.
    EXPECT_EQ(current().selected_qwen_clone, "") << c.name;
    EXPECT_TRUE(current().qwen_realtime_clone) << c.name;
    // The message is kept as a message, so it follows the interface language.
    window->set_english_ui(true);
    // The flip is picked up by the poll; setting the property alone is not what the test relies
    // on.
    library.poll(*window);
    EXPECT_EQ(utf8(window->get_voice_library_message()), c.en) << c.name;
  }
}

TEST_F(VoiceLibraryTest, AQueryInFlightBlocksRefreshAndUse) {
  open_library();
  // A marker: a refresh would clear this text and a choice would clear or replace it, so finding
  // it unchanged shows that both calls returned early.
  window->set_voice_library_message(QStringLiteral("kept"));
  window->set_voice_query_busy(true);
  auto sender = place_query();
  window->invoke_voice_library_refresh();
  // "myvoice" is a choice that would be accepted at any other time, so the pending query is the
  // only reason for the refusal.
  window->invoke_use_library_voice(QStringLiteral("myvoice"), true);
  EXPECT_EQ(window->get_voice_library_message(), QStringLiteral("kept"));
  EXPECT_TRUE(window->get_voice_query_busy());
  EXPECT_EQ(current().selected_qwen_clone, "");

  // Reopening shows that a query is in flight.
  open_library();
  EXPECT_TRUE(window->get_voice_query_has_result());

  // Without a query, refresh clears the busy mark and the message and rebuilds the rows.
  context().state.query.reset();
  window->set_voice_query_busy(true);
  // Takes "Abroad" out behind the library's back. Going from 3 rows to 2 shows that refresh reads
  // the settings again.
  edit([](Settings& s) { s.qwen_clones.pop_back(); });
  window->invoke_voice_library_refresh();
  EXPECT_FALSE(window->get_voice_query_busy());
  EXPECT_EQ(window->get_voice_library_rows()->size(), 2u);
}

TEST_F(VoiceLibraryTest, AfterCancelTheNextReplyIsTakenAndDropped) {
  open_library();
  window->set_voice_library_state(6);
  auto sender = place_query();
  window->set_voice_query_has_result(true);
  // The query carries this generation. Cancelling raises the current one by 1, and the mismatch is
  // how the poll knows to drop the reply.
  const std::uint64_t generation = context().state.generation;
  window->invoke_cancel_voice_query();
  EXPECT_EQ(context().state.generation, generation + 1);
  EXPECT_TRUE(context().state.query.has_value()) << "the query stays until its reply";
  // An accepted reply like this one adds a voice, as the query result table shows, so one
  // remaining Doubao voice proves that it was dropped.
  ASSERT_EQ(sender.try_send(DoubaoQueryResult{DoubaoVoiceSlot::prepaid("S_two"), metadata("S_two", DoubaoVoiceState::Ready)}),
            base::SendStatus::Sent);
  library.poll(*window);
  EXPECT_FALSE(context().state.query.has_value());
  EXPECT_FALSE(window->get_voice_query_has_result());
  // The code set before the cancel survives: a dropped reply writes no status.
  EXPECT_EQ(window->get_voice_library_state(), 6);
  EXPECT_EQ(current().doubao_clones.size(), 1u) << "nothing applied";
}

TEST_F(VoiceLibraryTest, LostProducerAndFailuresShowTheirMessages) {
  open_library();
  {
    // The inner scope destroys the sender, which closes the channel while the query is still
    // pending.
    auto sender = place_query();
  }  // the producer ends without a reply
  library.poll(*window);
  EXPECT_EQ(utf8(window->get_voice_library_message()), "无法启动音色查询，请重试");

  auto sender = place_query();
  // A producer can send a ready message instead of a result. With no service code given, the text
  // shows the HTTP status alone.
  ASSERT_EQ(sender.try_send(VoiceLibraryMessage{LibraryMessageRejected{403, std::nullopt}}), base::SendStatus::Sent);
  library.poll(*window);
  EXPECT_EQ(utf8(window->get_voice_library_message()), "音色查询失败（HTTP 403）。");
}

// Each row stores voices and receipts, sends one reply for a slot and checks what the poll saved.
// A usable reply adds or updates a voice, a training one removes the voices of its slot, and
// receipts of that slot take the outcome unless the voice was not found.
TEST_F(VoiceLibraryTest, QueryResultsUpdateSavedVoicesAndReceipts) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> start;
    DoubaoQueryResult result;
    bool saves_blocked;
    // A code means that the status is set and the message stays empty. A text means the reverse:
    // the message is shown and the status stays 0.
    std::expected<LibraryCode, std::string> outcome;
    std::function<void(const Settings& before, const Settings& after)> check;
  };
  // Differs from "S_one", the slot of the voice each row starts with, so that voice has to survive
  // each reply.
  const auto prepaid = DoubaoVoiceSlot::prepaid("S_two");
  const auto postpaid = DoubaoVoiceSlot::postpaid("MyCustomVoice1");
  const std::vector<Case> cases = {
      {"training fails rule B: the slot's voices go",
       [&](Settings& s) { s.doubao_clones.push_back(doubao_voice("Two", prepaid, "S_two")); },
       {prepaid, metadata("S_two", DoubaoVoiceState::Training)}, false, LibraryCode::Training,
       [](const Settings&, const Settings& after) {
         // There were two voices at the start, "Prepaid" and "Two"; only the one in the slot that
         // trains again is gone.
         ASSERT_EQ(after.doubao_clones.size(), 1u);
         EXPECT_EQ(after.doubao_clones[0].name, "Prepaid");
       }},
      {"training with nothing to remove and no receipts saves nothing", [](Settings&) {},
       {prepaid, metadata("S_two", DoubaoVoiceState::Training)}, true, LibraryCode::Training,
       [](const Settings& before, const Settings& after) { EXPECT_EQ(before, after); }},
      {"training with a voice to remove needs a save", [&](Settings& s) { s.doubao_clones.push_back(doubao_voice("Two", prepaid, "S_two")); },
       {prepaid, metadata("S_two", DoubaoVoiceState::Training)}, true, std::unexpected(std::string(kSaveFailed)),
       [](const Settings& before, const Settings& after) { EXPECT_EQ(before, after); }},
      {"a usable postpaid voice saved under another slot keeps its name",
       [&](Settings& s) { s.doubao_clones.push_back(doubao_voice("Named by me", DoubaoVoiceSlot::prepaid("S_old"), "S_shared", true)); },
       {postpaid, metadata("S_shared", DoubaoVoiceState::Active)}, false, LibraryCode::Synced,
       [&](const Settings&, const Settings& after) {
         // Two voices and not three: the saved one is found by its speaker "S_shared" and moved
         // from slot "S_old" to the post-paid slot.
         ASSERT_EQ(after.doubao_clones.size(), 2u);
         const auto& voice = after.doubao_clones[1];
         EXPECT_EQ(voice.name, "Named by me");
         // The voice was approved under its old slot, and that approval does not carry over to the
         // post-paid one.
         EXPECT_FALSE(voice.usage_approved);
         EXPECT_EQ(voice.voice.slot, postpaid);
         EXPECT_EQ(voice.voice.state, DoubaoVoiceState::Active);
       }},
      {"a new usable voice is added under its slot's name", [](Settings&) {},
       {prepaid, metadata("S_two", DoubaoVoiceState::Ready)}, false, LibraryCode::Synced,
       [](const Settings&, const Settings& after) {
         ASSERT_EQ(after.doubao_clones.size(), 2u);
         // No receipt exists here to give a name, so the slot's id serves as one. StatusQueries
         // below covers the case with a receipt.
         EXPECT_EQ(after.doubao_clones[1].name, "S_two");
         EXPECT_FALSE(after.doubao_clones[1].usage_approved);
       }},
      {"receipts of the slot take the outcome",
       [&](Settings& s) {
         s.voice_creations = {doubao_receipt(prepaid, true), doubao_receipt(DoubaoVoiceSlot::prepaid("S_else"), true)};
       },
       {prepaid, metadata("S_two", DoubaoVoiceState::Failed)}, false, LibraryCode::Failed,
       [&](const Settings&, const Settings& after) {
         ASSERT_EQ(after.voice_creations.size(), 2u);
         EXPECT_EQ(after.voice_creations[0].outcome, CreationOutcome(OutcomeDoubao{metadata("S_two", DoubaoVoiceState::Failed)}));
         // Taking the outcome also clears the account mark. The receipt of "S_else" keeps both its
         // pending outcome and its mark.
         EXPECT_FALSE(after.voice_creations[0].account_changed);
         EXPECT_EQ(after.voice_creations[1].outcome, CreationOutcome(OutcomePending{}));
         EXPECT_TRUE(after.voice_creations[1].account_changed);
       }},
      {"not found leaves receipts alone",
       [&](Settings& s) { s.voice_creations = {doubao_receipt(prepaid, true)}; },
       {prepaid, metadata("", DoubaoVoiceState::NotFound, std::nullopt)}, false, LibraryCode::NotCreated,
       [&](const Settings&, const Settings& after) {
         EXPECT_EQ(after.voice_creations[0].outcome, CreationOutcome(OutcomePending{}));
         EXPECT_TRUE(after.voice_creations[0].account_changed);
       }},
      {"ready without a known model is not usable yet", [](Settings&) {},
       {prepaid, metadata("S_two", DoubaoVoiceState::Ready, std::nullopt)}, false, LibraryCode::NotUsable,
       [](const Settings&, const Settings& after) { EXPECT_EQ(after.doubao_clones.size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Voices and receipts are set afresh for each row, because the rows share one fixture and a
    // reply changes what is stored.
    edit([&](Settings& s) {
      s.doubao_clones = {doubao_voice("Prepaid", DoubaoVoiceSlot::prepaid("S_one"), "S_one")};
      s.voice_creations.clear();
      c.start(s);
    });
    open_library();
    window->set_voice_query_busy(true);
    window->set_voice_library_state(0);
    // Saves are blocked only after the start state is in place, so the block meets nothing but the
    // save that the reply causes.
    if (c.saves_blocked) block_saves();
    // Taken after the row's own preparation, so rows that compare before and after see the effect
    // of the reply alone.
    const Settings before = current();
    auto sender = place_query();
    ASSERT_EQ(sender.try_send(c.result), base::SendStatus::Sent);
    library.poll(*window);
    // Undone before the checks, so the next row starts with saving possible.
    unblock_saves();
    const Settings after = current();
    if (c.outcome) {
      EXPECT_EQ(window->get_voice_library_state(), static_cast<int>(*c.outcome));
      EXPECT_EQ(window->get_voice_library_message(), QString());
      EXPECT_FALSE(window->get_voice_query_busy());
    } else {
      EXPECT_EQ(utf8(window->get_voice_library_message()), c.outcome.error());
      EXPECT_EQ(window->get_voice_library_state(), 0);
    }
    c.check(before, after);
  }
}

// The window names the set; the library shows the Doubao set only while its windows are offered.
TEST_F(VoiceLibraryTest, TheDoubaoSetOpensWhileItsWindowsAreOffered) {
  struct Case {
    bool asked_doubao;
    bool allowed;
    bool shown_doubao;
  };
  // The Doubao set needs both the request and the offer; with either one missing the three Qwen
  // voices are listed.
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    window->set_voice_windows_allowed(c.allowed);
    window->set_voice_tools_doubao(c.asked_doubao);
    open_library();
    EXPECT_EQ(window->get_voice_tools_doubao(), c.shown_doubao) << c.asked_doubao << c.allowed;
    ASSERT_EQ(window->get_voice_library_rows()->size(), c.shown_doubao ? 1u : 3u);
    EXPECT_EQ(utf8(window->get_voice_library_rows()->at(0).entry_id), c.shown_doubao ? "S_one" : "myvoice");
  }
}

TEST_F(VoiceLibraryTest, UsingASavedDoubaoVoice) {
  const auto postpaid = DoubaoVoiceSlot::postpaid("ZorvelVoice01");
  const auto training = DoubaoVoiceSlot::prepaid("S_three");
  edit([&](Settings& s) {
    // Added behind "Prepaid", so the rows are S_one at 0, S_fake1 at 1 and S_three at 2. The
    // checks below use these positions.
    s.doubao_clones.push_back(doubao_voice("会议声音", postpaid, "S_fake1"));
    s.doubao_clones.push_back(doubao_voice("Retraining", training, "S_three"));
    CreationReceipt receipt = doubao_receipt(training, false);
    // The saved voice still says Ready while the receipt of its slot says Training. The receipt
    // wins, so the row is not usable.
    receipt.outcome = OutcomeDoubao{metadata("S_three", DoubaoVoiceState::Training)};
    s.voice_creations = {receipt};
  });
  window->set_voice_windows_allowed(true);
  window->set_voice_tools_doubao(true);
  open_library();
  ASSERT_EQ(window->get_voice_library_rows()->size(), 3u);
  EXPECT_TRUE(window->get_voice_library_rows()->at(1).needs_fee_confirmation);
  EXPECT_FALSE(window->get_voice_library_rows()->at(2).usable) << "its slot trains again";

  // A post-paid voice waits for its first-use cost to be accepted (the row asks first; a request
  // without it changes nothing).
  window->invoke_use_library_voice(QStringLiteral("S_fake1"), false);
  EXPECT_EQ(utf8(window->get_voice_library_message()), "请确认后付费音色的首次使用费用");
  EXPECT_EQ(current().selected_doubao_clone, "");
  // The cost is accepted here, so the refusal can only come from the voice not being ready.
  window->invoke_use_library_voice(QStringLiteral("S_three"), true);
  EXPECT_EQ(utf8(window->get_voice_library_message()), "音色尚未就绪，请查询创建状态");
  EXPECT_EQ(current().selected_doubao_clone, "");

  window->invoke_use_library_voice(QStringLiteral("S_fake1"), true);
  EXPECT_EQ(window->get_voice_library_message(), QString());
  EXPECT_EQ(window->get_voice_library_state(), static_cast<int>(LibraryCode::Selected));
  EXPECT_EQ(in_use_rows(), std::vector<std::string>{"S_fake1"});
  // The accepted cost is stored with the voice, so the row does not ask a second time.
  EXPECT_FALSE(window->get_voice_library_rows()->at(1).needs_fee_confirmation);
  EXPECT_EQ(utf8(window->get_doubao_voice_warning()), "会议声音");
  open_store();
  EXPECT_EQ(current().selected_doubao_clone, "S_fake1") << "saved";
  EXPECT_TRUE(current().doubao_clones[1].usage_approved);
  library = install_voice_library(*window, shares(), idle_options());  // on the store read back
  open_library();

  // A prepaid voice needs no confirmation.
  window->invoke_use_library_voice(QStringLiteral("S_one"), false);
  EXPECT_EQ(current().selected_doubao_clone, "S_one");
  // Choosing a prepaid voice records no approval, since there was no cost to accept.
  EXPECT_FALSE(current().doubao_clones[0].usage_approved);
}

// A status query runs on its own thread: a missing key or a malformed slot is answered without
// one; a reply is applied by the poll, on the creation page too when it asked.
TEST_F(VoiceLibraryTest, StatusQueries) {
  struct Asked {
    std::string key;
    DoubaoVoiceSlot slot;
  };
  // The query callback runs on another thread. The checks read `asked` without the lock because
  // they run either before a query thread starts or after its reply was taken, and the callback
  // adds its entry before it returns the reply.
  std::mutex mutex;
  std::vector<Asked> asked;
  VoiceLibraryOptions options = idle_options();
  // Stands in for the request to the service: it records what it was asked and answers that the
  // voice is ready in the same slot.
  options.run_query = [&](const std::string& key, const DoubaoVoiceSlot& slot, const EnrollmentSettings&) {
    std::lock_guard lock(mutex);
    asked.push_back({key, slot});
    return VoiceQueryReply{DoubaoQueryResult{slot, metadata("S_fake1", DoubaoVoiceState::Ready)}};
  };
  // Options are handed over at installation, so the library is installed again to get the
  // callback.
  library = install_voice_library(*window, shares(), options);
  const auto postpaid = DoubaoVoiceSlot::postpaid("ZorvelVoice01");
  edit([&](Settings& s) {
    CreationReceipt receipt = doubao_receipt(postpaid, false);
    receipt.name = "会议声音";
    receipt.outcome = OutcomeDoubao{metadata("S_fake1", DoubaoVoiceState::Training, std::nullopt)};
    s.voice_creations = {receipt};
  });
  window->set_voice_windows_allowed(true);
  window->set_voice_tools_doubao(true);
  open_library();

  // Refused without a thread.
  window->invoke_query_voice_status(true, QStringLiteral("ZorvelVoice01"));
  EXPECT_EQ(utf8(window->get_voice_library_message()), "请先在翻译设置中配置这个服务的 API key。");
  // With a key present the next query gets past the key check, so its refusal is due to the slot.
  keys->with([](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
  window->invoke_query_voice_status(false, QStringLiteral("zh_female_vv_uranus_bigtts"));
  EXPECT_EQ(utf8(window->get_voice_library_message()), "请检查音色 ID，以及翻译设置中的 API key 和业务空间。");
  EXPECT_FALSE(context().state.query.has_value());
  EXPECT_TRUE(asked.empty());

  // From the creation page, whose form shows the same slot.
  window->set_voice_create_open(true);
  window->set_create_doubao_prepaid_slot(true);
  window->set_create_voice_id(QStringLiteral("ZorvelVoice01"));
  // The first argument true makes this a post-paid slot, as the recorded slot shows below. The
  // spaces around the id must be gone by then.
  window->invoke_query_voice_status(true, QStringLiteral(" ZorvelVoice01 "));
  EXPECT_TRUE(window->get_voice_query_has_result());
  // Does not depend on how fast the thread is: the first query stays pending until a poll takes
  // its reply, and none has run yet.
  window->invoke_query_voice_status(true, QStringLiteral("Another01"));  // one at a time
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The reply comes from a real thread, so the test ticks until it has been taken. The time limit
  // makes a lost reply a failure instead of an endless loop.
  while (context().state.query.has_value() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    library.poll(*window);
  }
  ASSERT_FALSE(context().state.query.has_value()) << "the query's reply did not come within 10 s";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].key, "doubao-key");
  EXPECT_EQ(asked[0].slot, postpaid) << "trimmed";
  EXPECT_FALSE(window->get_voice_query_has_result());
  EXPECT_EQ(window->get_voice_library_state(), static_cast<int>(LibraryCode::Synced));
  ASSERT_EQ(current().doubao_clones.size(), 2u);
  EXPECT_EQ(current().doubao_clones[1].name, "会议声音") << "named as the attempt that made it";
  EXPECT_EQ(window->get_create_progress(), 2) << "the creation page: ready and saved";
  EXPECT_EQ(window->get_create_state(), 0);
  // The callback refers to locals of this test, so its thread has to end before they go out of
  // scope.
  context().threads.wait();
}

TEST_F(VoiceLibraryTest, MessageTexts) {
  struct Case {
    VoiceLibraryMessage message;
    std::string zh;
    std::string en;
  };
  // A known fixed text has an English counterpart, while Chinese shows a Chinese fixed text as it
  // stands. An internal text that is not known, such as "something else", falls back to the advice
  // to check the id, key and workspace.
  const std::vector<Case> cases = {
      {LibraryMessageNone{}, "", ""},
      {LibraryMessageFixed{"receipt voice slot mismatch"}, "返回的音色元数据无效，请重新查询状态。",
       "The returned voice metadata is invalid. Check its status again."},
      {LibraryMessageFixed{"返回的音色元数据无效"}, "返回的音色元数据无效",
       "The returned voice metadata is invalid. Check its status again."},
      {LibraryMessageFixed{"请确认后付费音色的首次使用费用"}, "请确认后付费音色的首次使用费用",
       "Confirm the first-use cost for this postpaid voice."},
      {LibraryMessageKeyMissing{}, "请先在翻译设置中配置这个服务的 API key。",
       "Configure this service's API key in translation settings first."},
      {LibraryMessageRequestFailed{false}, "无法连接音色服务，请检查网络连接。",
       "Could not connect to the voice service. Check your connection."},
      {LibraryMessageRequestFailed{true}, "音色查询超时，请检查网络连接后重试。",
       "The voice query timed out. Check your connection and try again."},
      {LibraryMessageRejected{403, std::nullopt}, "音色查询失败（HTTP 403）。", "Voice query failed (HTTP 403)."},
      {LibraryMessageRejected{429, "Throttling.RateQuota"}, "音色查询失败（HTTP 429, code Throttling.RateQuota）。",
       "Voice query failed (HTTP 429, code Throttling.RateQuota)."},
      {LibraryMessageInvalidResponse{}, "音色服务返回的元数据无效，请重新查询状态。",
       "The voice service returned invalid metadata. Check its status again."},
      {LibraryMessageInternal{"cannot initialize voice query runtime"}, "无法启动音色查询，请重试",
       "Could not start the voice query. Try again."},
      {LibraryMessageInternal{"something else"}, "请检查音色 ID，以及翻译设置中的 API key 和业务空间。",
       "Check the voice ID, API key and workspace in translation settings."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(voice_library_message_text(c.message, false), c.zh);
    EXPECT_EQ(voice_library_message_text(c.message, true), c.en);
  }
}

TEST_F(VoiceLibraryTest, LanguageFlipRewritesWithinOneTickAndIdleTicksDoNothing) {
  // Names no saved voice, so the settings page has a warning to show, which must change language
  // too.
  edit([](Settings& s) { s.selected_qwen_clone = "vanished"; });
  open_library();
  auto sender = place_query();
  ASSERT_EQ(sender.try_send(VoiceLibraryMessage{LibraryMessageRequestFailed{true}}), base::SendStatus::Sent);
  library.poll(*window);
  EXPECT_EQ(utf8(window->get_voice_library_message()), "音色查询超时，请检查网络连接后重试。");
  EXPECT_EQ(utf8(window->get_qwen_voice_warning()), "已保存的音色不可用，请重新选择");

  // The flip must add exactly one refresh to this count, and the 50 idle ticks after it none.
  const int refreshed = options_refreshed;
  window->set_english_ui(true);
  library.poll(*window);
  EXPECT_EQ(utf8(window->get_voice_library_message()), "The voice query timed out. Check your connection and try again.");
  EXPECT_EQ(utf8(window->get_qwen_voice_warning()), "The saved voice is unavailable. Select another voice.");
  EXPECT_EQ(options_refreshed, refreshed + 1);

  // Idle ticks: the settings lock is held elsewhere the whole time, yet the ticks return, and
  // no list is published.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    auto lock = settings->lock();
    locked.set_value();
    // The wait ends by itself after 10 s. A tick that needed the lock would then be slow and fail
    // the time check, but would not hang the test.
    release.get_future().wait_for(std::chrono::seconds(10));
  });
  // Timing starts only once the other thread really holds the lock; otherwise the ticks could pass
  // without ever meeting it.
  locked.get_future().wait();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) library.poll(*window);
  const auto took = std::chrono::steady_clock::now() - started;
  // Has to come before join(), or the join would sit out the rest of the holder's 10 s.
  release.set_value();
  holder.join();
  // A single tick blocked on the lock would last until the holder's 10 s are over, well beyond
  // this limit, which still leaves room for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(options_refreshed, refreshed + 1);
}

}  // namespace
}  // namespace zorvel::app::testing
