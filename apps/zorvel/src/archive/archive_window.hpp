#pragma once
// The archive and the caption rows in the main window.
//
// History (interface thread; the archive's lock is held only while the rows are computed, never
// while a window property is written):
//   refresh_history_list(window, archive, query)   recent_rows (five newest with captions, not
//                                                  filtered) and history_rows (filtered)
//   refresh_history_from_window(window, archive)   the same for the window's history_query
//   show_history_record(window, archive, id)       selected_record_id, record_title,
//                                                  record_meta_text, record_is_english,
//                                                  record_rows, record_notice ""; an unknown id
//                                                  changes nothing
//
// Live two-way captions: a MeetingCaptions is the caption sink of the engine window adapter;
// it keeps the session's caption log on the interface thread, writes transcript_rows,
// transcript_lines and transcript_partial_text (each text drawn at most kCaptionTextLimit
// characters), and copies the changed captions, with their whole texts, into the archive
// session it was reset to. The two-way start handler calls reset() after
// SessionArchive::begin_meeting (and without an archive, with no id):
//
//   auto captions = std::make_shared<MeetingCaptions>(archive);
//   hooks.captions = captions->sink();
//   ... on start: captions->reset(archive->begin_meeting(...), pair);

#include "archive/caption_rows.hpp"
#include "archive/history.hpp"
#include "archive/local_time.hpp"
#include "archive/session_archive.hpp"
#include "window/engine_window_adapter.hpp"
#include "window/ui_handoff.hpp"

#include "zorvel/engine/direction_drive.hpp"
#include "zorvel/engine/engine_loop.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::app {

void refresh_history_list(ui::MainWindow& window, SessionArchive& archive, const QString& query,
                          const HistoryClock& clock = history_clock_now());
void refresh_history_from_window(ui::MainWindow& window, SessionArchive& archive,
                                 const HistoryClock& clock = history_clock_now());
// False when the archive does not hold `id` (nothing changed).
bool show_history_record(ui::MainWindow& window, SessionArchive& archive, const QString& id,
                         const HistoryClock& clock = history_clock_now());

ui::SessionListRow session_list_row(const HistoryRow& row);
ui::RecordCaptionRow record_caption_row(const RecordRow& row);

// Lists the archive's folder and reads its files off the interface thread
// (SessionArchive::start_loading); once they are merged, rebuilds the history lists for the
// window's current query on the interface thread. The start-up calls it once the window has drawn
// its first frame, so the first frame never waits for the folder or its files.
void load_archive_in_background(const std::shared_ptr<SessionArchive>& archive, ui::MainWindowHandle window,
                                UiPoster post = {});

class MeetingCaptions : public std::enable_shared_from_this<MeetingCaptions> {
 public:
  // The local "%H:%M:%S" of a caption's first text.
  using TimeText = std::function<std::string()>;

  explicit MeetingCaptions(std::shared_ptr<SessionArchive> archive, TimeText time_text = {});

  // A new two-way session: an empty log whose captions go to archive session `archive_id`
  // (none: not archived), rows flagged by `pair`. Clears the three window lists on the next event.
  void reset(std::optional<std::string> archive_id, languages::LanguagePair pair);

  // Files one caption update and brings the window's lists and the archive session up to date.
  void apply(ui::MainWindow& window, const engine::TranscriptUpdate& update);

  // The sink for EngineWindowAdapter::Hooks::captions.
  EngineWindowAdapter::CaptionSink sink();

  const ChatLog& log() const noexcept { return log_; }
  // The rows drawn.
  const ChatRowTracker& rows() const noexcept { return tracker_; }

 private:
  std::shared_ptr<SessionArchive> archive_;
  TimeText time_text_;
  std::optional<std::string> archive_id_;
  languages::LanguagePair pair_ = languages::LanguagePair::zh_en();
  ChatLog log_;
  ChatRowTracker tracker_{ChatRowTracker::Texts::Drawn};
  // The archive's rows once some text was drawn shorter than it is (until then they are
  // tracker_'s own).
  ChatRowTracker whole_;
  bool whole_apart_ = false;
  // The rows the window shows (the very lists it was given): display rows [shown_first_,
  // shown_first_ + size), and their time texts.
  using RowBuffer = std::shared_ptr<std::vector<ui::CaptionPairRow>>;
  std::size_t shown_first_ = 0;
  RowBuffer shown_;
  ui::Rows<QString> shown_times_;
  // The rows shown before the current ones, display rows [spare_first_, …), correct before
  // display row spare_valid_end_. Once the window has let go of them they are brought up to
  // date in place for the next event, so an event copies only what changed, not the whole list.
  RowBuffer spare_;
  std::size_t spare_first_ = 0;
  std::size_t spare_valid_end_ = 0;
  std::size_t partial_scan_ = 0;  // raw rows before this one have no time
  QString partial_;
};

// The engine's archive: finishes the active session unless it is a venue session.
std::shared_ptr<engine::EngineArchive> make_engine_archive(std::shared_ptr<SessionArchive> archive);

// The engine adapter's level meter hook: one meter on the engine thread, reporting every 250 ms
// on `clock`.
EngineWindowAdapter::MicLevelMeter make_mic_level_hook(const base::Clock& clock = base::real_clock());

// What the user reads when a session file cannot be written (the system's reason goes to
// standard error only): the captions stay in memory and the write is tried again.
inline constexpr std::string_view kSessionSaveFailedText = "会话记录未能保存，字幕仍保留，稍后会自动重试";

// Write failures of the archive's writer: the diagnostic line ("ZORVEL_ARCHIVE begin failed: …",
// "… update failed: …", "… finish failed: …") and, for a begin or finish, record_notice
// kSessionSaveFailedText in the window (the save watch also shows it where the user is).
std::function<void(const WriteFailure&)> archive_failure_notices(ui::MainWindowHandle window, UiPoster post = {});

}  // namespace zorvel::app
