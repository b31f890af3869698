#include "settings/meeting_languages.hpp"

#include "zorvel/languages/provider_rules.hpp"
#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

namespace zorvel::app {
namespace {

using languages::LanguagePair;
using languages::ProviderKind;

// Only equality of two keys matters.
std::string cache_key(ProviderKind kind, bool fixed_voice, std::string_view direction, bool english) {
  return fmt::format("{}:{}:{}:{}", static_cast<int>(kind), fixed_voice, english, direction);
}

LanguagePair stored_pair(std::string_view direction) {
  return LanguagePair::parse(direction).value_or(LanguagePair::zh_en());
}

std::expected<void, std::string> save_copy(const SettingsSaveAction& save, SettingsStore::Lock& lock,
                                           const Settings& copy) {
  if (save) return save(lock, copy);
  return lock.save(copy);
}

}  // namespace

MeetingLanguageState::MeetingLanguageState(MeetingLanguageInputs inputs) : in_(std::move(inputs)) {}

bool MeetingLanguageState::sync(bool force) {
  auto window = in_.window.upgrade();
  if (!window) return false;
  const bool translating = window->get_translating();
  const bool english = window->get_english_ui();
  const bool personal = in_.personal_key_mode->get();

  ProviderKind kind{};
  bool fixed_voice = false;
  std::optional<LanguagePair> chosen;
  std::string saved_direction;
  bool save_failed = false;
  {
    auto lock = in_.settings->lock();
    kind = languages::meeting_provider_kind(personal, lock->provider);
    fixed_voice = languages::is_fixed_doubao_voice(lock->doubao_voice);
    const std::string key = cache_key(kind, fixed_voice, lock->direction, english);
    if (!force) {
      // A failed save is held back only while nothing changes: settings that come back to
      // that combination later are checked (and saved) again.
      if (key != failed_key_) failed_key_.clear();
      if (key == cached_key_ || key == failed_key_) return key == cached_key_;
    }

    if (translating && !force) {
      chosen = in_.meeting_pair->get();
    } else {
      chosen = languages::repair_meeting_pair(kind, fixed_voice, stored_pair(lock->direction));
    }
    std::string text = chosen->to_direction();
    if (text != lock->direction) {
      Settings copy = lock.settings();
      copy.direction = text;
      if (save_copy(in_.save, lock, copy)) {
        lock.settings() = std::move(copy);
        failed_key_.clear();
      } else {
        save_failed = true;
        if (!force) failed_key_ = key;
      }
    }
    saved_direction = lock->direction;
  }
  if (save_failed) {
    window->set_notice_text(qt_text(kLanguageSaveFailedText));
    return false;
  }

  if (in_.meeting_pair->get() != *chosen) {
    if (in_.stop_two_way_directions) in_.stop_two_way_directions();
    in_.meeting_pair->set(*chosen);
  }
  const std::string key = cache_key(kind, fixed_voice, saved_direction, window->get_english_ui());
  if (key != cached_key_) {
    ui::fill_meeting_language_lists(*window, kind, fixed_voice, *chosen);
    cached_key_ = key;
  }
  return true;
}

void MeetingLanguageState::select(int side, int row) {
  auto window = in_.window.upgrade();
  if (!window) return;
  if ((side != 0 && side != 1) || window->get_translating() || row < 0) return;
  const ui::Rows<ui::MeetingLanguageRow> rows = window->get_meeting_language_options();
  if (!rows || static_cast<std::size_t>(row) >= rows->size()) return;
  const std::string code = (*rows)[static_cast<std::size_t>(row)].code.toStdString();
  const bool personal = in_.personal_key_mode->get();

  std::optional<LanguagePair> chosen;
  bool save_failed = false;
  {
    auto lock = in_.settings->lock();
    const ProviderKind kind = languages::meeting_provider_kind(personal, lock->provider);
    const bool fixed_voice = languages::is_fixed_doubao_voice(lock->doubao_voice);
    const LanguagePair current = languages::repair_meeting_pair(kind, fixed_voice, stored_pair(lock->direction));
    chosen = languages::meeting_pair_after_choice(kind, fixed_voice, current, side, code);
    if (chosen) {
      Settings copy = lock.settings();
      copy.direction = chosen->to_direction();
      if (save_copy(in_.save, lock, copy)) {
        lock.settings() = std::move(copy);
      } else {
        save_failed = true;
      }
    }
  }
  if (save_failed) {
    window->set_notice_text(qt_text(kLanguageSaveFailedText));
    return;
  }
  if (chosen) {
    if (in_.stop_two_way_directions) in_.stop_two_way_directions();
    in_.meeting_pair->set(*chosen);
    window->set_notice_text(QString());
  }
  (void)sync(false);
}

LanguageSwap MeetingLanguageState::swap(int direction) {
  auto window = in_.window.upgrade();
  if (!window) return LanguageSwap::Unchanged;
  const bool personal = in_.personal_key_mode->get();
  const bool listed = !cached_key_.empty();

  std::optional<LanguagePair> chosen;
  {
    auto lock = in_.settings->lock();
    const ProviderKind kind = languages::meeting_provider_kind(personal, lock->provider);
    const bool fixed_voice = languages::is_fixed_doubao_voice(lock->doubao_voice);
    const LanguagePair current = languages::repair_meeting_pair(kind, fixed_voice, stored_pair(lock->direction));
    const LanguagePair asked =
        listed ? current.reversed()
               : languages::repair_meeting_pair(kind, fixed_voice,
                                                direction == 1 ? LanguagePair::en_zh() : LanguagePair::zh_en());
    if (asked == current ||
        !languages::provider_accepts_pair_both_ways(kind, fixed_voice, asked.source(), asked.target())) {
      return LanguageSwap::Unchanged;
    }
    Settings copy = lock.settings();
    copy.direction = asked.to_direction();
    if (save_copy(in_.save, lock, copy)) {
      lock.settings() = std::move(copy);
      chosen = asked;
    }
  }
  if (!chosen) {
    window->set_notice_text(qt_text(kLanguageSaveFailedText));
    return LanguageSwap::NotSaved;
  }
  in_.meeting_pair->set(*chosen);
  window->set_notice_text(QString());
  (void)sync(false);
  return LanguageSwap::Swapped;
}

MeetingLanguageInstall install_meeting_language_callbacks(ui::MainWindow& window, MeetingLanguageInputs inputs) {
  auto state = std::make_shared<MeetingLanguageState>(std::move(inputs));
  (void)state->sync(false);
  window.on_meeting_language_selected([state](int side, int row) { state->select(side, row); });
  window.on_apply_meeting_language([state, handle = window.as_weak()] {
    if (auto strong = handle.upgrade()) state->select(0, strong->get_language_index());
  });
  ui::UiTimer poll = ui::UiTimer::start_repeating(window.as_weak(), kMeetingLanguagePoll,
                                                  [state](ui::MainWindow&) { (void)state->sync(false); });
  return MeetingLanguageInstall{std::move(state), std::move(poll)};
}

}  // namespace zorvel::app
