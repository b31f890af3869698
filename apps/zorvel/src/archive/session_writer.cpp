#include "archive/session_writer.hpp"

#include "archive/session_archive.hpp"
#include "archive/session_record.hpp"
#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace zorvel::app {

namespace fs = std::filesystem;

std::string_view write_reason_name(WriteReason reason) noexcept {
  switch (reason) {
    case WriteReason::Begin: return "begin";
    case WriteReason::Update: return "update";
    case WriteReason::Finish: return "finish";
  }
  return "update";
}

// The head and the captions that changed since the writer last took them; the writer's escaped
// captions of the session, which the write brings up to date outside the lock.
struct SessionWriter::Taken {
  std::string head;
  std::vector<Caption> changed;
  std::size_t from = 0;
  std::size_t count = 0;
  std::uint64_t version = 0;
  std::vector<std::string>* fragments = nullptr;
};

SessionWriter::SessionWriter(fs::path folder, std::mutex& mutex, SessionWriterHost& host, const base::Clock& steady,
                             std::function<void(const WriteFailure&)> on_failure)
    : folder_(std::move(folder)), mutex_(mutex), host_(host), steady_(steady), on_failure_(std::move(on_failure)) {}

SessionWriter::~SessionWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  join();
}

void SessionWriter::start() {
  thread_ = std::thread([this] {
    base::set_current_thread_name("archive");
    run();
  });
}

void SessionWriter::join() {
  wake_.notify_all();
  thread_.join();
}

void SessionWriter::schedule_locked(const std::string& id, WriteReason reason) {
  auto merge = [&](std::vector<PendingWrite>& list, const PendingWrite& write) {
    for (PendingWrite& pending : list) {
      if (pending.id == write.id) {
        // A finish or begin keeps its name over a later update of the same session.
        if (pending.reason == WriteReason::Update) pending.reason = write.reason;
        return;
      }
    }
    list.push_back(write);
  };
  merge(pending_, PendingWrite{id, reason});
  // Earlier failures are tried again with every new write.
  for (const PendingWrite& failed : failed_) merge(pending_, failed);
  failed_.clear();
  ++writes_started_;
  wake_.notify_one();
}

void SessionWriter::forget_failed_locked(std::string_view id) {
  // A write of it that is still queued now only removes the file again.
  std::erase_if(failed_, [&](const PendingWrite& write) { return write.id == id; });
}

bool SessionWriter::failed_locked(std::string_view id) const {
  return std::any_of(failed_.begin(), failed_.end(), [&](const PendingWrite& write) { return write.id == id; });
}

void SessionWriter::requeue_failed_locked() {
  pending_.insert(pending_.end(), failed_.begin(), failed_.end());
  failed_.clear();
  ++writes_started_;
  wake_.notify_one();
}

void SessionWriter::retry_failed_locked() {
  if (!failed_.empty()) requeue_failed_locked();
}

std::optional<std::string> SessionWriter::flush(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
  last_failure_.reset();
  if (!failed_.empty()) requeue_failed_locked();
  const std::uint64_t target = writes_started_;
  const bool done = idle_.wait_for(lock, limit, [&] { return writes_done_ >= target && !writing_; });
  if (!done) return std::string("archive write did not finish in time");
  return last_failure_;
}

// --- the thread ------------------------------------------------------------------------------------

void SessionWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stopping_) return;
      wait_locked(lock);
      continue;
    }
    write_batch_locked(lock);
  }
}

void SessionWriter::wait_locked(std::unique_lock<std::mutex>& lock) {
  const std::optional<base::Clock::time_point> due = host_.update_due_locked();
  if (!due || !steady_.real_time()) {
    wake_.wait(lock);
  } else if (steady_.now() >= *due) {
    host_.schedule_due_update_locked();
  } else {
    wake_.wait_until(lock, *due);
  }
}

void SessionWriter::write_batch_locked(std::unique_lock<std::mutex>& lock) {
  std::vector<PendingWrite> batch;
  batch.swap(pending_);
  const std::uint64_t covered = writes_started_;
  writing_ = true;
  for (const PendingWrite& write : batch) write_one_locked(lock, write);
  writing_ = false;
  writes_done_ = std::max(writes_done_, covered);
  idle_.notify_all();
}

void SessionWriter::write_one_locked(std::unique_lock<std::mutex>& lock, const PendingWrite& write) {
  ArchivedSession* entry = host_.find_locked(write.id);
  const fs::path target = folder_ / fmt::format("{}.json", write.id);
  if (entry == nullptr) return remove_file_locked(lock, write, target);
  if (entry->written_version == entry->version) return;
  Taken taken = take_locked(*entry, write.id);
  lock.unlock();
  std::vector<std::string>& fragments = *taken.fragments;
  fragments.resize(taken.count);
  for (std::size_t i = taken.from; i < taken.count; ++i) fragments[i] = caption_json(taken.changed[i - taken.from]);
  const std::string text = assemble_session_json(taken.head, fragments);
  base::AtomicWriteOptions options;
  // The writer's process id in the name: start-up removes only the leftovers of dead writers.
  options.temp_name = fmt::format("{}.json.{}.tmp", write.id, static_cast<long>(::getpid()));
  options.mode = 0600;  // a transcript is the user's alone
  options.remove_temp_on_failure = true;
  auto written = base::write_file_atomically(target, text, options);
  lock.lock();
  entry = host_.find_locked(write.id);
  if (entry == nullptr) {
    // Deleted while it was written: take the file away again.
    captions_.erase(write.id);
    std::error_code error;
    fs::remove(target, error);
    return;
  }
  if (!written) return report_failure_locked(lock, write, *entry, written.error().message());
  entry->write_error.clear();
  entry->written_version = std::max(entry->written_version, taken.version);
  if (!host_.active_locked(write.id)) captions_.erase(write.id);
}

void SessionWriter::remove_file_locked(std::unique_lock<std::mutex>& lock, const PendingWrite& write,
                                       const fs::path& target) {
  // Deleted or removed without captions: no file may stay behind.
  captions_.erase(write.id);
  lock.unlock();
  std::error_code error;
  const bool removed = fs::remove(target, error);
  if (removed && write.reason == WriteReason::Finish) {
    base::diag_err("ZORVEL_ARCHIVE removed session without captions {}", write.id);
  }
  lock.lock();
}

SessionWriter::Taken SessionWriter::take_locked(ArchivedSession& entry, const std::string& id) {
  // Under the lock only the head and the captions that changed since the last write are
  // copied; escaping and assembling the whole text happen outside it.
  auto cached = captions_.find(id);
  if (cached == captions_.end()) {
    cached = captions_.emplace(id, std::vector<std::string>()).first;
    entry.unchanged_captions = 0;
  }
  const auto& captions = entry.session.captions;
  Taken taken;
  taken.from = std::min(entry.unchanged_captions, captions.size());
  taken.count = captions.size();
  taken.changed.assign(captions.begin() + static_cast<std::ptrdiff_t>(taken.from), captions.end());
  entry.unchanged_captions = taken.count;
  taken.head = session_json_head(entry.session);
  taken.version = entry.version;
  taken.fragments = &cached->second;
  return taken;
}

void SessionWriter::report_failure_locked(std::unique_lock<std::mutex>& lock, const PendingWrite& write,
                                          ArchivedSession& entry, std::string text) {
  WriteFailure failure{write.reason, write.id, std::move(text)};
  entry.write_error = failure.text;
  last_failure_ = failure.text;
  ++write_failures_;
  failed_.push_back(write);
  lock.unlock();
  if (on_failure_) {
    on_failure_(failure);
  } else {
    base::diag_err("ZORVEL_ARCHIVE {} failed: {}", write_reason_name(failure.reason), failure.text);
  }
  lock.lock();
}

}  // namespace zorvel::app
