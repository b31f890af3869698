// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voices/voice_creation.hpp"
#include "voices/state_use.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <exception>
#include <utility>

#include "window/ui_handoff.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/providers/qwen_workspace.hpp"
#include "zorvel/providers/voice_checks.hpp"
#include "window/qt_text.hpp"

namespace zorvel::app {

namespace {

using Code = VoiceCreateErrorCode;
using Progress = VoiceTrainingStatusCode;

// Turns a press of the create button into a single cloning attempt that survives failures.
// on_create_voice checks the form under the settings and keys locks, saves a receipt and only then
// passes a job to start_voice_creation_worker, whose thread answers through a channel. The timer
// drives voice_creation_worker, which takes that answer, writes it into the receipt through
// record_creation_completion and shows it if the form still names the same target. A completion
// that could not be saved stays in the shared state and blocks further attempts until a later
// press records it. Opening the page swaps between two stored forms, one for each provider.
constexpr std::size_t kQwenSet = 0;
constexpr std::size_t kDoubaoSet = 1;

std::string utf8(const QString& text) { return text.toStdString(); }
// The copy is made within the same expression, while the temporary string from utf8 still exists,
// so the result does not depend on it.
std::string trimmed(const QString& text) { return std::string(base::trim_white_space(utf8(text))); }

// Returns a reference into `keys`, so callers use it only while they hold the keys lock, and copy
// the key if they need it afterwards.
const std::optional<std::string>& key_of(const providers::ProviderKeys& keys, const CreationTarget& target) {
  return std::holds_alternative<QwenCreationTarget>(target) ? keys.dashscope_api_key : keys.doubao_api_key;
}

// An exact match with either language's default counts as text the user has not edited. One
// changed character makes it the user's own, and the language switches below then leave it alone.
bool is_default_preview(std::string_view text) { return text == kDefaultPreviewTextZh || text == kDefaultPreviewTextEn; }

std::string_view default_preview(bool english) { return english ? kDefaultPreviewTextEn : kDefaultPreviewTextZh; }

// Clears the detail line together with setting the code, so that the text of an earlier service
// error does not remain beside a new code.
void show_code(ui::MainWindow& window, Code code) {
  window.set_create_state(static_cast<int>(code));
  window.set_create_status_text(QString());
}

// Must cover the same fields as write_form: a field in only one of them would be lost or go stale
// when the page switches sets. taken_clip has no counterpart in the window and keeps its stored
// value.
void read_form(const ui::MainWindow& window, VoiceCreationForm& form) {
  form.display_name = utf8(window.get_create_display_name());
  form.voice_id = utf8(window.get_create_voice_id());
  form.reference_text = utf8(window.get_create_reference_text());
  form.preview_text = utf8(window.get_create_preview_text());
  form.reference_english = window.get_create_reference_english();
  form.doubao_prepaid_slot = window.get_create_doubao_prepaid_slot();
  form.retrain_confirmed = window.get_create_flag_c();
}

void write_form(ui::MainWindow& window, const VoiceCreationForm& form) {
  window.set_create_display_name(qt_text(form.display_name));
  window.set_create_voice_id(qt_text(form.voice_id));
  window.set_create_reference_text(qt_text(form.reference_text));
  window.set_create_preview_text(qt_text(form.preview_text));
  window.set_create_reference_english(form.reference_english);
  window.set_create_doubao_prepaid_slot(form.doubao_prepaid_slot);
  window.set_create_flag_c(form.retrain_confirmed);
}

// Call only after save() has succeeded with the same copy. Memory then holds what was written, and
// a failed save leaves the old settings in force.
void adopt(SettingsStore::Lock& settings, Settings&& copy) { settings.settings() = std::move(copy); }

}  // namespace

// ---- Worker ---------------------------------------------------------------------------------

std::shared_ptr<void> VoiceCreation::wait_at_exit() const {
  return context->threads.wait_on_release();
}

// Blocks the calling thread until the coroutine has finished, because io->run() returns only when
// no work is left. The completion handler can therefore write to the local `result` by reference.
std::optional<CreationResult> run_voice_creation_job(const CreationJob& job, const EnrollmentSettings& settings) {
  std::unique_ptr<boost::asio::io_context> io;
  try {
    io = std::make_unique<boost::asio::io_context>(1);
  } catch (...) {
    // Nothing has been sent at this point, so the report says the result is not unknown and the
    // receipt ends as rejected. That frees the target from the uncertainty an interrupted request
    // would leave.
    return CreationResult{CreationErrorReport{std::string(), 10, false}};
  }
  std::optional<CreationResult> result;
  try {
    boost::asio::co_spawn(*io, create_cloned_voice(job, settings), [&](std::exception_ptr error, CreationResult r) {
      // On an exception `result` stays empty, which the caller treats like an attempt that ended
      // without an answer. The error is not turned into a rejection, since the service may already
      // have acted on the request.
      if (!error) result = std::move(r);
    });
    io->run();
  } catch (...) {
    // Whatever escaped may have happened after the request left: no result, recorded as Unknown.
    return std::nullopt;
  }
  return result;
}

// Expects the receipt to be saved already and no other attempt to be running, because it
// overwrites state.running. on_create_voice checks both before calling.
void start_voice_creation_worker(VoiceCreationContext& context, ui::MainWindow& window, CreationJob job,
                                 std::string attempt_id) {
  auto& state = *context.state;
  auto [sender, receiver] = base::unbounded_channel<CreationResult>();
  // Key and target are copied before `job` moves into the thread body. The interface side needs
  // them later to compare accounts and to match the receipt.
  std::string api_key = job.api_key;
  CreationTarget target = job.target;
  auto runner = context.options.run_job;
  auto body = [sender = std::move(sender), job = std::move(job), settings = context.options.enrollment,
               runner = std::move(runner)]() mutable {
    // An injected runner replaces the whole request, runtime included; an empty one falls back to
    // run_voice_creation_job.
    auto result = runner ? runner(job, settings) : run_voice_creation_job(job, settings);
    job = CreationJob{};  // the clip and the key go before the result is handed over
    // Without a result nothing is sent, and the sender goes away with the body. The tick then
    // finds a closed channel instead of an empty one and reports the result as unknown.
    if (result) (void)sender.try_send(std::move(*result));
  };
  if (!base::start_counted_thread(context.threads, "voice-create", std::move(body))) {
    // The Pending receipt is already on disk, so a failed start must still be recorded or the
    // receipt would go on claiming that an attempt is under way. The completion waits here for the
    // next press of the create button, which saves it as rejected.
    state.awaiting_save = CreationCompletion{CreationErrorReport{std::string(), 10, false}, std::move(target),
                                             std::move(attempt_id), true, std::move(api_key)};
    show_code(window, Code::ResultNotSaved);
    return;
  }
  // The attempt holds nothing of the program's: it may outlive the window and the program's
  // exit, which neither waits for it nor aborts because of it.
  state.running = RunningCreation{std::move(receiver), std::move(api_key), std::move(target), std::move(attempt_id)};
  window.set_create_has_reference(true);
  show_code(window, Code::None);
}

// Every change goes to a copy, so each early return drops all of them at once. The receipt and the
// list of saved voices therefore change together or not at all.
std::optional<std::string> record_creation_completion(SettingsStore::Lock& settings, const CreationCompletion& completion) {
  Settings copy = settings.settings();
  // Looks up the receipt by attempt id, not by target, since several attempts may have gone to the
  // same target. The target is then compared as a second check before anything is written.
  const auto found = std::ranges::find_if(copy.voice_creations, [&](const CreationReceipt& receipt) {
    return receipt.attempt_id == completion.attempt_id;
  });
  if (found == copy.voice_creations.end()) return "missing creation receipt";
  CreationReceipt& receipt = *found;
  if (receipt.target != completion.target) return "creation target mismatch";
  // Kept in the receipt so that creation_status_for_form can still show the account change after
  // the page is reopened or the program restarted.
  receipt.account_changed = !completion.same_account;
  const auto* voice = std::get_if<providers::QwenClonedVoice>(&completion.result);
  const auto* doubao = std::get_if<DoubaoSlotReport>(&completion.result);
  if (voice != nullptr) {
    if (auto refused = apply_qwen_voice(receipt, *voice)) return refused;
  } else if (doubao != nullptr) {
    if (auto refused = apply_doubao_status(receipt, doubao->slot, doubao->metadata)) return refused;
    // A voice trained under another account is not this account's to use.
    if (completion.same_account) record_doubao_report(copy.doubao_clones, doubao->slot, doubao->metadata, receipt.name);
  } else if (std::get<CreationErrorReport>(completion.result).result_unknown) {
    receipt.outcome = OutcomeUnknown{};
  } else {
    // Reached only by an error report whose result is known: the attempt failed for certain,
    // unlike the Unknown outcome above, which leaves open whether the service created a voice.
    receipt.outcome = OutcomeRejected{};
  }
  // A voice made with a key that has since been replaced stays in its receipt but does not join
  // the saved voices of the present account.
  if (voice != nullptr && completion.same_account) {
    const auto* qwen = std::get_if<QwenCreationTarget>(&completion.target);
    if (qwen == nullptr) return "creation provider mismatch";
    if (providers::validate_qwen_clone(*voice, qwen->scope)) return "invalid created voice";
    // Voice id and scope together identify a saved voice. A match is overwritten in place with the
    // new data and name, so recording the same voice twice leaves one entry; the same id in
    // another scope gets its own.
    const auto saved = std::ranges::find_if(copy.qwen_clones, [&](const SavedQwenVoice& entry) {
      return entry.voice.voice_id == voice->voice_id && entry.voice.scope == voice->scope;
    });
    if (saved != copy.qwen_clones.end()) {
      saved->voice = *voice;
      saved->name = receipt.name;
    } else {
      copy.qwen_clones.push_back(SavedQwenVoice{receipt.name, *voice});
    }
  }
  if (!settings.save(copy)) return "creation result save failed";
  adopt(settings, std::move(copy));
  return std::nullopt;
}

// Locks are taken in short separate scopes, and the window is written only between them.
// refresh_voice_library_rows is given the shares rather than a held lock, so it too is called with
// none held.
void voice_creation_worker(VoiceCreationContext& context, ui::MainWindow& window) {
  auto& state = *context.state;
  StateUse use(state);
  if (!use || !state.running) return;
  auto received = state.running->results.try_receive();
  // Empty means the thread is still working, so the tick leaves everything as it is. Any other
  // receive error means that no result can come any more.
  if (!received && received.error() == base::ReceiveError::Empty) return;
  CreationResult result = received ? std::move(*received) : CreationResult{CreationErrorReport{std::string(), 9, true}};
  RunningCreation job = std::move(*state.running);
  // The attempt leaves the state before anything is recorded or shown. The result is thus handled
  // once, and the create button is no longer held back by it.
  state.running.reset();

  bool same_account = false;
  {
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    const auto& key = key_of(keys, job.target);
    // Compares the key in force now with the one the attempt used. A key removed in the meantime
    // counts as a different account, just like a changed one.
    same_account = key.has_value() && *key == job.api_key;
  }
  CreationCompletion completion{std::move(result), std::move(job.target), std::move(job.attempt_id), same_account,
                                std::move(job.api_key)};
  std::optional<std::string> failure;
  {
    auto settings = context.shares.settings->lock();
    failure = record_creation_completion(settings, completion);
  }
  // Copied rather than moved, because the rest of the tick still reads the completion to decide
  // what to show.
  if (failure) state.awaiting_save = completion;

  window.set_create_has_reference(false);
  refresh_voice_library_rows(window, context.shares);
  // The result is already recorded by now; with the page closed there is just no form to show it
  // on. Opening the page later reads it back from the receipt.
  if (!window.get_voice_create_open()) return;

  const auto inputs = creation_form_inputs(window);
  bool shown = false;
  {
    auto settings = context.shares.settings->lock();
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    const auto target = voice_creation_target_from_form(inputs, settings.settings(), keys);
    // The user may have edited the voice ID or switched provider during the attempt. The form's
    // target is worked out afresh, so that an outcome does not appear under a target it does not
    // belong to.
    shown = target && *target == completion.target;
  }
  // Shown whatever target the form names now, because a completion awaiting save holds up new
  // attempts for all targets.
  if (failure) {
    show_code(window, Code::ResultNotSaved);
    return;
  }
  if (!shown) return;
  if (!completion.same_account) {
    show_code(window, Code::AccountChanged);
    return;
  }
  if (const auto* report = std::get_if<CreationErrorReport>(&completion.result)) {
    // The report carries its code as a plain number and may bring a detail text, so both are
    // written directly; show_code would blank the text.
    window.set_create_state(report->code);
    window.set_create_status_text(qt_text(report->text));
  } else if (const auto* doubao = std::get_if<DoubaoSlotReport>(&completion.result)) {
    show_creation_status(window, creation_status_codes(OutcomeDoubao{doubao->metadata}));
  } else {
    window.set_create_progress(static_cast<int>(Progress::Ready));
    window.set_create_state(static_cast<int>(Code::None));
  }
}

// ---- Form -------------------------------------------------------------------------------------

CreationFormInputs creation_form_inputs(const ui::MainWindow& window) {
  return {window.get_voice_tools_doubao(), window.get_workspace_mode(), utf8(window.get_create_voice_id()),
          window.get_create_doubao_prepaid_slot()};
}

// Builds the target from plain values and touches no window, so it can run under the locks.
// Creating, showing the status and matching a finished attempt all go through it, and their
// targets therefore compare equal for the same form.
std::expected<CreationTarget, VoiceCreateErrorCode> voice_creation_target_from_form(
    const CreationFormInputs& inputs, const Settings& settings, const providers::ProviderKeys& keys) {
  if (!inputs.doubao && inputs.workspace_mode != 0) return std::unexpected(Code::Workspace);
  std::string prefix(base::trim_white_space(inputs.voice_id));
  CreationTarget target;
  if (inputs.doubao) {
    target = DoubaoCreationTarget{inputs.doubao_postpaid ? providers::DoubaoVoiceSlot::postpaid(std::move(prefix))
                                                         : providers::DoubaoVoiceSlot::prepaid(std::move(prefix))};
  } else {
    std::string workspace;
    if (keys.qwen_workspace_id) {
      auto normalized = providers::normalize_qwen_workspace_id(*keys.qwen_workspace_id);
      // An id that cannot be normalized is passed on as typed, so that the validation below judges
      // it instead of it being silently dropped for an empty workspace.
      workspace = normalized ? std::move(*normalized) : *keys.qwen_workspace_id;
    }
    target = QwenCreationTarget{{providers::qwen_region_from_setting(settings.qwen_region), std::move(workspace)},
                                std::move(prefix)};
  }
  // The refusal texts are matched literally, and any text other than these two ends up as
  // DoubaoSlot. A reworded or new Qwen refusal in the validator would need its own line here.
  if (auto refused = validate_creation_target(target)) {
    if (*refused == "invalid qwen preferred name") return std::unexpected(Code::QwenNamePrefix);
    if (*refused == "invalid qwen scope") return std::unexpected(Code::Workspace);
    return std::unexpected(Code::DoubaoSlot);
  }
  return target;
}

CreationStatusCodes creation_status_for_form(const CreationFormInputs& inputs, const Settings& settings,
                                             const providers::ProviderKeys& keys) {
  const auto target = voice_creation_target_from_form(inputs, settings, keys);
  // An incomplete or invalid form shows a blank status, not an error. The error code appears only
  // when the create button is pressed.
  if (!target) return {};
  const CreationReceipt* receipt = newest_receipt_for(settings.voice_creations, *target);
  if (receipt == nullptr) return {};
  if (receipt->account_changed) return {Progress::None, Code::AccountChanged};
  return creation_status_codes(receipt->outcome);
}

void show_creation_status(ui::MainWindow& window, CreationStatusCodes codes) {
  window.set_create_progress(static_cast<int>(codes.progress));
  window.set_create_state(static_cast<int>(codes.state));
  window.set_create_status_text(QString());
}

namespace {

// Reads the window before locking and returns plain codes, so both locks are released before the
// caller writes to the window.
CreationStatusCodes compute_creation_status(const ui::MainWindow& window, const VoiceShares& shares) {
  const auto inputs = creation_form_inputs(window);
  auto settings = shares.settings->lock();
  const auto keys_guard = shares.keys->lock();
  const providers::ProviderKeys& keys = shares.keys->value_while_locked();
  return creation_status_for_form(inputs, settings.settings(), keys);
}

}  // namespace

void refresh_voice_creation_status(ui::MainWindow& window, const VoiceShares& shares) {
  show_creation_status(window, compute_creation_status(window, shares));
}

void on_open_voice_creation(VoiceCreationContext& context, ui::MainWindow& window) {
  auto& state = *context.state;
  StateUse use(state);
  if (!use) return;
  const bool doubao = window.get_voice_tools_doubao();
  // The window still holds the edits of the set shown last, so they are stored before the other
  // set's form replaces them. On the first opening no set is loaded and there is nothing to store.
  if (state.loaded_doubao) read_form(window, state.forms[*state.loaded_doubao ? kDoubaoSet : kQwenSet]);
  state.loaded_doubao = doubao;
  VoiceCreationForm& form = state.forms[doubao ? kDoubaoSet : kQwenSet];

  if (context.reference) {
    const auto clip = context.reference->finished_clip(doubao);
    // Each clip fills a form at most once. If clip 7 filled it, reopening with clip 7 keeps the
    // user's edits, while clip 8 fills it again. Each set remembers its own clip.
    if (clip && !clip->script.empty() && form.taken_clip != clip->identity) {
      form.taken_clip = clip->identity;
      // Only a recording is known to be the script read aloud; a chosen file keeps the text.
      if (clip->recorded) {
        form.reference_text = clip->script;
        form.reference_english = clip->script_english;
        if (is_default_preview(form.preview_text)) form.preview_text = default_preview(clip->script_english);
      }
    }
  }

  bool from_earlier_attempt = false;
  // An empty name is taken as a form not yet filled in. It then starts from the last attempt with
  // the same provider; new receipts are appended, so the search runs from the back.
  if (form.display_name.empty()) {
    auto settings = context.shares.settings->lock();
    const auto& receipts = settings->voice_creations;
    const auto newest = std::find_if(receipts.rbegin(), receipts.rend(), [&](const CreationReceipt& receipt) {
      return std::holds_alternative<DoubaoCreationTarget>(receipt.target) == doubao;
    });
    if (newest != receipts.rend()) {
      from_earlier_attempt = true;
      form.display_name = newest->name;
      if (const auto* qwen = std::get_if<QwenCreationTarget>(&newest->target)) {
        form.voice_id = qwen->preferred_name;
      } else {
        const auto& slot = std::get<DoubaoCreationTarget>(newest->target).slot;
        form.voice_id = slot.id();
        // The flag is true for a postpaid slot, despite its name, hence the negation.
        form.doubao_prepaid_slot = !slot.is_prepaid();
      }
    }
  }

  // A Doubao form whose voice-ID field holds nothing of the user's yet (empty or the default
  // name) starts with the voice library's lookup: the slot kind chosen there and the id typed
  // there. The default name is a post-paid one: a prepaid slot starts empty without an id.
  if (doubao && !from_earlier_attempt && (form.voice_id.empty() || form.voice_id == kDefaultCreationVoiceId)) {
    form.doubao_prepaid_slot = window.get_create_flag_d();
    const std::string looked_up = trimmed(window.get_create_draft_text());
    if (!looked_up.empty()) {
      form.voice_id = looked_up;
    } else {
      form.voice_id = form.doubao_prepaid_slot ? std::string(kDefaultCreationVoiceId) : std::string();
    }
  }

  write_form(window, form);
  refresh_voice_creation_status(window, context.shares);
  window.set_create_has_reference(state.running.has_value());
  // Must follow the refresh, which writes the state code itself and would hide the notice that a
  // result still waits to be saved.
  if (state.awaiting_save) show_code(window, Code::ResultNotSaved);
}

void on_creation_language_changed(VoiceCreationContext& context, ui::MainWindow& window) {
  auto& state = *context.state;
  StateUse use(state);
  if (!use || state.running || state.awaiting_save) return;
  // Swaps the sample sentence only while it is still one of the defaults, so a preview text
  // written by the user survives the language switch.
  if (is_default_preview(utf8(window.get_create_preview_text()))) {
    window.set_create_preview_text(qt_text(default_preview(window.get_create_reference_english())));
  }
  refresh_voice_creation_status(window, context.shares);
}

void on_create_voice(VoiceCreationContext& context, ui::MainWindow& window) {
  auto& state = *context.state;
  StateUse use(state);
  if (!use) return;
  if (!window.get_voice_create_open() || window.get_translating()) return;
  if (state.running) return;

  // With a completion waiting, a press only retries recording it and then returns. A new attempt
  // takes another press, so the retry itself sends no request.
  if (state.awaiting_save) {
    std::optional<std::string> failure;
    {
      auto settings = context.shares.settings->lock();
      failure = record_creation_completion(settings, *state.awaiting_save);
    }
    if (failure) {
      show_code(window, Code::ResultNotSaved);
      return;
    }
    state.awaiting_save.reset();
    refresh_voice_library_rows(window, context.shares);
    refresh_voice_creation_status(window, context.shares);
    return;
  }

  const auto inputs = creation_form_inputs(window);
  const std::string display_name = trimmed(window.get_create_display_name());
  std::string reference_text = trimmed(window.get_create_reference_text());
  std::string preview_text = trimmed(window.get_create_preview_text());
  const bool reference_english = window.get_create_reference_english();
  const bool retrain_confirmed = window.get_create_flag_c();

  // Decided under the settings and keys locks; shown after releasing them.
  std::optional<CreationStatusCodes> refused;
  std::optional<CreationJob> job;
  std::string attempt_id;
  {
    auto settings = context.shares.settings->lock();
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    const Settings& current = settings.settings();
    const auto refuse = [&](Code code, Progress progress = Progress::None) { refused = CreationStatusCodes{progress, code}; };
    // Runs in place so that each `return refuse(...)` leaves the checks but not the function. The
    // locks end with the enclosing block, and the refusal is shown after that.
    [&] {
      // Counts Unicode scalars, not bytes: a name of 80 Chinese characters passes although it
      // takes 240 bytes in UTF-8, and one of 81 is refused.
      if (display_name.empty() || count_scalars(display_name) > 80 || has_control_char(display_name)) {
        return refuse(Code::DisplayName);
      }
      auto target = voice_creation_target_from_form(inputs, current, keys);
      if (!target) return refuse(target.error());
      // Looks at every receipt, not just the newest, since an older attempt at the same target may
      // still be open and a second one could create the voice twice.
      const bool blocked = std::ranges::any_of(
          current.voice_creations, [&](const CreationReceipt& receipt) { return blocks_new_attempt(receipt, *target); });
      if (blocked) {
        const auto shown = creation_status_for_form(inputs, current, keys);
        return refuse(has_training_receipt(current.voice_creations, *target) ? Code::Training : Code::ResultUnknown,
                      shown.progress);
      }
      auto clip = context.reference ? context.reference->take_reference_clip(inputs.doubao) : nullptr;
      if (!clip) return refuse(Code::NoReference);
      const auto& key = key_of(keys, *target);
      if (!has_api_key(key)) return refuse(Code::ApiKeyMissing);
      if (count_scalars(reference_text) > kMaxReferenceTextChars) return refuse(Code::ReferenceText);
      // The preview length matters for Doubao only, and an empty preview is accepted. Both limits
      // are inclusive.
      if (inputs.doubao && !preview_text.empty() &&
          (count_scalars(preview_text) < kMinPreviewTextChars || count_scalars(preview_text) > kMaxPreviewTextChars)) {
        return refuse(Code::PreviewText);
      }
      if (!has_room_for_receipt(current.voice_creations, current.qwen_clones)) return refuse(Code::CheckInput);
      auto receipt = make_creation_receipt(*target, display_name, unix_now_ms());
      if (!receipt) return refuse(Code::CheckInput);

      Settings copy = current;
      drop_spent_receipts(copy.voice_creations, copy.qwen_clones);
      copy.voice_creations.push_back(*receipt);
      // The receipt must be on disk before the job exists. If the save fails, no job is set and no
      // thread starts, so no request goes out without a record of it.
      if (!settings.save(copy)) return refuse(Code::ReceiptNotSaved);
      adopt(settings, std::move(copy));

      attempt_id = receipt->attempt_id;
      // The key is copied out of the shared keys here, while their lock is still held; the thread
      // later works on its own copy.
      job = CreationJob{std::move(reference_text), *key,         std::move(preview_text), std::move(*target),
                        std::move(clip),           reference_english, retrain_confirmed};
    }();
  }
  if (refused) {
    // Only these two refusals describe an earlier attempt and carry its progress. The others
    // concern the input, so the progress on the page stays as it is.
    if (refused->state == Code::ResultUnknown || refused->state == Code::Training) {
      window.set_create_progress(static_cast<int>(refused->progress));
    }
    show_code(window, refused->state);
    return;
  }
  if (job) start_voice_creation_worker(context, window, std::move(*job), std::move(attempt_id));
}

VoiceCreation setup_voice_creation(ui::MainWindow& window, VoiceShares shares,
                                   std::shared_ptr<ReferenceClipSource> reference, VoiceCreationOptions options) {
  auto context = std::make_shared<VoiceCreationContext>();
  context->shares = std::move(shares);
  context->reference = std::move(reference);
  context->options = std::move(options);
  const auto handle = window.as_weak();
  // Wraps a handler so that it holds the context strongly but the window weakly. The callbacks are
  // stored in the window itself, and a call after the window has gone does nothing.
  const auto handler = [handle, context](void (*body)(VoiceCreationContext&, ui::MainWindow&)) {
    return [handle, context, body] {
      if (auto window = handle.upgrade()) body(*context, *window);
    };
  };
  window.on_open_voice_creation(handler(&on_open_voice_creation));
  window.on_creation_language_changed(handler(&on_creation_language_changed));
  window.on_create_voice(handler(&on_create_voice));
  window.on_voice_creation_noop([handle] { (void)handle.upgrade(); });
  auto timer = ui::UiTimer::start_repeating(handle, context->options.poll_period, [context](ui::MainWindow& w) {
    voice_creation_worker(*context, w);
  });
  // The callbacks and the timer hold their own shares of the context, so moving this one out
  // leaves them valid.
  return VoiceCreation{std::move(context), std::move(timer)};
}

}  // namespace zorvel::app
