/*
 * Keeps the user's saved cloned voices consistent and turns them into what the window shows. The
 * settings hold the saved voices and the selected ids; small predicates decide whether a voice can
 * be used, and record_doubao_report updates the Doubao list from a creation report. For display, a
 * view is first built from settings and keys as plain values, then published to the window. The
 * refresh functions take the locks only for the building step and write to the window after
 * releasing them.
 */
#include "voices/voice_catalog.hpp"

#include <algorithm>

#include "voices/creation_receipts.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/providers/voice_checks.hpp"
#include "window/qt_text.hpp"

namespace zorvel::app {

namespace {

std::string unavailable_text(bool english) {
  return std::string(english ? kSavedVoiceUnavailableEn : kSavedVoiceUnavailableZh);
}

}  // namespace

std::string saved_voice_label(std::string_view name, bool english) {
  std::string label(english ? kSavedVoiceLabelEn : kSavedVoiceLabelZh);
  label += kVoiceLabelSeparator;
  label += name;
  return label;
}

// Copies just the voice-related settings; every other field of the result keeps its default, so
// the result must not be stored back as the full settings.
Settings voice_choice_fields(const Settings& settings) {
  Settings fields;
  fields.qwen_voice = settings.qwen_voice;
  fields.qwen_realtime_clone = settings.qwen_realtime_clone;
  fields.selected_qwen_clone = settings.selected_qwen_clone;
  fields.doubao_voice = settings.doubao_voice;
  fields.selected_doubao_clone = settings.selected_doubao_clone;
  fields.qwen_clones = settings.qwen_clones;
  fields.doubao_clones = settings.doubao_clones;
  fields.qwen_region = settings.qwen_region;
  fields.qwen_workspace_id = settings.qwen_workspace_id;
  return fields;
}

// The region comes from the settings but the workspace from the keys, with a missing workspace
// becoming empty text.
providers::QwenVoiceScope current_qwen_scope(const Settings& settings, const providers::ProviderKeys& keys) {
  return {providers::qwen_region_from_setting(settings.qwen_region), keys.qwen_workspace_id.value_or(std::string())};
}

// The validator returns a value only when it objects, so an empty result means the voice fits this
// scope.
bool qwen_voice_fits(const providers::QwenClonedVoice& voice, const providers::QwenVoiceScope& scope) {
  return !providers::validate_qwen_clone(voice, scope).has_value();
}

bool doubao_voice_ready(const providers::DoubaoClonedVoice& voice) {
  return !providers::validate_doubao_clone(voice).has_value();
}

// A ready voice in a slot that is not prepaid needs confirmation until its usage is approved; a
// prepaid slot never does.
bool doubao_voice_needs_confirmation(const SavedDoubaoVoice& saved) {
  return saved.voice.state == DoubaoVoiceState::Ready && !saved.voice.slot.is_prepaid() && !saved.usage_approved;
}

// Keeps at most one speaker per slot. If slot A holds S1 and the report names S2 for A, S1 is
// erased and S2 is added. The first returned value tells whether the reported voice is usable, the
// second whether the list was written.
DoubaoReportRecord record_doubao_report(std::vector<SavedDoubaoVoice>& saved, const providers::DoubaoVoiceSlot& slot,
                                        const DoubaoCreationMetadata& metadata, std::string_view name_for_new) {
  std::optional<DoubaoClonedVoice> usable;
  if (metadata.model_type) {
    DoubaoClonedVoice voice{slot, metadata.speaker_id, metadata.state, *metadata.model_type, metadata.created_at_ms};
    if (doubao_voice_ready(voice)) usable = std::move(voice);
  }
  // A report without a model type, or one failing validation, drops whatever was saved for the
  // slot, along with its name and approval. With nothing saved there, the result is {false,
  // false}.
  if (!usable) {
    const std::size_t removed =
        std::erase_if(saved, [&](const SavedDoubaoVoice& entry) { return entry.voice.slot == slot; });
    return {false, removed > 0};
  }
  std::erase_if(saved, [&](const SavedDoubaoVoice& entry) {
    return entry.voice.slot == slot && entry.voice.speaker_id != usable->speaker_id;
  });
  if (SavedDoubaoVoice* same = find_voice_by_id(saved, usable->speaker_id)) {
    // Approval belongs to the slot it was given for, so a speaker that moves to another slot must
    // be confirmed again. The entry keeps its saved name, and name_for_new is ignored.
    if (!(same->voice.slot == slot)) same->usage_approved = false;
    same->voice = *usable;
  } else {
    saved.push_back(SavedDoubaoVoice{std::string(name_for_new), *usable, false});
  }
  return {true, true};
}

// A key made only of white space counts as absent.
bool has_api_key(const std::optional<std::string>& key) {
  return key.has_value() && !base::trim_white_space(*key).empty();
}

// A label stays empty when nothing is selected. A selected id that is no longer in the list gives
// the unavailable text; a listed one gives its name, even if the voice fails validation.
SavedVoiceLabels saved_voice_labels(const Settings& settings, bool english) {
  SavedVoiceLabels labels;
  if (!settings.selected_qwen_clone.empty()) {
    const auto found = std::ranges::find_if(settings.qwen_clones, [&](const SavedQwenVoice& entry) {
      return entry.voice.voice_id == settings.selected_qwen_clone;
    });
    labels.qwen = found != settings.qwen_clones.end() ? found->name : unavailable_text(english);
  }
  if (!settings.selected_doubao_clone.empty()) {
    const auto found = std::ranges::find_if(settings.doubao_clones, [&](const SavedDoubaoVoice& entry) {
      return entry.voice.speaker_id == settings.selected_doubao_clone;
    });
    labels.doubao = found != settings.doubao_clones.end() ? found->name : unavailable_text(english);
  }
  return labels;
}

SavedVoicePublication saved_voice_publication(const Settings& settings, bool english) {
  return {voice_choice_fields(settings), saved_voice_labels(settings, english)};
}

VoiceLibraryView voice_library_view(const Settings& settings, const providers::ProviderKeys& keys, bool doubao,
                                    bool english) {
  VoiceLibraryView view;
  // This depends on the provider's key alone, so it can be true while the list has no rows.
  view.has_selection = has_api_key(doubao ? keys.doubao_api_key : keys.dashscope_api_key);
  if (doubao) {
    view.rows.reserve(settings.doubao_clones.size());
    for (const auto& entry : settings.doubao_clones) {
      const auto& voice = entry.voice;
      const CreationTarget target = DoubaoCreationTarget{voice.slot};
      // A creation receipt that blocks a new attempt on this slot also makes its saved voice
      // unusable, even when the voice itself validates.
      const bool blocked = std::ranges::any_of(
          settings.voice_creations, [&](const CreationReceipt& receipt) { return blocks_new_attempt(receipt, target); });
      ui::VoiceLibraryEntry row;
      row.detail = qt_text(voice.speaker_id);
      row.entry_id = qt_text(voice.speaker_id);
      row.name = qt_text(entry.name);
      row.needs_fee_confirmation = doubao_voice_needs_confirmation(entry);
      row.usable = doubao_voice_ready(voice) && !blocked;
      row.in_use = voice.speaker_id == settings.selected_doubao_clone;
      view.rows.push_back(std::move(row));
    }
  } else {
    const auto scope = current_qwen_scope(settings, keys);
    view.rows.reserve(settings.qwen_clones.size());
    for (const auto& entry : settings.qwen_clones) {
      const auto& voice = entry.voice;
      ui::VoiceLibraryEntry row;
      // The voice id, and its workspace after the separator when it has one.
      std::string detail = voice.voice_id;
      if (!voice.scope.workspace_id.empty()) detail += std::string(kVoiceLabelSeparator) + voice.scope.workspace_id;
      row.detail = qt_text(detail);
      row.entry_id = qt_text(voice.voice_id);
      row.name = qt_text(entry.name);
      row.needs_fee_confirmation = false;
      row.usable = qwen_voice_fits(voice, scope);
      row.in_use = voice.voice_id == settings.selected_qwen_clone;
      view.rows.push_back(std::move(row));
    }
  }
  view.saved = saved_voice_publication(settings, english);
  return view;
}

void publish_saved_voice_labels(ui::MainWindow& window, const SavedVoicePublication& publication,
                                const RefreshVoiceOptions& refresh_voice_options) {
  // The callback may be empty, in which case only the two warnings are updated.
  if (refresh_voice_options) refresh_voice_options(window, publication.voice_choices);
  window.set_qwen_voice_warning(qt_text(publication.labels.qwen));
  window.set_doubao_voice_warning(qt_text(publication.labels.doubao));
}

void publish_voice_library(ui::MainWindow& window, const VoiceLibraryView& view,
                           const RefreshVoiceOptions& refresh_voice_options) {
  window.set_voice_list_has_selection(view.has_selection);
  window.set_voice_library_rows(ui::make_rows(view.rows));
  publish_saved_voice_labels(window, view.saved, refresh_voice_options);
}

void refresh_voice_library_rows(ui::MainWindow& window, const VoiceShares& shares) {
  const bool doubao = window.get_voice_tools_doubao();
  const bool english = window.get_english_ui();
  VoiceLibraryView view;
  {
    // Both locks are held together so that the rows and the key check describe the same moment.
    // The block ends before publishing, because a window write can call back into handlers that
    // may need these locks.
    auto settings = shares.settings->lock();
    const auto keys_guard = shares.keys->lock();
    const providers::ProviderKeys& keys = shares.keys->value_while_locked();
    view = voice_library_view(settings.settings(), keys, doubao, english);
  }
  publish_voice_library(window, view, shares.refresh_voice_options);
}

void report_unavailable_saved_voice(ui::MainWindow& window, const VoiceShares& shares) {
  const bool english = window.get_english_ui();
  SavedVoicePublication publication;
  {
    auto settings = shares.settings->lock();
    publication = saved_voice_publication(settings.settings(), english);
  }
  publish_saved_voice_labels(window, publication, shares.refresh_voice_options);
}

// Publishes only the labels and voice choices; the library rows are left as they are until
// refresh_voice_library_rows runs.
void load_voice_catalog(ui::MainWindow& window, const VoiceShares& shares) {
  report_unavailable_saved_voice(window, shares);
}

}  // namespace zorvel::app
