#pragma once
// The session archive's writer: the thread "archive" that writes the session files the archive
// asks for, one after another, off every caller's thread.
//
//   - writes of one session stay ordered: each write takes the session's newest content when it
//     starts, so an older content never replaces a newer one;
//   - under the archive's lock only the head and the captions that changed since the last write
//     are copied; escaping and assembling the whole text happen outside it;
//   - a failed write is reported (WriteFailure) and retried with the next write, at finish and
//     by flush() at exit; the session keeps its in-memory content meanwhile;
//   - a session the archive no longer holds (deleted, or finished without captions) leaves no
//     file behind;
//   - flush(limit) waits, bounded, until everything asked so far reached the disk.
//
// The writer shares the archive's lock: every member ending in _locked is called with it held,
// and the thread takes it to read what it writes (SessionWriterHost).

#include "zorvel/base/clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvel::app {

struct ArchivedSession;

// Why a session file was being written.
enum class WriteReason { Begin, Update, Finish };
std::string_view write_reason_name(WriteReason reason) noexcept;  // "begin", "update", "finish"

struct WriteFailure {
  WriteReason reason = WriteReason::Update;
  std::string session_id;
  std::string text;
};

// What the writer reads of the archive, always under the archive's lock.
class SessionWriterHost {
 public:
  // The session held as `id`, or none.
  virtual ArchivedSession* find_locked(std::string_view id) = 0;
  // `id` is the active session's.
  virtual bool active_locked(std::string_view id) const = 0;
  // When the caption write that the archive held back is due; none while none is held back.
  virtual std::optional<base::Clock::time_point> update_due_locked() const = 0;
  // Asks for that write once its time has come.
  virtual void schedule_due_update_locked() = 0;

 protected:
  ~SessionWriterHost() = default;
};

class SessionWriter {
 public:
  // `on_failure` runs on the writer thread after a failed write. Unset: the line
  // "ZORVEL_ARCHIVE {begin|update|finish} failed: {text}" on standard error.
  SessionWriter(std::filesystem::path folder, std::mutex& mutex, SessionWriterHost& host, const base::Clock& steady,
                std::function<void(const WriteFailure&)> on_failure);
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  // Starts the thread (once the host is whole).
  void start();
  // The thread ends once nothing is left to write.
  void stop_locked() { stopping_ = true; }
  // Waits for the thread's end (without the lock).
  void join();

  // Asks for a write of session `id` (with the earlier failures, tried again with every new write).
  void schedule_locked(const std::string& id, WriteReason reason);
  // The archive held a caption write back: the thread waits for its time (on a real-time clock).
  void wake_locked() { wake_.notify_one(); }
  // A deleted session's failed write is not retried.
  void forget_failed_locked(std::string_view id);
  // A write of `id` failed and waits for its retry.
  bool failed_locked(std::string_view id) const;
  bool has_failed_locked() const { return !failed_.empty(); }
  std::uint64_t failures_locked() const { return write_failures_; }
  // Asks again for every failed write; nothing when none waits.
  void retry_failed_locked();
  // Waits until every write asked for so far has been tried, at most `limit`, retrying failed
  // ones once more (`lock` holds the archive's lock). The last failure text of those writes, or
  // none when all succeeded.
  std::optional<std::string> flush(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit);

 private:
  struct PendingWrite {
    std::string id;
    WriteReason reason = WriteReason::Update;
  };
  // What a write takes of a session under the lock.
  struct Taken;

  void run();
  // Nothing to write: waits for a write, or for the held-back caption write's time.
  void wait_locked(std::unique_lock<std::mutex>& lock);
  void write_batch_locked(std::unique_lock<std::mutex>& lock);
  void write_one_locked(std::unique_lock<std::mutex>& lock, const PendingWrite& write);
  // The session is no longer held: its file goes.
  void remove_file_locked(std::unique_lock<std::mutex>& lock, const PendingWrite& write,
                          const std::filesystem::path& target);
  Taken take_locked(ArchivedSession& entry, const std::string& id);
  void report_failure_locked(std::unique_lock<std::mutex>& lock, const PendingWrite& write, ArchivedSession& entry,
                             std::string text);
  void requeue_failed_locked();

  const std::filesystem::path folder_;
  std::mutex& mutex_;
  SessionWriterHost& host_;
  const base::Clock& steady_;
  const std::function<void(const WriteFailure&)> on_failure_;

  // Under the archive's lock.
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<PendingWrite> pending_;
  std::vector<PendingWrite> failed_;  // retried with the next write
  bool writing_ = false;
  bool stopping_ = false;
  std::uint64_t writes_started_ = 0;
  std::uint64_t writes_done_ = 0;
  std::optional<std::string> last_failure_;
  std::uint64_t write_failures_ = 0;
  // The writer's own escaped caption texts of the sessions it writes (writer thread only), so
  // that a write copies only the captions that changed under the lock.
  std::map<std::string, std::vector<std::string>, std::less<>> captions_;
  std::thread thread_;
};

}  // namespace zorvel::app
