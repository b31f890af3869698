// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voices/voice_library.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <type_traits>
#include <utility>

#include "voices/creation_receipts.hpp"
#include "voices/voice_choice.hpp"
#include "window/qt_text.hpp"
#include "window/ui_handoff.hpp"
#include "zorvel/base/white_space.hpp"

namespace zorvel::app {

namespace {

// Runs the voice library page: it opens and refreshes the list, adopts a saved voice and asks the
// service for the state of a Doubao slot. A query runs on its own thread and answers through a
// channel that voice_query_worker polls on a timer, applying the reply to the settings and
// republishing the rows. Each query carries the generation at which it began; opening the library
// or cancelling raises the counter, so a late reply is dropped. Messages are kept as values and
// turned into text on display, which lets the tick redraw them when the interface language
// changes.
struct FixedText {
  std::string_view zh;
  std::string_view en;
};

// Named because these texts are used both in the table and by the message visitor, and the two
// must stay identical.
constexpr std::string_view kQueryStartFailedZh = "无法启动音色查询，请重试";
constexpr std::string_view kQueryStartFailedEn = "Could not start the voice query. Try again.";
constexpr std::string_view kKeyMissingZh = "请先在翻译设置中配置这个服务的 API key。";
constexpr std::string_view kKeyMissingEn = "Configure this service's API key in translation settings first.";
constexpr std::string_view kInvalidMetadataEn = "The returned voice metadata is invalid. Check its status again.";

// The Chinese text doubles as the lookup key: a fixed message stores it, and the visitor finds the
// English version beside it. Changing a Chinese text here without changing its source makes the
// lookup fall through to the general metadata message.
constexpr std::array<FixedText, 9> kFixedTexts = {{
    {"音色设置保存失败，请重试", "Could not save voice settings. Try again."},
    {kQueryStartFailedZh, kQueryStartFailedEn},
    {"音色尚未就绪，请查询创建状态", "The voice is not ready. Check its creation status."},
    {kSavedVoiceUnavailableZh, kSavedVoiceUnavailableEn},
    {"请确认后付费音色的首次使用费用", "Confirm the first-use cost for this postpaid voice."},
    {"翻译中不能更改音色，请先停止翻译", "Stop translation before changing voices."},
    {kKeyMissingZh, kKeyMissingEn},
    {"音色的模型、地域或业务空间与当前配置不一致",
     "The voice model, region or workspace does not match your translation settings."},
    {"返回的音色元数据无效", kInvalidMetadataEn},
}};

// Internal error texts that mean the query did not get through for local reasons, so the user is
// told to try again instead of to check the ID or key. The first two must match the strings
// run_voice_query returns, letter for letter.
constexpr std::array<std::string_view, 3> kStartFailures = {
    "voice query worker stopped", "cannot initialize voice query runtime", "cannot initialize voice enrollment client"};

std::string text(std::string_view zh, std::string_view en, bool english) { return std::string(english ? en : zh); }

// Has one overload for each kind of message. std::visit needs them all, so a new kind does not
// compile until it has a text here.
struct MessageText {
  bool english;
  std::string operator()(const LibraryMessageNone&) const { return {}; }
  std::string operator()(const LibraryMessageFixed& m) const {
    for (const FixedText& fixed : kFixedTexts) {
      if (fixed.zh == m.text) return text(fixed.zh, fixed.en, english);
    }
    // Texts outside the table, such as a refusal passed on from applying a query result, are not
    // shown raw but become this general message.
    return text("返回的音色元数据无效，请重新查询状态。", kInvalidMetadataEn, english);
  }
  std::string operator()(const LibraryMessageKeyMissing&) const { return text(kKeyMissingZh, kKeyMissingEn, english); }
  std::string operator()(const LibraryMessageRequestFailed& m) const {
    return m.timed_out ? text("音色查询超时，请检查网络连接后重试。",
                              "The voice query timed out. Check your connection and try again.", english)
                       : text("无法连接音色服务，请检查网络连接。",
                              "Could not connect to the voice service. Check your connection.", english);
  }
  // Builds the line piece by piece because status and code vary. Status 403 with code 12 reads
  // "Voice query failed (HTTP 403, code 12)."; without a code that part is left out.
  std::string operator()(const LibraryMessageRejected& m) const {
    std::string out(english ? "Voice query failed (HTTP " : "音色查询失败（HTTP ");
    out += std::to_string(m.status);
    if (m.code) out += ", code " + *m.code;
    out += english ? ")." : "）。";
    return out;
  }
  std::string operator()(const LibraryMessageInvalidResponse&) const {
    return text("音色服务返回的元数据无效，请重新查询状态。",
                "The voice service returned invalid metadata. Check its status again.", english);
  }
  std::string operator()(const LibraryMessageInternal& m) const {
    // Compares by content, so the order of the list does not matter. Any other internal text,
    // including an invalid slot, leads to the advice to check the settings.
    if (std::ranges::find(kStartFailures, std::string_view(m.text)) != kStartFailures.end()) {
      return text(kQueryStartFailedZh, kQueryStartFailedEn, english);
    }
    return text("请检查音色 ID，以及翻译设置中的 API key 和业务空间。",
                "Check the voice ID, API key and workspace in translation settings.", english);
  }
};

// Ready and Active map to NotUsable because apply_voice_query_result returns this code only when
// the recorded voice turned out not to be usable; a usable one has already returned Synced.
VoiceLibraryStatusCode code_of_state(DoubaoVoiceState state) {
  switch (state) {
    case DoubaoVoiceState::NotFound: return VoiceLibraryStatusCode::NotCreated;
    case DoubaoVoiceState::Training: return VoiceLibraryStatusCode::Training;
    case DoubaoVoiceState::Failed: return VoiceLibraryStatusCode::Failed;
    case DoubaoVoiceState::Ready:
    case DoubaoVoiceState::Active: return VoiceLibraryStatusCode::NotUsable;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new state is not handled.
  return VoiceLibraryStatusCode::NotCreated;
}

// The library rows as they should read now (both locks, released before the caller writes).
VoiceLibraryView library_view(const ui::MainWindow& window, SettingsStore::Lock& settings,
                              const providers::ProviderKeys& keys) {
  // Takes the lock object and the keys as arguments, so the caller must hold both locks. It
  // returns a finished view that can be published after they are released.
  return voice_library_view(settings.settings(), keys, window.get_voice_tools_doubao(), window.get_english_ui());
}

// An enrollment failure as the library's message.
VoiceLibraryMessage library_message_of(const providers::VoiceEnrollmentError& error) {
  // Sorts the error by its type at compile time. The last branch takes every type not named above
  // and needs it to have a `message` member.
  return std::visit(
      [&](const auto& variant) -> VoiceLibraryMessage {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, providers::VoiceEnrollmentKeyMissing>) {
          return LibraryMessageKeyMissing{};
        } else if constexpr (std::is_same_v<V, providers::VoiceEnrollmentRequestFailed>) {
          return LibraryMessageRequestFailed{variant.timeout};
        } else if constexpr (std::is_same_v<V, providers::VoiceEnrollmentRejected>) {
          return LibraryMessageRejected{variant.status, variant.code};
        } else if constexpr (std::is_same_v<V, providers::VoiceEnrollmentInvalidResponse>) {
          return LibraryMessageInvalidResponse{};
        } else {
          return LibraryMessageInternal{variant.message};
        }
      },
      error.value);
}

// A query that failed or could not start: the library's message line and, when the creation
// page asked, its service-request-failed notice with the message as its detail line.
void show_query_failure(VoiceLibraryContext& context, ui::MainWindow& window, bool for_creation,
                        VoiceLibraryMessage message) {
  if (for_creation) {
    window.set_create_state(static_cast<int>(VoiceCreateErrorCode::RequestFailed));
    // The text for the creation page is made first, because the message is moved into the library
    // state below and is empty or unspecified after that.
    window.set_create_status_text(qt_text(voice_library_message_text(message, window.get_english_ui())));
  }
  show_voice_library_message(window, context.state, std::move(message));
}

}  // namespace

std::string voice_library_message_text(const VoiceLibraryMessage& message, bool english) {
  return std::visit(MessageText{english}, message);
}

// Works on a copy of the settings and adopts it only after a successful save, so an error leaves
// memory unchanged. The caller must hold the settings lock.
std::expected<VoiceLibraryStatusCode, std::string> apply_voice_query_result(SettingsStore::Lock& settings,
                                                                            const DoubaoQueryResult& result) {
  const std::string save_failed(kVoiceSaveFailed);
  const auto& slot = result.slot;
  const auto& metadata = result.metadata;
  Settings copy = settings.settings();
  VoiceLibraryStatusCode code = VoiceLibraryStatusCode::NotCreated;
  // A slot the service does not know says nothing about earlier attempts, so their receipts keep
  // their outcome. The report is still passed on to the saved Doubao voices below.
  if (metadata.state != DoubaoVoiceState::NotFound) {
    for (CreationReceipt& receipt : copy.voice_creations) {
      const auto* target = std::get_if<DoubaoCreationTarget>(&receipt.target);
      // Every receipt for this slot is updated, not only the newest, since they all describe the
      // same slot and would otherwise disagree about its state.
      if (target == nullptr || !(target->slot == slot)) continue;
      if (auto refused = apply_doubao_status(receipt, slot, metadata)) return std::unexpected(*refused);
      // The slot has just answered a query, so the mark that hid its outcome behind an account
      // change is taken off.
      receipt.account_changed = false;
    }
    code = code_of_state(metadata.state);
  }

  // A new entry is named as the newest attempt that created a voice in this slot, else after
  // the slot's id.
  std::string name = slot.id();
  const CreationTarget target = DoubaoCreationTarget{slot};
  if (const CreationReceipt* receipt = newest_receipt_for(copy.voice_creations, target)) name = receipt->name;
  const DoubaoReportRecord recorded = record_doubao_report(copy.doubao_clones, slot, metadata, name);
  // A usable voice is saved even if the record did not change, and the result is reported as
  // Synced whatever the state code worked out above.
  if (recorded.usable) {
    if (!settings.save(copy)) return std::unexpected(save_failed);
    settings.settings() = std::move(copy);
    return VoiceLibraryStatusCode::Synced;
  }
  // Receipts may have been altered by the loop above without the voice record changing, so any
  // receipt at all is reason enough to save. With neither, the file is left alone.
  if (recorded.changed || !copy.voice_creations.empty()) {
    if (!settings.save(copy)) return std::unexpected(save_failed);
    settings.settings() = std::move(copy);
  }
  return code;
}

void show_voice_library_message(ui::MainWindow& window, VoiceQueryState& state, VoiceLibraryMessage message) {
  // The message is kept as well as shown, because voice_query_worker renders it again when the
  // interface language changes.
  state.message = std::move(message);
  const std::string shown = voice_library_message_text(state.message, window.get_english_ui());
  window.set_voice_library_message(qt_text(shown));
}

// Closing only hides the page and leaves a running query alone. Opening is refused during
// translation and resets message, state and busy mark, so nothing from the last visit lingers.
void on_voice_library_toggled(VoiceLibraryContext& context, ui::MainWindow& window, bool close) {
  if (close) {
    window.set_voice_library_open(false);
    return;
  }
  if (window.get_translating()) return;
  auto& state = context.state;
  // Makes a query from an earlier visit outdated: started at generation 4, its reply arrives when
  // the counter is 5 and is dropped. Its thread runs on, and until the reply is collected no new
  // query can start.
  ++state.generation;
  // The window names the set; the Doubao set only while its windows are offered.
  window.set_voice_tools_doubao(window.get_voice_tools_doubao() && window.get_voice_windows_allowed());
  window.set_voice_library_open(true);
  window.set_voice_query_has_result(state.query.has_value());
  show_voice_library_message(window, state, LibraryMessageNone{});
  window.set_voice_library_state(static_cast<int>(VoiceLibraryStatusCode::None));
  window.set_voice_query_busy(false);
  refresh_voice_library_rows(window, context.shares);
}

void on_voice_library_refresh(VoiceLibraryContext& context, ui::MainWindow& window) {
  if (!window.get_voice_library_open() || context.state.query) return;
  window.set_voice_query_busy(false);
  show_voice_library_message(window, context.state, LibraryMessageNone{});
  refresh_voice_library_rows(window, context.shares);
}

// Decides under both locks and writes to the window after releasing them. `refused` and `view`
// carry the decision across, and `view` is filled exactly when nothing was refused.
void on_use_library_voice(VoiceLibraryContext& context, ui::MainWindow& window, const QString& voice_id,
                          bool confirmed) {
  if (!window.get_voice_library_open() || context.state.query) return;
  const bool doubao = window.get_voice_tools_doubao();
  const bool translating = window.get_translating();
  std::optional<std::string_view> refused;
  std::optional<VoiceLibraryView> view;
  {
    auto settings = context.shares.settings->lock();
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    // Checked before either adoption call, so a refusal during translation leaves the settings
    // untouched.
    if (translating) {
      refused = kVoiceLockedWhileTranslating;
    } else if (doubao) {
      const auto adopted = adopt_saved_doubao_voice(settings, voice_id.toStdString(), confirmed);
      if (!adopted) {
        refused = adopted.error();
      } else if (*adopted == DoubaoVoiceAdoption::NeedsConfirmation) {
        // Not a failure of the voice: the user has to confirm the cost first, and the same call
        // with `confirmed` set goes on from there.
        refused = kConfirmPostpaidVoice;
      }
    } else {
      refused = adopt_saved_qwen_voice(settings, keys, voice_id.toStdString());
    }
    // Built while the locks are still held, so the rows reflect exactly the adoption just made and
    // no change from elsewhere in between.
    if (!refused) view = library_view(window, settings, keys);
  }
  if (refused) {
    show_voice_library_message(window, context.state, LibraryMessageFixed{std::string(*refused)});
    return;
  }
  publish_voice_library(window, *view, context.shares.refresh_voice_options);
  show_voice_library_message(window, context.state, LibraryMessageNone{});
  window.set_voice_library_state(static_cast<int>(VoiceLibraryStatusCode::Selected));
}

// Runs on the query thread and blocks it until the coroutine is done. Every way out returns a
// reply, so failures reach the page as messages and not as exceptions.
VoiceQueryReply run_voice_query(const std::string& api_key, const providers::DoubaoVoiceSlot& slot,
                                const EnrollmentSettings& settings) {
  std::unique_ptr<boost::asio::io_context> io;
  try {
    io = std::make_unique<boost::asio::io_context>(1);
  } catch (...) {
    return VoiceLibraryMessage{LibraryMessageInternal{"cannot initialize voice query runtime"}};
  }
  std::optional<VoiceQueryReply> reply;
  try {
    boost::asio::co_spawn(*io, query_doubao_slot(api_key, slot, settings),
                          [&](std::exception_ptr error, std::expected<DoubaoSlotReport, providers::VoiceEnrollmentError> r) {
                            // Leaves `reply` empty, which the check after the run turns into the
                            // message that the worker stopped.
                            if (error) return;
                            if (r) {
                              reply = VoiceQueryReply{std::move(*r)};
                            } else {
                              reply = VoiceQueryReply{library_message_of(r.error())};
                            }
                          });
    io->run();
  } catch (...) {
    // Discards a reply that may have been stored before the exception, so a run that broke off is
    // not reported as a success.
    reply.reset();
  }
  if (!reply) return VoiceLibraryMessage{LibraryMessageInternal{"voice query worker stopped"}};
  return std::move(*reply);
}

void on_query_voice_status(VoiceLibraryContext& context, ui::MainWindow& window, bool postpaid,
                           const QString& slot_id) {
  auto& state = context.state;
  // Only one query runs at a time; a second press is ignored without a message while the first is
  // pending.
  if (state.query || window.get_translating()) return;
  // Noted now, because a failure must also appear on the creation page if that is where the query
  // came from.
  const bool for_creation = window.get_voice_create_open();
  std::string id(base::trim_white_space(slot_id.toStdString()));
  providers::DoubaoVoiceSlot slot =
      postpaid ? providers::DoubaoVoiceSlot::postpaid(std::move(id)) : providers::DoubaoVoiceSlot::prepaid(std::move(id));
  // Copies the key out under the lock, so neither the checks nor the thread hold on to the shared
  // keys.
  const auto key = context.shares.keys->with([](const providers::ProviderKeys& keys) { return keys.doubao_api_key; });
  std::optional<VoiceLibraryMessage> refused;
  // The key is checked before the slot, so with both wrong the user first reads about the key.
  // Both checks come before the thread starts, and a refusal leaves no pending query.
  if (!has_api_key(key)) {
    refused = LibraryMessageKeyMissing{};
  } else if (auto invalid = providers::validate_doubao_slot(slot)) {
    refused = LibraryMessageInternal{invalid->text()};
  }
  if (refused) {
    show_query_failure(context, window, for_creation, std::move(*refused));
    return;
  }
  auto [sender, receiver] = base::unbounded_channel<VoiceQueryReply>();
  auto runner = context.options.run_query;
  // The thread gets its own copies of key, slot and settings and refers to neither the context nor
  // the window, which may change or go away while it runs.
  auto body = [sender = std::move(sender), api_key = *key, slot = std::move(slot),
               settings = context.options.enrollment, runner = std::move(runner)]() mutable {
    VoiceQueryReply reply = runner ? runner(api_key, slot, settings) : run_voice_query(api_key, slot, settings);
    // The key's copy is cleared before the reply is sent, so the thread no longer holds it once
    // the interface sees the result.
    api_key.clear();
    (void)sender.try_send(std::move(reply));
  };
  if (!base::start_counted_thread(context.threads, "voice-query", std::move(body))) {
    show_query_failure(context, window, for_creation,
                       LibraryMessageFixed{std::string(kQueryStartFailedZh)});
    return;
  }
  // Set only after the thread has started, so a failed start does not block later queries. A reply
  // that comes first waits in the channel until the next tick.
  state.query = PendingVoiceQuery{std::move(receiver), state.generation, for_creation};
  window.set_voice_query_has_result(true);
  window.set_voice_query_busy(true);
  show_voice_library_message(window, state, LibraryMessageNone{});
}

// Does not stop the thread; it only makes the reply outdated. The query still counts as pending
// until the tick has collected and dropped that reply.
void on_cancel_voice_query(VoiceLibraryContext& context) { ++context.state.generation; }

void voice_query_worker(VoiceLibraryContext& context, ui::MainWindow& window) {
  auto& state = context.state;
  const bool english = window.get_english_ui();
  if (english != state.english) {
    // Only when the language changed: republishing on every tick would reset open option lists
    // ten times a second and take the settings lock for nothing.
    state.english = english;
    window.set_voice_library_message(qt_text(voice_library_message_text(state.message, english)));
    report_unavailable_saved_voice(window, context.shares);
  }
  if (!state.query) return;
  auto received = state.query->reply.try_receive();
  if (!received && received.error() == base::ReceiveError::Empty) return;
  // A closed channel means that the thread ended without sending, for instance because an injected
  // runner threw. It is handled as a failed query, so the page does not wait for ever.
  VoiceQueryReply reply = received ? std::move(*received)
                                   : VoiceQueryReply{VoiceLibraryMessage{LibraryMessageInternal{"voice query worker stopped"}}};
  const std::uint64_t started = state.query->generation;
  // The creation page is served only if it asked and is still open; if it was closed meanwhile,
  // the reply counts for the library alone.
  const bool for_creation = state.query->for_creation && window.get_voice_create_open();
  // Cleared before the outdated check, so that even a dropped reply makes room for the next query.
  state.query.reset();
  window.set_voice_query_has_result(false);
  // Drops a reply that was cancelled or outdated by a reopening, and one for which neither page is
  // open. Nothing is saved then, and the slot can be queried again.
  if (started != state.generation || (!window.get_voice_library_open() && !for_creation)) return;

  if (auto* failure = std::get_if<VoiceLibraryMessage>(&reply)) {
    window.set_voice_query_busy(false);
    show_query_failure(context, window, for_creation, std::move(*failure));
    return;
  }
  const auto& result = std::get<DoubaoQueryResult>(reply);
  std::expected<VoiceLibraryStatusCode, std::string> applied;
  std::optional<VoiceLibraryView> view;
  {
    auto settings = context.shares.settings->lock();
    const auto keys_guard = context.shares.keys->lock();
    const providers::ProviderKeys& keys = context.shares.keys->value_while_locked();
    applied = apply_voice_query_result(settings, result);
    // Uses the locks already held, so the published rows include the result applied one line
    // above. After a failure there is no view, and the rows stay as they are.
    if (applied) view = library_view(window, settings, keys);
  }
  if (!applied) {
    show_voice_library_message(window, state, LibraryMessageFixed{applied.error()});
    return;
  }
  show_voice_library_message(window, state, LibraryMessageNone{});
  window.set_voice_query_busy(false);
  window.set_voice_library_state(static_cast<int>(*applied));
  publish_voice_library(window, *view, context.shares.refresh_voice_options);
  // The creation page shows the slot's state through the newest receipt of its form's target.
  if (for_creation) refresh_voice_creation_status(window, context.shares);
}

std::shared_ptr<void> VoiceLibrary::wait_at_exit() const {
  return context->threads.wait_on_release();
}

VoiceLibrary install_voice_library(ui::MainWindow& window, VoiceShares shares, VoiceLibraryOptions options) {
  auto context = std::make_shared<VoiceLibraryContext>();
  context->shares = std::move(shares);
  // Read before the options are moved into the context, after which the local object must not be
  // relied on.
  const auto poll_period = options.poll_period;
  context->options = std::move(options);
  // Starts from the language in force, so the first tick does not mistake it for a change and
  // republish without need.
  context->state.english = window.get_english_ui();
  const auto handle = window.as_weak();
  // The callbacks are stored in the window, so they hold it only through the weak handle, while
  // each keeps the shared context alive. A strong window pointer here would make the window own
  // itself.
  window.on_voice_library_toggled(
      guarded(handle, [context](ui::MainWindow& w, bool close) { on_voice_library_toggled(*context, w, close); }));
  window.on_cancel_voice_query(guarded(handle, [context](ui::MainWindow&) { on_cancel_voice_query(*context); }));
  window.on_voice_library_refresh(
      guarded(handle, [context](ui::MainWindow& w) { on_voice_library_refresh(*context, w); }));
  window.on_voice_library_noop([handle] { (void)handle.upgrade(); });
  window.on_use_library_voice(guarded(handle, [context](ui::MainWindow& w, const QString& voice_id, bool confirmed) {
    on_use_library_voice(*context, w, voice_id, confirmed);
  }));
  window.on_query_voice_status(guarded(handle, [context](ui::MainWindow& w, bool postpaid, const QString& slot_id) {
    on_query_voice_status(*context, w, postpaid, slot_id);
  }));
  // Ticks even without a pending query, because the same function also watches for a change of the
  // interface language.
  auto timer = ui::UiTimer::start_repeating(handle, poll_period,
                                            [context](ui::MainWindow& w) { voice_query_worker(*context, w); });
  return VoiceLibrary{std::move(context), std::move(timer)};
}

}  // namespace zorvel::app
