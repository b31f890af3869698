#include "archive/session_archive.hpp"

#include "archive/subrip_export.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/quoted_text.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/text_case.hpp"
#include "zorvel/base/user_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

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

// The options with their defaults filled in.
ArchiveOptions completed(ArchiveOptions options) {
  if (!options.steady) options.steady = &base::real_clock();
  if (!options.utc_now) options.utc_now = system_utc_now;
  return options;
}

}  // namespace

ArchiveError archive_io_error(const std::error_code& error) {
  return ArchiveError{error == std::errc::no_such_file_or_directory ? ArchiveErrorKind::NotFound
                      : error == std::errc::permission_denied       ? ArchiveErrorKind::PermissionDenied
                                                                    : ArchiveErrorKind::Io,
                      error.message()};
}

// --- opening and loading ------------------------------------------------------------------------

std::expected<std::shared_ptr<SessionArchive>, ArchiveError> open_archive(const fs::path& folder,
                                                                          ArchiveOptions options) {
  // Meeting transcripts are private: the folder is the owner's alone (0700), one made open to
  // others before included.
  if (auto made = base::make_private_folder(folder); !made) return std::unexpected(archive_io_error(made.error()));
  std::error_code error;
  // Only whether it can be listed: the listing itself is done by the loading, off this thread.
  fs::directory_iterator probe(folder, error);
  if (error) return std::unexpected(archive_io_error(error));
  return std::shared_ptr<SessionArchive>(new SessionArchive(folder, std::move(options)));
}

std::expected<std::shared_ptr<SessionArchive>, ArchiveError> load_archive(const fs::path& folder,
                                                                          ArchiveOptions options) {
  auto archive = open_archive(folder, std::move(options));
  if (archive) (*archive)->load_all();
  return archive;
}

SessionArchive::SessionArchive(fs::path folder, ArchiveOptions options)
    : folder_(std::move(folder)),
      options_(completed(std::move(options))),
      writer_(folder_, mutex_, *this, *options_.steady, options_.on_write_failure) {
  last_write_ = options_.steady->now();
  writer_.start();
}

SessionArchive::~SessionArchive() {
  std::uint64_t due_call = 0;
  {
    std::lock_guard lock(mutex_);
    writer_.stop_locked();
    due_call = std::exchange(due_call_, 0);
  }
  options_.steady->cancel_call(due_call);
  if (loader_.joinable()) loader_.join();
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
    base::append_unicode_lowercase(text, caption.original);
    text += kSearchTextEnd;
    base::append_unicode_lowercase(text, caption.translation);
    text += kSearchTextEnd;
  }
  search_text = std::move(text);
  title_lower[0] = base::unicode_lowercase(session_title(session, false));
  title_lower[1] = base::unicode_lowercase(session_title(session, true));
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
  writer_.schedule_locked(id, WriteReason::Begin);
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
      writer_.schedule_locked(entry->session.id, WriteReason::Update);
    }
  } else if (changed && (!update_due_ || update_due_id_ != entry->session.id)) {
    // Held back by the spacing: written when the two seconds are over.
    update_due_ = last_write_ + seconds(2);
    update_due_id_ = entry->session.id;
    due = update_due_;
    writer_.wake_locked();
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
  writer_.schedule_locked(id, WriteReason::Update);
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
  writer_.schedule_locked(id, WriteReason::Finish);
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
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(archive_io_error(error));
  const std::string removed = found->session.id;
  sessions_.erase(found);
  // A write of it that is still queued or retried now only removes the file again.
  writer_.forget_failed_locked(removed);
  return {};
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
    file_name = subrip_file_name(entry->session.id);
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
  return publish_subrip(folder, file_name, text);
}

// --- writes -------------------------------------------------------------------------------------

std::optional<std::string> SessionArchive::retry_failed_write(std::string_view id) {
  std::lock_guard lock(mutex_);
  const ArchivedSession* entry = find_locked(id);
  if (entry == nullptr || entry->write_error.empty()) return std::nullopt;
  if (writer_.failed_locked(id)) writer_.schedule_locked(std::string(id), WriteReason::Update);
  return entry->write_error;
}

bool SessionArchive::has_failed_writes() const {
  std::lock_guard lock(mutex_);
  return writer_.has_failed_locked();
}

std::uint64_t SessionArchive::write_failures() const {
  std::lock_guard lock(mutex_);
  return writer_.failures_locked();
}

void SessionArchive::retry_failed_writes() {
  std::lock_guard lock(mutex_);
  writer_.retry_failed_locked();
}

std::optional<std::string> SessionArchive::flush(milliseconds limit) {
  std::unique_lock lock(mutex_);
  return writer_.flush(lock, limit);
}

}  // namespace zorvel::app
