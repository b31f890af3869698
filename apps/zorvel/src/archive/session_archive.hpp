#pragma once
// The session archive: every two-way and venue session with its captions, kept in memory and
// as one file per session (session_record.hpp) in the folder "sessions" of the per-user folder.
//
// One SessionArchive per program, shared by the interface thread, the engine and the venue
// controller. Every member function is safe on any thread (one internal lock); none of them
// writes a file on the calling thread except delete_session (one unlink) and export_session
// (a user's explicit export, subrip_export.hpp). Session files are written by the archive's own
// writer thread (session_writer.hpp), which shares the archive's lock.
//
// Sessions:
//   begin_meeting / begin_venue   finish the active session (its end time is kept and written
//                                 even when that write fails), then make a new one active and
//                                 return its id.
//   sync_captions                 copy caption rows into a named session (never into another);
//                                 at most one write every two whole seconds. A change held back
//                                 by that spacing is written once the two seconds are over, also
//                                 when no further caption comes: what was shown is on disk at
//                                 most two seconds later (plus the write itself).
//   finish_active                 end time, write, no active session.
//   delete_session                refuses the active session and unknown ids; a file that is
//                                 already gone counts as deleted.
//   export_session                SubRip file "Zorvel-<id>.srt" (subrip_export.hpp).
//
// A caption text read from a file keeps its first kCaptionTextLimit characters in memory, cut
// between grapheme clusters, and ends in "…" (a damaged or hand-edited file can hold megabytes in one caption, and every view
// of it would cost as much). The file keeps the whole text: such a session is never written
// back, its export reads the file again, and its search text is made from the whole text.
//
// A session finished without captions is removed (file and memory): the history never lists
// sessions without captions, so they would pile up hidden. Files without captions that an
// earlier run left are neither listed nor deleted.
//
// Loading: open_archive() creates the folder and checks that it can be listed (a failure means
// no archive for the run); the folder is then listed and its files read off the calling thread
// (start_loading) or at once (load_all). Until
// the load completes the archive holds only what was begun meanwhile; sessions, lists and
// actions work on what is there, and the loaded sessions are merged in newest first.

#include "archive/caption_rows.hpp"
#include "archive/session_record.hpp"
#include "archive/session_writer.hpp"
#include "zorvel/base/clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvel::app {

inline constexpr std::string_view kCannotDeleteActiveText = "不能删除进行中的会话";
inline constexpr std::string_view kSessionNotFoundText = "会话不存在";

enum class ArchiveErrorKind { NotFound, PermissionDenied, Io };

struct ArchiveError {
  ArchiveErrorKind kind = ArchiveErrorKind::Io;
  std::string text;  // shown to the user as it is
  friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

// A file system error as the archive reports it: NotFound, PermissionDenied, else Io.
ArchiveError archive_io_error(const std::error_code& error);

struct ArchiveOptions {
  // Measures the two seconds between caption writes and the captions' elapsed_ms. A clock that
  // is not real time (a test's ManualClock) must outlive the archive and must not be advanced
  // while the archive is destroyed.
  const base::Clock* steady = &base::real_clock();
  // The UTC clock of start and end instants (and ids).
  std::function<UtcNanoseconds()> utc_now;
  // Called on the writer thread after a failed write. Unset: the line
  // "ZORVEL_ARCHIVE {begin|update|finish} failed: {text}" on standard error.
  std::function<void(const WriteFailure&)> on_write_failure;
};

// Ends each text in ArchivedSession::search_text: no well-formed UTF-8 holds this byte.
inline constexpr char kSearchTextEnd = '\xff';

// One session as the history reads it.
struct ArchivedSession {
  Session session;
  bool loaded_in_full = true;  // false only between the quick and the full read of a file
  bool cut_on_read = false;    // a caption text of the file was longer than kCaptionTextLimit

  // Search texts: the lower-cased originals and translations, whole (also where a text read
  // from a file was cut), each followed by kSearchTextEnd, and the lower-cased title in Chinese
  // [0] and English [1]. A loaded session comes with them (the file readers prepare them); they
  // are renewed by the next search after the captions changed.
  mutable std::string search_text;
  mutable std::string title_lower[2];
  mutable bool search_stale = true;
  void renew_search() const;
  // Per interface language: the last prepared query the session was found not to match, and
  // the version it was found at. A query that contains it cannot match either (typing on
  // narrows the search to the sessions that still match).
  mutable std::string missed_query[2];
  mutable std::uint64_t missed_version[2] = {0, 0};

  // Written file state.
  std::string write_error;            // the last write's error while it has not succeeded since
  std::uint64_t version = 0;          // content changes
  std::uint64_t written_version = 0;  // the version the file holds (0: never written)
  // Captions before this index are unchanged since the writer last took them.
  std::size_t unchanged_captions = 0;

  // The list row texts, kept per interface language while the session and the day stay the
  // same (history.cpp).
  struct RowCache {
    std::uint64_t version = 0;  // 0: empty
    std::int64_t today = 0;
    const void* zone = nullptr;
    std::string day_label, subtitle, title;
  };
  mutable RowCache row_cache[2];
};

class SessionArchive final : private SessionWriterHost {
 public:
  // Locked read access to the sessions (newest first). Hold it briefly; never while writing a
  // window property.
  class View {
   public:
    const std::vector<ArchivedSession>& sessions() const { return archive_->sessions_; }
    const ArchivedSession* find(std::string_view id) const;
    std::optional<std::string> active_id() const { return archive_->active_id_; }
    bool loading() const { return archive_->loading_; }
    // Renews the search texts of a session whose captions changed.
    void prepare_search(const ArchivedSession& session) const { session.renew_search(); }

   private:
    friend class SessionArchive;
    View(const SessionArchive* archive) : archive_(archive), lock_(archive->mutex_) {}
    const SessionArchive* archive_;
    std::unique_lock<std::mutex> lock_;
  };

  ~SessionArchive();
  SessionArchive(const SessionArchive&) = delete;
  SessionArchive& operator=(const SessionArchive&) = delete;

  const std::filesystem::path& folder() const noexcept { return folder_; }
  View view() const { return View(this); }

  // --- loading -------------------------------------------------------------------------------
  // Reads every listed file now, on the calling thread.
  void load_all();
  // Reads the listed files on a thread of its own; `done` runs there once they are merged.
  void start_loading(std::function<void()> done = {});
  // Waits (bounded) for a started load; true when none is running any more.
  bool wait_loaded(std::chrono::milliseconds limit);

  // --- sessions ------------------------------------------------------------------------------
  std::string begin_meeting(std::string provider, std::string direction, std::string source_code,
                            std::string target_code);
  // Direction text "{source} → {target}".
  std::string begin_venue(std::string provider, std::string source_code, std::string target_code);
  std::string begin(std::string provider, std::string direction, std::string mode, std::string source_code,
                    std::string target_code);

  // Copies caption rows into session `id` when it is the active one: rows [first, first +
  // rows.size()) replace or append captions at those positions (a caption that exists keeps
  // its elapsed_ms), and the session is cut to `total` captions. Returns false (and changes
  // nothing) for a session that is not active.
  bool sync_captions(std::string_view id, std::size_t first, std::span<const CaptionListRow> rows,
                     std::size_t total);
  // The whole snapshot.
  bool sync_captions(std::string_view id, std::span<const CaptionListRow> rows) {
    return sync_captions(id, 0, rows, rows.size());
  }

  // Ends the active session (a session without captions is removed). False when none was active.
  bool finish_active();
  // The same, only when the active session's mode is not "venue" (the engine's finish).
  bool finish_active_unless_venue();

  std::optional<std::string> active_id() const;
  std::optional<std::string> active_mode() const;

  // The error of session `id`'s last write while no write of it has succeeded since (none when
  // its file is up to date or being written); a failed write is asked for again at once.
  std::optional<std::string> retry_failed_write(std::string_view id);

  // Whether a write failed and waits for its retry, and how many writes failed so far.
  bool has_failed_writes() const;
  std::uint64_t write_failures() const;
  // Asks again for every failed write; nothing when none waits.
  void retry_failed_writes();

  std::expected<void, ArchiveError> delete_session(std::string_view id);
  std::expected<std::filesystem::path, ArchiveError> export_session(std::string_view id,
                                                                    const std::filesystem::path& folder) const;

  // Waits until every write asked for so far has been tried, at most `limit`, retrying failed
  // ones once more. Returns the last failure text of those writes, or none when all succeeded.
  std::optional<std::string> flush(std::chrono::milliseconds limit);

 private:
  friend std::expected<std::shared_ptr<SessionArchive>, ArchiveError> open_archive(
      const std::filesystem::path& folder, ArchiveOptions options);

  SessionArchive(std::filesystem::path folder, ArchiveOptions options);

  // What the writer reads (SessionWriterHost).
  ArchivedSession* find_locked(std::string_view id) override;
  bool active_locked(std::string_view id) const override { return active_id_ && *active_id_ == id; }
  std::optional<base::Clock::time_point> update_due_locked() const override { return update_due_; }
  void schedule_due_update_locked() override;

  bool finish_locked();
  // The body of sync_captions (takes the lock); `due` is set when a change was held back until then.
  bool copy_captions(std::string_view id, std::size_t first, std::span<const CaptionListRow> rows,
                     std::size_t total, std::optional<base::Clock::time_point>& due);
  void merge_loaded(std::vector<ArchivedSession> loaded);
  UtcNanoseconds utc_now() const;

  const std::filesystem::path folder_;
  ArchiveOptions options_;

  mutable std::mutex mutex_;
  std::vector<ArchivedSession> sessions_;
  std::optional<std::string> active_id_;
  std::optional<base::Clock::time_point> active_started_;
  base::Clock::time_point last_write_;
  // Captions of the active session changed within two seconds of the last write: that session
  // is written at `update_due_` (last write + 2 s) unless a write took them before.
  std::optional<base::Clock::time_point> update_due_;
  std::string update_due_id_;
  // On a clock that is not real time the due write is asked for by a wake registered on it.
  std::uint64_t due_call_ = 0;
  bool listed_ = false;  // the folder was listed (or is being listed) for loading
  std::set<std::string, std::less<>> begun_before_load_;  // ids begun before the load merged
  bool loading_ = false;

  std::thread loader_;
  std::condition_variable loaded_;
  // Under mutex_; its thread started once the archive is whole.
  SessionWriter writer_;
};

// Creates the folder (and its parents); it is listed and its files read by load_all or
// start_loading. Fails when the folder cannot be created or listed.
std::expected<std::shared_ptr<SessionArchive>, ArchiveError> open_archive(const std::filesystem::path& folder,
                                                                          ArchiveOptions options = {});
// open_archive followed by load_all.
std::expected<std::shared_ptr<SessionArchive>, ArchiveError> load_archive(const std::filesystem::path& folder,
                                                                          ArchiveOptions options = {});

}  // namespace zorvel::app
