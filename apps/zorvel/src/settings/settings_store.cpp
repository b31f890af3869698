/*
 * Turns settings.toml into the in-memory record and back. Loading reads, parses, converts and then
 * repairs the record; a failure in the first three steps gives defaults and, unless the file is
 * simply missing, a flag that makes the first save put the old file aside. Saves come through a
 * held Lock into save_locked, which keeps the unsaved state, and on to write_locked, which does
 * the file work. retry_unsaved takes the mutex itself and goes straight to write_locked.
 */
#include "settings/settings_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "settings/settings_toml.hpp"
#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/user_files.hpp"
#include "zorvel/providers/qwen_workspace.hpp"

namespace zorvel::app {
namespace {

std::int64_t system_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Needs the parsed root as well as the record, because a missing key and a key stored with its
// default value look the same in the record.
void repair_loaded_settings(Settings& settings, const toml::table& root) {
  for (CreationReceipt& receipt : settings.voice_creations) {
    if (std::holds_alternative<OutcomePending>(receipt.outcome)) receipt.outcome = OutcomeUnknown{};
  }
  // Only files that parsed get here, so a first start without a file keeps onboarding_complete at
  // false.
  if (!root.contains("onboarding_complete")) settings.onboarding_complete = true;
  // With the key missing, a file that has qwen_voice = "Tina" or a selected clone gets false; a
  // file with neither keeps the default true.
  if (!root.contains("qwen_realtime_clone") &&
      (root.contains("qwen_voice") || !settings.selected_qwen_clone.empty())) {
    settings.qwen_realtime_clone = false;
  }
  if (auto workspace = providers::normalize_qwen_workspace_id(settings.qwen_workspace_id)) {
    settings.qwen_workspace_id = std::move(*workspace);
  }
}

SettingsLoad load_settings_file(const std::filesystem::path& file) {
  // A FIFO or a device under the name is refused without blocking, and kept as an unreadable
  // file is.
  auto text = base::read_regular_file(file);
  if (!text) {
    // A missing file is not flagged unreadable, so the next save has nothing to put aside.
    if (text.error().missing()) return {};
    base::diag_err("ZORVEL_SETTINGS the settings file cannot be read; the defaults are used: {}",
                   text.error().message());
    return {Settings{}, true};
  }
  auto document = parse_toml_document(*text);
  if (!document) return {Settings{}, true};
  auto settings = read_settings_table(*document);
  if (!settings) return {Settings{}, true};
  repair_loaded_settings(*settings, *document);
  return {std::move(*settings), false};
}

Settings load_settings(const std::filesystem::path& folder) {
  return load_settings_file(folder / "settings.toml").settings;
}

SettingsStore::SettingsStore(std::filesystem::path folder, UnixMillisClock now_ms)
    : folder_(std::move(folder)), now_ms_(now_ms ? std::move(now_ms) : UnixMillisClock(system_unix_ms)) {
  SettingsLoad loaded = load_settings_file(file());
  settings_ = std::move(loaded.settings);
  keep_unreadable_before_save_ = loaded.unreadable_file;
}

// Passes the shared record itself, so a failure marks it as unsaved.
std::expected<void, std::string> SettingsStore::Lock::save() {
  return store_->save_locked(store_->settings_, true);
}

std::expected<void, std::string> SettingsStore::Lock::save(const Settings& copy) {
  return store_->save_locked(copy, false);
}

std::expected<void, std::string> SettingsStore::keep_unreadable_file() {
  const std::filesystem::path target = file();
  const std::filesystem::path kept =
      folder_ / fmt::format("settings.toml.unreadable-{}", now_ms_());
  // A hard link keeps the bytes without copying them; fall back to a copy.
  if (::link(target.c_str(), kept.c_str()) != 0) {
    const int link_error = errno;
    if (link_error == ENOENT) return {};  // the file is gone: nothing to keep
    std::error_code error;
    // Without an overwrite option copy_file fails when the kept name is taken, so an earlier kept
    // file is not replaced.
    std::filesystem::copy_file(target, kept, error);
    if (error) {
      return std::unexpected(fmt::format("cannot keep the unreadable settings file {}: {}",
                                         target.string(), error.message()));
    }
  }
  base::diag_err("ZORVEL_SETTINGS unreadable settings file kept as {}", kept.string());
  return {};
}

std::expected<void, std::string> SettingsStore::save_locked(const Settings& record, bool kept) {
  auto written = write_locked(record);
  if (written) {
    // Also right for a saved copy: it was taken under this lock and so holds the earlier unsaved
    // changes too.
    unsaved_.store(false);
  } else if (kept) {
    unsaved_.store(true);
    failures_.fetch_add(1);
  }
  return written;
}

// Must not be called by a thread that holds a Lock, as the mutex is not recursive.
std::expected<void, std::string> SettingsStore::retry_unsaved() {
  if (!unsaved_.load()) return {};
  auto lock = this->lock();
  // Checked again because another thread may have saved while this one waited for the lock.
  if (!unsaved_.load()) return {};
  // A retry that fails again is the same unsaved change, not a new failure.
  auto written = write_locked(settings_);
  if (written) unsaved_.store(false);
  return written;
}

std::expected<void, std::string> SettingsStore::write_locked(const Settings& record) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    return std::unexpected(
        fmt::format("cannot create the settings folder {}: {}", folder_.string(), error.message()));
  }
  // Serialized before the old file is touched, so a record that cannot be written leaves no kept
  // file behind.
  auto text = serialize_settings(record);
  if (!text) return std::unexpected(text.error());
  if (keep_unreadable_before_save_) {
    // A failed keep ends the save, otherwise the write would replace the only copy of the
    // unreadable file; the flag stays set for the next try.
    if (auto kept = keep_unreadable_file(); !kept) return kept;
    keep_unreadable_before_save_ = false;
  }
  base::AtomicWriteOptions options;
  options.remove_temp_on_failure = true;  // a failed save leaves no temporary file behind
  if (auto written = base::write_file_atomically(file(), *text, options); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

}  // namespace zorvel::app
