#pragma once
// settings.toml: loading (never fails), repairs, and atomic saving under the settings lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <toml++/toml.h>

#include "settings/settings.hpp"

namespace zorvel::app {

struct SettingsLoad {
  Settings settings;
  // The file exists but read as the defaults (could not be read, not UTF-8, or invalid).
  bool unreadable_file = false;
};

// Loads `file` with the load repairs; every problem gives the default record.
SettingsLoad load_settings_file(const std::filesystem::path& file);

// Loads settings.toml from `folder`.
Settings load_settings(const std::filesystem::path& folder);

// Applies the load repairs to a record read from a document whose root is `root`.
void repair_loaded_settings(Settings& settings, const toml::table& root);

// The one shared Settings of the program and its lock. Saving is only possible through a held
// Lock, so saves of one process never overlap (they share the temporary file name).
class SettingsStore {
 public:
  using UnixMillisClock = std::function<std::int64_t()>;

  // Loads `folder`/settings.toml. `now_ms` gives the time used to name a kept unreadable file.
  explicit SettingsStore(std::filesystem::path folder, UnixMillisClock now_ms = {});
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& folder() const noexcept { return folder_; }
  std::filesystem::path file() const { return folder_ / "settings.toml"; }

  class Lock {
   public:
    Settings& settings() noexcept { return store_->settings_; }
    const Settings& settings() const noexcept { return store_->settings_; }
    Settings* operator->() noexcept { return &store_->settings_; }

    // Replaces settings.toml with the locked record, whose change is kept in memory whatever
    // happens. On failure the file keeps its previous content, the error text is returned, and
    // the store counts the record as unsaved (told to the user and tried again by the save
    // watch) until a later save succeeds.
    std::expected<void, std::string> save();
    // Writes a changed copy of the record (taken under this lock) that the caller adopts only
    // when it is written. A failure changes nothing in memory, so the change is dropped: the
    // caller tells the user, and the store does not count it as unsaved (nothing in memory
    // waits for the file). A success writes everything the record held as well.
    std::expected<void, std::string> save(const Settings& copy);

   private:
    friend class SettingsStore;
    Lock(SettingsStore& store) : guard_(store.mutex_), store_(&store) {}
    std::unique_lock<std::mutex> guard_;
    SettingsStore* store_;
  };

  Lock lock() { return Lock(*this); }

  // Whether the file lacks a change that the record in memory keeps (a failed Lock::save() not
  // yet followed by a successful save); and how many such saves failed so far. Failed saves of a
  // copy (dropped changes) count in neither. Any thread, no lock.
  bool unsaved() const noexcept { return unsaved_.load(); }
  std::uint64_t save_failures() const noexcept { return failures_.load(); }
  // After a failed save: saves the record in memory again (takes the lock). Success when
  // nothing was unsaved. Failing again counts no new failure.
  std::expected<void, std::string> retry_unsaved();

 private:
  // `kept`: the record saved is the one in memory, kept on failure.
  std::expected<void, std::string> save_locked(const Settings& record, bool kept);
  std::expected<void, std::string> write_locked(const Settings& record);
  std::expected<void, std::string> keep_unreadable_file();

  std::mutex mutex_;
  Settings settings_;
  std::filesystem::path folder_;
  UnixMillisClock now_ms_;
  bool keep_unreadable_before_save_ = false;
  std::atomic<bool> unsaved_{false};
  std::atomic<std::uint64_t> failures_{0};
};

}  // namespace zorvel::app
