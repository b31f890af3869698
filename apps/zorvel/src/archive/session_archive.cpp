#include "archive/session_archive.hpp"

#include "archive/text_units.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/quoted_text.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/user_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

ArchiveError io_error(const std::error_code& error) {
  return ArchiveError{error == std::errc::no_such_file_or_directory ? ArchiveErrorKind::NotFound
                      : error == std::errc::permission_denied       ? ArchiveErrorKind::PermissionDenied
                                                                    : ArchiveErrorKind::Io,
                      error.message()};
}

UtcNanoseconds system_utc_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

// Reads a whole regular file without following a final symbolic link and without waiting on
// anything else under the name (a FIFO); a record of this user's that others could read is made
// private (0600) first.
std::expected<std::string, std::string> read_file(const fs::path& path) {
  auto text = base::read_regular_file(path, {.follow_symlink = false, .make_private = true});
  if (!text) return std::unexpected(text.error().message());
  return std::move(*text);
}

// Cuts every caption text longer than kCaptionTextLimit characters as capped_caption_text draws
// it; true when one was cut.
bool cut_long_caption_texts(Session& session) {
  bool cut = false;
  const auto cut_text = [&](std::string& text) {
    auto shorter = capped_caption_text(text);
    if (!shorter) return;
    text = std::move(*shorter);  // the long text's memory goes with it
    cut = true;
  };
  for (Caption& caption : session.captions) {
    cut_text(caption.original);
    cut_text(caption.translation);
  }
  return cut;
}

// One listed file read as a session, or none (with the skip line) when unreadable.
std::optional<ArchivedSession> read_session_file(const fs::path& path) {
  auto text = read_file(path);
  std::optional<Session> session;
  if (text) {
    auto parsed = parse_session(*text);
    if (parsed && is_valid_session_id(parsed->id) && parsed->id == path.stem().string()) session = std::move(*parsed);
  }
  if (!session) {
    base::diag_err("ZORVEL_ARCHIVE skipped unreadable session {}{}", base::quoted_text(path.string()),
                   text ? std::string() : ": " + text.error());
    return std::nullopt;
  }
  ArchivedSession entry;
  entry.session = std::move(*session);
  entry.version = 1;
  entry.written_version = 1;
  // The search texts are prepared here, by the reader threads, so a search never prepares
  // loaded sessions on the interface thread; and before the long texts are cut, so a search
  // finds what the file holds. A loaded session never changes, so they are never renewed from
  // the cut copy.
  entry.renew_search();
  entry.cut_on_read = cut_long_caption_texts(entry.session);
  return entry;
}

// The session files in `folder`; a listing that fails part way keeps what it listed.
std::vector<fs::path> list_session_files(const fs::path& folder) {
  std::vector<fs::path> listed;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code status_error;
    if (!entry.is_regular_file(status_error) || entry.is_symlink(status_error)) continue;
    if (entry.path().extension() != ".json") continue;
    listed.push_back(entry.path());
  }
  if (error) {
    base::diag_err("ZORVEL_ARCHIVE listing {} failed: {}", base::quoted_text(folder.string()), error.message());
  }
  return listed;
}

// Reads `paths` with a few threads; results keep the listing order.
std::vector<ArchivedSession> read_session_files(const std::vector<fs::path>& paths) {
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4) * (paths.size() >= 256 ? 1 : 0);
  std::vector<std::optional<ArchivedSession>> slots(paths.size());
  if (workers <= 1) {
    for (std::size_t i = 0; i < paths.size(); ++i) slots[i] = read_session_file(paths[i]);
  } else {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        base::set_current_thread_name("history-read");
        for (std::size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1)) {
          slots[i] = read_session_file(paths[i]);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::vector<ArchivedSession> result;
  result.reserve(paths.size());
  for (auto& slot : slots) {
    if (slot) result.push_back(std::move(*slot));
  }
  return result;
}

void stable_sort_newest_first(std::vector<ArchivedSession>& sessions) {
  std::stable_sort(sessions.begin(), sessions.end(), [](const ArchivedSession& a, const ArchivedSession& b) {
    return a.session.started_at > b.session.started_at;
  });
}

}  // namespace

std::string_view write_reason_name(WriteReason reason) noexcept {
  switch (reason) {
    case WriteReason::Begin: return "begin";
    case WriteReason::Update: return "update";
    case WriteReason::Finish: return "finish";
  }
  return "update";
}

// --- opening and loading ------------------------------------------------------------------------

std::expected<std::shared_ptr<SessionArchive>, ArchiveError> open_archive(const fs::path& folder,
                                                                          ArchiveOptions options) {
  // Meeting transcripts are private: the folder is the owner's alone (0700), one made open to
  // others before included.
  if (auto made = base::make_private_folder(folder); !made) return std::unexpected(io_error(made.error()));
  std::error_code error;
  // Only whether it can be listed: the listing itself is done by the loading, off this thread.
  fs::directory_iterator probe(folder, error);
  if (error) return std::unexpected(io_error(error));
  return std::shared_ptr<SessionArchive>(new SessionArchive(folder, std::move(options)));
}

std::expected<std::shared_ptr<SessionArchive>, ArchiveError> load_archive(const fs::path& folder,
                                                                          ArchiveOptions options) {
  auto archive = open_archive(folder, std::move(options));
  if (archive) (*archive)->load_all();
  return archive;
}

SessionArchive::SessionArchive(fs::path folder, ArchiveOptions options)
    : folder_(std::move(folder)), options_(std::move(options)) {
  if (!options_.steady) options_.steady = &base::real_clock();
  if (!options_.utc_now) options_.utc_now = system_utc_now;
  last_write_ = options_.steady->now();
  writer_ = std::thread([this] {
    base::set_current_thread_name("archive");
    writer_loop();
  });
}

SessionArchive::~SessionArchive() {
  std::uint64_t due_call = 0;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    due_call = std::exchange(due_call_, 0);
  }
  options_.steady->cancel_call(due_call);
  if (loader_.joinable()) loader_.join();
  writer_wake_.notify_all();
  writer_.join();
}

UtcNanoseconds SessionArchive::utc_now() const { return options_.utc_now(); }

void SessionArchive::load_all() {
  {
    std::lock_guard lock(mutex_);
    if (listed_) return;
    listed_ = true;
  }
  merge_loaded(read_session_files(list_session_files(folder_)));
}

void SessionArchive::start_loading(std::function<void()> done) {
  bool list = false;
  {
    std::lock_guard lock(mutex_);
    if (loading_ || loader_.joinable()) return;
    list = !std::exchange(listed_, true);
    loading_ = true;
  }
  loader_ = std::thread([this, list, done = std::move(done)] {
    base::set_current_thread_name("history-load");
    merge_loaded(read_session_files(list ? list_session_files(folder_) : std::vector<fs::path>{}));
    {
      std::lock_guard lock(mutex_);
      loading_ = false;
    }
    loaded_.notify_all();
    if (done) done();
  });
}

bool SessionArchive::wait_loaded(milliseconds limit) {
  std::unique_lock lock(mutex_);
  return loaded_.wait_for(lock, limit, [this] { return !loading_; });
}

void SessionArchive::merge_loaded(std::vector<ArchivedSession> loaded) {
  stable_sort_newest_first(loaded);
  std::lock_guard lock(mutex_);
  // The folder is listed when the load starts, so it may hold files of sessions this run began
  // before: those are already here, or were deleted or removed meanwhile.
  if (!begun_before_load_.empty()) {
    std::erase_if(loaded, [&](const ArchivedSession& entry) { return begun_before_load_.contains(entry.session.id); });
    begun_before_load_.clear();
  }
  if (sessions_.empty()) {
    sessions_ = std::move(loaded);
    return;
  }
  // Sessions begun during the load stay ahead of loaded ones with the same start instant.
  std::vector<ArchivedSession> merged;
  merged.reserve(sessions_.size() + loaded.size());
  std::merge(std::make_move_iterator(sessions_.begin()), std::make_move_iterator(sessions_.end()),
             std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()),
             std::back_inserter(merged), [](const ArchivedSession& a, const ArchivedSession& b) {
               return a.session.started_at > b.session.started_at;
             });
  sessions_ = std::move(merged);
}

// --- views --------------------------------------------------------------------------------------

const ArchivedSession* SessionArchive::View::find(std::string_view id) const {
  for (const ArchivedSession& entry : archive_->sessions_) {
    if (entry.session.id == id) return &entry;
  }
  return nullptr;
}

void ArchivedSession::renew_search() const {
  if (!search_stale) return;
  // Each text lower-cased on its own into one buffer, without a second copy, each followed by
  // kSearchTextEnd: a byte that well-formed UTF-8 never holds, so no query (a line break in it
  // included) matches across the end of one text into the next.
  std::size_t size = 0;
  for (const Caption& caption : session.captions) size += caption.original.size() + caption.translation.size() + 2;
  std::string text;
  text.reserve(size);
  for (const Caption& caption : session.captions) {
    append_search_lowercase(text, caption.original);
    text += kSearchTextEnd;
    append_search_lowercase(text, caption.translation);
    text += kSearchTextEnd;
  }
  search_text = std::move(text);
  title_lower[0] = search_lowercase(session_title(session, false));
  title_lower[1] = search_lowercase(session_title(session, true));
  search_stale = false;
}

ArchivedSession* SessionArchive::find_locked(std::string_view id) {
  // The active session is the newest, at the front: caption copies find it at once.
  if (!sessions_.empty() && sessions_.front().session.id == id) return &sessions_.front();
  for (ArchivedSession& entry : sessions_) {
    if (entry.session.id == id) return &entry;
  }
  return nullptr;
}

std::optional<std::string> SessionArchive::active_id() const {
  std::lock_guard lock(mutex_);
  return active_id_;
}

std::optional<std::string> SessionArchive::active_mode() const {
  std::lock_guard lock(mutex_);
  if (!active_id_) return std::nullopt;
  for (const ArchivedSession& entry : sessions_) {
    if (entry.session.id == *active_id_) return entry.session.mode;
  }
  return std::nullopt;
}

// --- operations ---------------------------------------------------------------------------------

std::string SessionArchive::begin_meeting(std::string provider, std::string direction, std::string source_code,
                                          std::string target_code) {
  return begin(std::move(provider), std::move(direction), std::string(kMeetingMode), std::move(source_code),
               std::move(target_code));
}

std::string SessionArchive::begin_venue(std::string provider, std::string source_code, std::string target_code) {
  std::string direction = fmt::format("{} → {}", source_code, target_code);
  return begin(std::move(provider), std::move(direction), std::string(kVenueMode), std::move(source_code),
               std::move(target_code));
}

std::string SessionArchive::begin(std::string provider, std::string direction, std::string mode,
                                  std::string source_code, std::string target_code) {
  std::lock_guard lock(mutex_);
  finish_locked();
  const UtcNanoseconds now = utc_now();
  ArchivedSession entry;
  entry.session.mode = std::move(mode);
  entry.session.source_code = std::move(source_code);
  entry.session.target_code = std::move(target_code);
  entry.session.id = make_session_id(now);
  entry.session.started_at = now;
  entry.session.provider = std::move(provider);
  entry.session.direction = std::move(direction);
  entry.version = 1;
  std::string id = entry.session.id;
  sessions_.insert(sessions_.begin(), std::move(entry));
  if (loading_ || !listed_) begun_before_load_.insert(id);
  active_id_ = id;
  active_started_ = options_.steady->now();
  last_write_ = *active_started_;
  schedule_locked(id, WriteReason::Begin);
  return id;
}

bool SessionArchive::sync_captions(std::string_view id, std::size_t first, std::span<const CaptionListRow> rows,
                                   std::size_t total) {
  std::optional<base::Clock::time_point> due;
  if (!copy_captions(id, first, rows, total, due)) return false;
  // A clock that is not real time wakes nothing by itself: the held-back write is asked for
  // by a wake on it (registered without the lock: a due time already passed runs it at once).
  if (due && !options_.steady->real_time()) {
    const std::uint64_t call = options_.steady->call_at(*due, [this] {
      std::lock_guard lock(mutex_);
      schedule_due_update_locked();
    });
    std::uint64_t previous = 0;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(due_call_, call);
    }
    options_.steady->cancel_call(previous);
  }
  return true;
}

bool SessionArchive::copy_captions(std::string_view id, std::size_t first, std::span<const CaptionListRow> rows,
                                   std::size_t total, std::optional<base::Clock::time_point>& due) {
  std::lock_guard lock(mutex_);
  if (!active_id_ || *active_id_ != id) return false;
  ArchivedSession* entry = find_locked(id);
  if (entry == nullptr) return false;
  const auto now = options_.steady->now();
  const std::uint64_t elapsed_ms =
      active_started_ ? static_cast<std::uint64_t>(std::max<std::int64_t>(
                            duration_cast<milliseconds>(now - *active_started_).count(), 0))
                      : 0;
  auto& captions = entry->session.captions;
  bool changed = false;
  first = std::min(first, captions.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t at = first + i;
    const CaptionListRow& row = rows[i];
    if (at < captions.size()) {
      Caption& caption = captions[at];
      if (caption.mine == row.mine && caption.original == row.source && caption.translation == row.translation) continue;
      caption.mine = row.mine;
      caption.original = row.source;
      caption.translation = row.translation;
    } else {
      captions.push_back(Caption{row.mine, row.source, row.translation, elapsed_ms});
    }
    entry->unchanged_captions = std::min(entry->unchanged_captions, at);
    changed = true;
  }
  if (captions.size() > total) {
    captions.resize(total);
    entry->unchanged_captions = std::min(entry->unchanged_captions, total);
    changed = true;
  }
  if (changed) {
    ++entry->version;
    entry->search_stale = true;
  }
  if (duration_cast<seconds>(now - last_write_).count() >= 2) {
    if (entry->written_version != entry->version) {
      last_write_ = now;
      update_due_.reset();
      schedule_locked(entry->session.id, WriteReason::Update);
    }
  } else if (changed && (!update_due_ || update_due_id_ != entry->session.id)) {
    // Held back by the spacing: written when the two seconds are over.
    update_due_ = last_write_ + seconds(2);
    update_due_id_ = entry->session.id;
    due = update_due_;
    writer_wake_.notify_one();
  }
  return true;
}

void SessionArchive::schedule_due_update_locked() {
  if (!update_due_ || options_.steady->now() < *update_due_) return;
  update_due_.reset();
  const std::string id = std::exchange(update_due_id_, std::string());
  ArchivedSession* entry = find_locked(id);
  if (entry == nullptr || !active_id_ || *active_id_ != id || entry->written_version == entry->version) return;
  last_write_ = options_.steady->now();
  schedule_locked(id, WriteReason::Update);
}

bool SessionArchive::finish_locked() {
  if (!active_id_) return false;
  update_due_.reset();  // the finish writes the newest captions
  const std::string id = std::move(*active_id_);
  active_id_.reset();
  active_started_.reset();
  auto found = std::find_if(sessions_.begin(), sessions_.end(),
                            [&](const ArchivedSession& entry) { return entry.session.id == id; });
  if (found == sessions_.end()) return true;
  if (found->session.captions.empty()) {
    // The history never lists it: remove it with its file (the writer removes files of
    // sessions that are no longer held, after any write still under way).
    sessions_.erase(found);
  } else {
    found->session.ended_at = utc_now();
    ++found->version;
  }
  schedule_locked(id, WriteReason::Finish);
  return true;
}

bool SessionArchive::finish_active() {
  std::lock_guard lock(mutex_);
  return finish_locked();
}

bool SessionArchive::finish_active_unless_venue() {
  std::lock_guard lock(mutex_);
  if (!active_id_) return false;
  const ArchivedSession* entry = find_locked(*active_id_);
  if (entry != nullptr && entry->session.mode == kVenueMode) return false;
  return finish_locked();
}

std::expected<void, ArchiveError> SessionArchive::delete_session(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (active_id_ && *active_id_ == id) {
    return std::unexpected(ArchiveError{ArchiveErrorKind::PermissionDenied, std::string(kCannotDeleteActiveText)});
  }
  auto found = std::find_if(sessions_.begin(), sessions_.end(),
                            [&](const ArchivedSession& entry) { return entry.session.id == id; });
  if (found == sessions_.end()) {
    return std::unexpected(ArchiveError{ArchiveErrorKind::NotFound, std::string(kSessionNotFoundText)});
  }
  std::error_code error;
  fs::remove(folder_ / fmt::format("{}.json", found->session.id), error);
  // A file that is already gone counts as deleted.
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(io_error(error));
  const std::string removed = found->session.id;
  sessions_.erase(found);
  // A write of it that is still queued or retried now only removes the file again.
  std::erase_if(failed_, [&](const PendingWrite& write) { return write.id == removed; });
  return {};
}

std::string subrip_time(std::uint64_t ms) {
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1'000 % 60, ms % 1'000);
}

std::string subrip_text(const Session& session) {
  const bool venue = session.mode == kVenueMode;
  std::string out;
  const auto& captions = session.captions;
  for (std::size_t j = 0; j < captions.size(); ++j) {
    const std::uint64_t start = captions[j].elapsed_ms;
    const std::uint64_t next = j + 1 < captions.size() ? captions[j + 1].elapsed_ms : start + 5'000;
    const std::uint64_t end = std::min(start + 6'000, std::max(next, start + 1'000));
    const std::string_view speaker = venue ? "会场" : captions[j].mine ? "我" : "对方";
    fmt::format_to(std::back_inserter(out), "{}\n{} --> {}\n[{}] {}\n{}\n\n", j + 1, subrip_time(start),
                   subrip_time(end), speaker, trim_white_space(captions[j].original),
                   trim_white_space(captions[j].translation));
  }
  return out;
}

std::expected<fs::path, ArchiveError> SessionArchive::export_session(std::string_view id,
                                                                     const fs::path& folder) const {
  std::string text;
  std::string file_name;
  bool cut = false;
  {
    std::lock_guard lock(mutex_);
    const ArchivedSession* entry = nullptr;
    for (const ArchivedSession& candidate : sessions_) {
      if (candidate.session.id == id) entry = &candidate;
    }
    if (entry == nullptr) {
      return std::unexpected(ArchiveError{ArchiveErrorKind::NotFound, std::string(kSessionNotFoundText)});
    }
    cut = entry->cut_on_read;
    if (!cut) text = subrip_text(entry->session);
    file_name = fmt::format("Zorvel-{}.srt", entry->session.id);
  }
  if (cut) {
    // The captions in memory were cut when read: the file holds them whole. Should it no
    // longer be readable, what is shown is exported.
    std::optional<Session> whole;
    if (auto read = read_file(folder_ / fmt::format("{}.json", id))) {
      auto parsed = parse_session(*read);
      if (parsed && parsed->id == id) whole = std::move(*parsed);
    }
    if (whole) {
      text = subrip_text(*whole);
    } else {
      std::lock_guard lock(mutex_);
      for (const ArchivedSession& candidate : sessions_) {
        if (candidate.session.id == id) text = subrip_text(candidate.session);
      }
    }
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(io_error(error));
  const fs::path target = folder / file_name;
  // The temporary is the writer's own ("Zorvel-<id>.<pid>.tmp"): another copy of the program
  // exporting the same session at once writes its own, and within this process exports take
  // turns, so nobody removes or publishes a temporary another writer is still writing.
  base::AtomicWriteOptions options;
  options.remove_temp_on_failure = true;  // a failed export leaves no half file behind
  static std::mutex export_turns;
  std::lock_guard turn(export_turns);
  auto written = base::write_file_atomically(target, text, options);
  if (!written) return std::unexpected(ArchiveError{ArchiveErrorKind::Io, written.error().message()});
  return target;
}

// --- the writer ---------------------------------------------------------------------------------

void SessionArchive::schedule_locked(const std::string& id, WriteReason reason) {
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
  writer_wake_.notify_one();
}

void SessionArchive::writer_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stopping_) return;
      if (update_due_ && options_.steady->real_time()) {
        if (options_.steady->now() >= *update_due_) {
          schedule_due_update_locked();
        } else {
          writer_wake_.wait_until(lock, *update_due_);
        }
      } else {
        writer_wake_.wait(lock);
      }
      continue;
    }
    std::vector<PendingWrite> batch;
    batch.swap(pending_);
    const std::uint64_t covered = writes_started_;
    writing_ = true;
    for (PendingWrite& write : batch) {
      ArchivedSession* entry = find_locked(write.id);
      const fs::path target = folder_ / fmt::format("{}.json", write.id);
      if (entry == nullptr) {
        // Deleted or removed without captions: no file may stay behind.
        writer_captions_.erase(write.id);
        lock.unlock();
        std::error_code error;
        const bool removed = fs::remove(target, error);
        if (removed && write.reason == WriteReason::Finish) {
          base::diag_err("ZORVEL_ARCHIVE removed session without captions {}", write.id);
        }
        lock.lock();
        continue;
      }
      if (entry->written_version == entry->version) continue;
      // Under the lock only the head and the captions that changed since the last write are
      // copied; escaping and assembling the whole text happen outside it.
      auto cached = writer_captions_.find(write.id);
      if (cached == writer_captions_.end()) {
        cached = writer_captions_.emplace(write.id, std::vector<std::string>()).first;
        entry->unchanged_captions = 0;
      }
      const auto& captions = entry->session.captions;
      const std::size_t from = std::min(entry->unchanged_captions, captions.size());
      const std::size_t count = captions.size();
      std::vector<Caption> changed(captions.begin() + static_cast<std::ptrdiff_t>(from), captions.end());
      entry->unchanged_captions = count;
      std::string head = session_json_head(entry->session);
      const std::uint64_t version = entry->version;
      lock.unlock();
      std::vector<std::string>& fragments = cached->second;
      fragments.resize(count);
      for (std::size_t i = from; i < count; ++i) fragments[i] = caption_json(changed[i - from]);
      const std::string text = assemble_session_json(head, fragments);
      base::AtomicWriteOptions options;
      // The writer's process id in the name: start-up removes only the leftovers of dead writers.
      options.temp_name = fmt::format("{}.json.{}.tmp", write.id, static_cast<long>(::getpid()));
      options.mode = 0600;  // a transcript is the user's alone
      options.remove_temp_on_failure = true;
      auto written = base::write_file_atomically(target, text, options);
      lock.lock();
      entry = find_locked(write.id);
      if (entry == nullptr) {
        // Deleted while it was written: take the file away again.
        writer_captions_.erase(write.id);
        std::error_code error;
        fs::remove(target, error);
        continue;
      }
      if (written) {
        entry->write_error.clear();
        entry->written_version = std::max(entry->written_version, version);
        if (!active_id_ || *active_id_ != write.id) writer_captions_.erase(write.id);
        continue;
      }
      WriteFailure failure{write.reason, write.id, written.error().message()};
      entry->write_error = failure.text;
      last_failure_ = failure.text;
      ++write_failures_;
      failed_.push_back(write);
      auto report = options_.on_write_failure;
      lock.unlock();
      if (report) {
        report(failure);
      } else {
        base::diag_err("ZORVEL_ARCHIVE {} failed: {}", write_reason_name(failure.reason), failure.text);
      }
      lock.lock();
    }
    writing_ = false;
    writes_done_ = std::max(writes_done_, covered);
    writer_idle_.notify_all();
  }
}

std::optional<std::string> SessionArchive::retry_failed_write(std::string_view id) {
  std::lock_guard lock(mutex_);
  const ArchivedSession* entry = find_locked(id);
  if (entry == nullptr || entry->write_error.empty()) return std::nullopt;
  const bool failed = std::any_of(failed_.begin(), failed_.end(), [&](const PendingWrite& write) { return write.id == id; });
  if (failed) schedule_locked(std::string(id), WriteReason::Update);
  return entry->write_error;
}

bool SessionArchive::has_failed_writes() const {
  std::lock_guard lock(mutex_);
  return !failed_.empty();
}

std::uint64_t SessionArchive::write_failures() const {
  std::lock_guard lock(mutex_);
  return write_failures_;
}

void SessionArchive::retry_failed_writes() {
  std::lock_guard lock(mutex_);
  if (failed_.empty()) return;
  pending_.insert(pending_.end(), failed_.begin(), failed_.end());
  failed_.clear();
  ++writes_started_;
  writer_wake_.notify_one();
}

std::optional<std::string> SessionArchive::flush(milliseconds limit) {
  std::unique_lock lock(mutex_);
  last_failure_.reset();
  if (!failed_.empty()) {
    pending_.insert(pending_.end(), failed_.begin(), failed_.end());
    failed_.clear();
    ++writes_started_;
    writer_wake_.notify_one();
  }
  const std::uint64_t target = writes_started_;
  const bool done = writer_idle_.wait_for(lock, limit, [&] { return writes_done_ >= target && !writing_; });
  if (!done) return std::string("archive write did not finish in time");
  return last_failure_;
}

}  // namespace zorvel::app
