#include "voices/voice_choice.hpp"

#include <algorithm>
#include <utility>

#include "session/session_control.hpp"
#include "voices/creation_receipts.hpp"
#include "zorvel/ui/session_status.hpp"
#include "window/qt_text.hpp"
#include "window/ui_handoff.hpp"

namespace zorvel::app {

namespace {

void republish_options(ui::MainWindow& window, const VoiceShares& shares, const Settings& fields) {
  if (shares.refresh_voice_options) shares.refresh_voice_options(window, fields);
}

void show_message(ui::MainWindow& window, std::optional<std::string_view> message) {
  if (message) window.set_voice_settings_message(qt_text(*message));
}

}  // namespace

std::optional<std::string_view> adopt_saved_qwen_voice(SettingsStore::Lock& settings,
                                                       const providers::ProviderKeys& keys,
                                                       std::string_view voice_id) {
  const Settings& current = settings.settings();
  const auto found = std::ranges::find_if(
      current.qwen_clones, [&](const SavedQwenVoice& entry) { return entry.voice.voice_id == voice_id; });
  if (found == current.qwen_clones.end()) return kSavedVoiceUnavailableZh;
  if (!qwen_voice_fits(found->voice, current_qwen_scope(current, keys))) return kSavedVoiceScopeMismatch;
  Settings copy = current;
  copy.selected_qwen_clone = std::string(voice_id);
  copy.qwen_realtime_clone = false;
  if (!settings.save(copy)) return kVoiceSaveFailed;
  settings.settings() = std::move(copy);
  return std::nullopt;
}

std::expected<DoubaoVoiceAdoption, std::string_view> adopt_saved_doubao_voice(SettingsStore::Lock& settings,
                                                                              std::string_view speaker_id,
                                                                              bool confirmed) {
  const Settings& current = settings.settings();
  const auto found = std::ranges::find_if(
      current.doubao_clones, [&](const SavedDoubaoVoice& entry) { return entry.voice.speaker_id == speaker_id; });
  if (found == current.doubao_clones.end()) return std::unexpected(kSavedVoiceUnavailableZh);
  const CreationTarget slot = DoubaoCreationTarget{found->voice.slot};
  const bool blocked = std::ranges::any_of(
      current.voice_creations, [&](const CreationReceipt& receipt) { return blocks_new_attempt(receipt, slot); });
  if (!doubao_voice_ready(found->voice) || blocked) return std::unexpected(kSavedVoiceNotReady);
  const bool needs_confirmation = doubao_voice_needs_confirmation(*found);
  if (needs_confirmation && !confirmed) return DoubaoVoiceAdoption::NeedsConfirmation;
  Settings copy = current;
  copy.selected_doubao_clone = std::string(speaker_id);
  if (needs_confirmation) find_voice_by_id(copy.doubao_clones, speaker_id)->usage_approved = true;
  if (!settings.save(copy)) return std::unexpected(kVoiceSaveFailed);
  settings.settings() = std::move(copy);
  return DoubaoVoiceAdoption::Adopted;
}

void on_voice_option_selected(const VoiceChoiceInputs& inputs, ui::MainWindow& window, int index) {
  // Only the three rows of the fixed-voice table mean anything; -1 (no current row) included,
  // every other index is ignored before anything is read or written.
  if (index < 0 || index >= static_cast<int>(kDoubaoBuiltInVoices.size())) return;
  const bool translating = window.get_translating();
  const bool english = window.get_english_ui();
  std::string_view message;
  Settings fields;
  std::optional<SavedVoicePublication> publication;
  {
    auto settings = inputs.shares.settings->lock();
    const Settings& current = settings.settings();
    const std::string_view chosen = kDoubaoBuiltInVoices[static_cast<std::size_t>(index)].id;
    if (translating) {
      message = kVoiceLockedWhileTranslating;
    } else if (current.doubao_voice != chosen || !current.selected_doubao_clone.empty()) {
      Settings copy = current;
      copy.doubao_voice = std::string(chosen);
      copy.selected_doubao_clone.clear();
      if (settings.save(copy)) {
        settings.settings() = std::move(copy);
        publication = saved_voice_publication(settings.settings(), english);
      } else {
        message = kVoiceSaveFailed;
      }
    }
    fields = voice_choice_fields(settings.settings());
  }
  if (publication) {
    publish_saved_voice_labels(window, *publication, inputs.shares.refresh_voice_options);
  } else {
    republish_options(window, inputs.shares, fields);
  }
  window.set_voice_settings_message(qt_text(message));
}

QwenVoiceChange change_qwen_voice(SettingsStore::Lock& settings, int index, bool translating, bool english) {
  QwenVoiceChange outcome;
  if (index < 0 || index >= static_cast<int>(kQwenBuiltInVoices.size())) return outcome;
  const Settings& current = settings.settings();
  const bool realtime = static_cast<std::size_t>(index) == kQwenRealtimeCloneIndex;
  const std::string voice = realtime ? current.qwen_voice : std::string(kQwenBuiltInVoices[static_cast<std::size_t>(index)].id);
  if (translating) {
    outcome.message = kVoiceLockedWhileTranslating;
    outcome.republish_options = true;
    return outcome;
  }
  if (current.qwen_voice == voice && current.qwen_realtime_clone == realtime && current.selected_qwen_clone.empty()) {
    outcome.message = std::string_view();
    return outcome;
  }
  Settings copy = current;
  copy.qwen_voice = voice;
  copy.qwen_realtime_clone = realtime;
  copy.selected_qwen_clone.clear();
  if (!settings.save(copy)) {
    outcome.message = kVoiceSaveFailed;
    outcome.republish_options = true;
    return outcome;
  }
  settings.settings() = std::move(copy);
  outcome.changed = true;
  outcome.message = std::string_view();
  outcome.publication = saved_voice_publication(settings.settings(), english);
  return outcome;
}

void on_voice_changed(const VoiceChoiceInputs& inputs, ui::MainWindow& window, int index) {
  const bool translating = window.get_translating();
  const bool english = window.get_english_ui();
  QwenVoiceChange change;
  Settings fields;
  {
    auto settings = inputs.shares.settings->lock();
    change = change_qwen_voice(settings, index, translating, english);
    if (change.republish_options) fields = voice_choice_fields(settings.settings());
  }
  if (change.changed) {
    stop_both_directions(inputs.commands, *inputs.speak_restart, *inputs.listen_restart);
  }
  if (change.publication) publish_saved_voice_labels(window, *change.publication, inputs.shares.refresh_voice_options);
  if (change.republish_options) republish_options(window, inputs.shares, fields);
  show_message(window, change.message);
  if (change.changed) {
    window.set_translating(false);
    window.set_notice_text(QString());
    ui::set_session_status(window, ui::SessionStatusCode::Other, qt_text(kVoiceChangedRestart));
  }
}

namespace {

void apply_saved_doubao_choice(const VoiceShares& shares, ui::MainWindow& window, const ui::VoiceChoice& choice) {
  const bool translating = window.get_translating();
  const bool doubao_shown = window.get_voice_tools_doubao();
  const bool english = window.get_english_ui();
  std::expected<DoubaoVoiceAdoption, std::string_view> outcome = std::unexpected(kVoiceLockedWhileTranslating);
  std::optional<VoiceLibraryView> view;
  Settings fields;
  std::string name;
  {
    auto settings = shares.settings->lock();
    if (!translating) outcome = adopt_saved_doubao_voice(settings, choice.id.toStdString(), choice.confirmed);
    if (outcome == DoubaoVoiceAdoption::NeedsConfirmation) {
      name = find_voice_by_id(settings.settings().doubao_clones, choice.id.toStdString())->name;
    }
    if (outcome == DoubaoVoiceAdoption::Adopted) {
      const auto keys_guard = shares.keys->lock();
      view = voice_library_view(settings.settings(), shares.keys->value_while_locked(), doubao_shown, english);
    }
    fields = voice_choice_fields(settings.settings());
  }
  if (outcome == DoubaoVoiceAdoption::NeedsConfirmation) {
    republish_options(window, shares, fields);
    if (window.get_voice_windows_allowed()) {
      window.set_voice_settings_message(QString());
      window.set_voice_confirm_name(choice.id);
      window.set_voice_confirm_text(qt_text(name));
      window.set_voice_confirm_open(true);
    } else {
      window.set_voice_settings_message(qt_text(kConfirmPostpaidVoice));
    }
    return;
  }
  // The dialog closes on the answer to its confirmation, whatever it was: the page shows it.
  if (choice.confirmed) window.set_voice_confirm_open(false);
  if (view) publish_voice_library(window, *view, shares.refresh_voice_options);
  window.set_voice_settings_message(qt_text(outcome ? std::string_view() : outcome.error()));
  if (!view) republish_options(window, shares, fields);
}

}  // namespace

void on_apply_voice_choice(const VoiceShares& shares, ui::MainWindow& window, const ui::VoiceChoice& choice) {
  if (choice.kind) {
    apply_saved_doubao_choice(shares, window, choice);
    return;
  }
  const bool translating = window.get_translating();
  const bool doubao_shown = window.get_voice_tools_doubao();
  const bool english = window.get_english_ui();
  std::optional<std::string_view> refused;
  std::optional<VoiceLibraryView> view;
  Settings fields;
  {
    auto settings = shares.settings->lock();
    {
      const auto keys_guard = shares.keys->lock();
      const providers::ProviderKeys& keys = shares.keys->value_while_locked();
      refused = translating ? std::optional(kVoiceLockedWhileTranslating)
                            : adopt_saved_qwen_voice(settings, keys, choice.id.toStdString());
      if (!refused) view = voice_library_view(settings.settings(), keys, doubao_shown, english);
    }
    fields = voice_choice_fields(settings.settings());
  }
  // Success: the library rows, the option lists and the labels follow the new choice.
  if (view) publish_voice_library(window, *view, shares.refresh_voice_options);
  window.set_voice_settings_message(qt_text(refused.value_or(std::string_view())));
  if (!view) republish_options(window, shares, fields);
}

void install_voice_settings_callbacks(ui::MainWindow& window, VoiceChoiceInputs inputs) {
  const auto shared = std::make_shared<const VoiceChoiceInputs>(std::move(inputs));
  const auto handle = window.as_weak();
  window.on_voice_option_selected(
      guarded(handle, [shared](ui::MainWindow& w, int index) { on_voice_option_selected(*shared, w, index); }));
  window.on_voice_changed(guarded(handle, [shared](ui::MainWindow& w, int index) { on_voice_changed(*shared, w, index); }));
  window.on_apply_voice_choice(guarded(handle, [shared](ui::MainWindow& w, const ui::VoiceChoice& choice) {
    on_apply_voice_choice(shared->shares, w, choice);
  }));
  window.on_voice_settings_noop([handle] { (void)handle.upgrade(); });
}

}  // namespace zorvel::app
