#include "archive/archive_window.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "window/qt_text.hpp"

#include <algorithm>

namespace zorvel::app {
namespace {

std::vector<ui::SessionListRow> list_rows(const std::vector<HistoryRow>& rows) {
  std::vector<ui::SessionListRow> result;
  result.reserve(rows.size());
  for (const HistoryRow& row : rows) result.push_back(session_list_row(row));
  return result;
}

}  // namespace

ui::SessionListRow session_list_row(const HistoryRow& row) {
  return ui::SessionListRow{qt_text(row.day_label), qt_text(row.id), qt_text(row.subtitle), qt_text(row.title), row.starts_day};
}

ui::RecordCaptionRow record_caption_row(const RecordRow& row) {
  return ui::RecordCaptionRow{qt_text(row.original), qt_text(row.from_code), qt_text(row.to_code), qt_text(row.time),
                              qt_text(row.translation), row.mine, row.venue};
}

void refresh_history_list(ui::MainWindow& window, SessionArchive& archive, const QString& query,
                          const HistoryClock& clock) {
  const bool english = window.get_english_ui();
  const std::string text = query.toStdString();
  std::vector<HistoryRow> recent;
  std::vector<HistoryRow> history;
  {
    auto view = archive.view();
    recent = list_history_rows(view, "", english, clock, 5);
    history = list_history_rows(view, text, english, clock);
  }
  window.set_recent_rows(ui::make_rows(list_rows(recent)));
  window.set_history_rows(ui::make_rows(list_rows(history)));
}

void refresh_history_from_window(ui::MainWindow& window, SessionArchive& archive, const HistoryClock& clock) {
  refresh_history_list(window, archive, window.get_history_query(), clock);
}

bool show_history_record(ui::MainWindow& window, SessionArchive& archive, const QString& id,
                         const HistoryClock& clock) {
  const bool english = window.get_english_ui();
  std::optional<RecordView> record;
  {
    auto view = archive.view();
    record = history_record(view, id.toStdString(), english, clock);
  }
  if (!record) return false;
  std::vector<ui::RecordCaptionRow> rows;
  rows.reserve(record->rows.size());
  for (const RecordRow& row : record->rows) rows.push_back(record_caption_row(row));
  window.set_selected_record_id(qt_text(record->id));
  window.set_record_title(qt_text(record->title));
  window.set_record_meta_text(qt_text(record->meta));
  window.set_record_is_english(record->is_english);
  window.set_record_rows(ui::make_rows(std::move(rows)));
  window.set_record_notice(QString());
  return true;
}

void load_archive_in_background(const std::shared_ptr<SessionArchive>& archive, ui::MainWindowHandle window,
                                UiPoster post) {
  if (!post) post = [](std::function<void()> closure) { return ui::post_to_event_loop(std::move(closure)); };
  std::weak_ptr<SessionArchive> weak = archive;
  archive->start_loading([weak, window = std::move(window), post = std::move(post)] {
    (void)post([weak, window] {
      auto strong = window.upgrade();
      auto loaded = weak.lock();
      if (!strong || !loaded) return;
      refresh_history_from_window(*strong, *loaded);
    });
  });
}

// --- live captions ------------------------------------------------------------------------------

MeetingCaptions::MeetingCaptions(std::shared_ptr<SessionArchive> archive, TimeText time_text)
    : archive_(std::move(archive)), time_text_(std::move(time_text)) {
  if (!time_text_) time_text_ = [] { return local_time_of_day_text(); };
}

void MeetingCaptions::reset(std::optional<std::string> archive_id, languages::LanguagePair pair) {
  archive_id_ = std::move(archive_id);
  pair_ = pair;
  log_ = ChatLog{};
  tracker_.clear();
  whole_.clear();
  whole_apart_ = false;
  shown_first_ = 0;
  shown_.reset();
  shown_times_.reset();
  spare_.reset();
  partial_scan_ = 0;
  partial_.clear();
}

void MeetingCaptions::apply(ui::MainWindow& window, const engine::TranscriptUpdate& update) {
  const std::size_t direction = engine::direction_index(update.direction);
  CaptionEvent event{update.text, update.translated ? CaptionSide::Translation : CaptionSide::Source,
                     static_cast<CaptionKind>(std::min<std::uint8_t>(update.update_kind, 2))};
  const auto touched = start_chat_row(log_, direction, pair_, event, time_text_());
  if (!touched) return;
  const auto change = tracker_.update(log_, touched);

  // The archive copy: only the display rows that may have changed, with the whole texts. Once a
  // text is drawn shorter, the archive's rows are gathered apart (from the start, once).
  if (archive_ && archive_id_) {
    ChatRowTracker::Change kept = change;
    if (whole_apart_) {
      kept = whole_.update(log_, touched);
    } else if (tracker_.capped()) {
      whole_apart_ = true;
      kept = whole_.rebuild(log_);
    }
    const ChatRowTracker& archived = whole_apart_ ? whole_ : tracker_;
    std::vector<CaptionListRow> changed;
    changed.reserve(kept.size - kept.first);
    for (std::size_t i = kept.first; i < kept.size; ++i) changed.push_back(archived.list_row(i));
    archive_->sync_captions(*archive_id_, kept.first, changed, kept.size);
  }

  // The live list: the newest 200 display rows. Rows before the change that the window already
  // shows keep their converted texts; only the changed tail is converted. The list shown before
  // the current one is reused once nothing else holds it: its rows dropped at the front are
  // erased, its rows that changed since are replaced, so an event costs what it changed. The
  // time texts change only with new, dropped or re-gathered rows, so mostly the shown list stays.
  const std::size_t first = change.size > kLiveRowLimit ? change.size - kLiveRowLimit : 0;
  const std::size_t shown_size = shown_ ? shown_->size() : 0;
  const std::size_t keep_end =
      shown_first_ <= first ? std::max(first, std::min(change.first, shown_first_ + shown_size)) : first;
  RowBuffer rows;
  std::size_t valid_end = first;  // display rows of `rows` that are already right: [first, valid_end)
  if (spare_ && spare_.use_count() == 1 && spare_first_ <= first) {
    rows = std::move(spare_);
    const std::size_t drop = std::min(first - spare_first_, rows->size());
    rows->erase(rows->begin(), rows->begin() + static_cast<std::ptrdiff_t>(drop));
    valid_end = std::max(first, std::min({spare_valid_end_, keep_end, first + rows->size()}));
    rows->resize(valid_end - first);
  } else {
    rows = std::make_shared<std::vector<ui::CaptionPairRow>>();
    rows->reserve(kLiveRowLimit + 1);
  }
  spare_.reset();
  for (std::size_t i = valid_end; i < change.size; ++i) {
    if (i < keep_end) {
      rows->push_back((*shown_)[i - shown_first_]);
      continue;
    }
    CaptionListRow row = tracker_.list_row(i);
    ui::CaptionPairRow pair_row;
    pair_row.source_text = qt_text(row.source);
    pair_row.translated_text = qt_text(row.translation);
    pair_row.mine = row.mine;
    rows->push_back(std::move(pair_row));
  }
  bool times_same = shown_times_ && first == shown_first_ && shown_times_->size() == change.size - first;
  for (std::size_t i = keep_end; times_same && i < change.size; ++i) {
    times_same = (*shown_times_)[i - first] == qt_text(tracker_.time(i));
  }
  if (!times_same) {
    std::vector<QString> times;
    times.reserve(change.size - first);
    const std::size_t shown_times_size = shown_times_ ? shown_times_->size() : 0;
    for (std::size_t i = first; i < change.size; ++i) {
      times.push_back(i < keep_end && i - shown_first_ < shown_times_size ? (*shown_times_)[i - shown_first_]
                                                                         : qt_text(tracker_.time(i)));
    }
    shown_times_ = ui::make_rows(std::move(times));
  }
  // The current rows become the spare, right up to the first display row this event changed.
  spare_ = std::move(shown_);
  spare_first_ = shown_first_;
  spare_valid_end_ = change.first;
  shown_first_ = first;
  shown_ = std::move(rows);

  while (partial_.isEmpty() && partial_scan_ < log_.rows.size()) {
    const std::string& time = log_.rows[partial_scan_].time;
    if (!time.empty()) {
      partial_ = qt_text(std::string_view(time).substr(0, 5));
    } else {
      ++partial_scan_;
    }
  }
  window.set_transcript_rows(ui::Rows<ui::CaptionPairRow>(shown_));
  window.set_transcript_lines(shown_times_);
  window.set_transcript_partial_text(partial_);
}

EngineWindowAdapter::CaptionSink MeetingCaptions::sink() {
  return [self = shared_from_this()](ui::MainWindow& window, const engine::TranscriptUpdate& update) {
    self->apply(window, update);
  };
}

// --- engine hooks -------------------------------------------------------------------------------

namespace {

class ArchiveForEngine final : public engine::EngineArchive {
 public:
  explicit ArchiveForEngine(std::shared_ptr<SessionArchive> archive) : archive_(std::move(archive)) {}
  std::expected<void, std::string> finish_active_unless_venue() override {
    archive_->finish_active_unless_venue();
    return {};
  }

 private:
  std::shared_ptr<SessionArchive> archive_;
};

}  // namespace

std::shared_ptr<engine::EngineArchive> make_engine_archive(std::shared_ptr<SessionArchive> archive) {
  return std::make_shared<ArchiveForEngine>(std::move(archive));
}

EngineWindowAdapter::MicLevelMeter make_mic_level_hook(const base::Clock& clock) {
  auto meter = std::make_shared<MicLevelMeter>(clock.now());
  return [meter, &clock](const audio::CaptureBlock& block) -> std::optional<EngineWindowAdapter::MicLevel> {
    auto report = meter->update(block.samples.data(), block.samples.size(), clock.now());
    if (!report) return std::nullopt;
    return EngineWindowAdapter::MicLevel{std::move(report->text), report->level};
  };
}

std::function<void(const WriteFailure&)> archive_failure_notices(ui::MainWindowHandle window, UiPoster post) {
  if (!post) post = [](std::function<void()> closure) { return ui::post_to_event_loop(std::move(closure)); };
  return [window = std::move(window), post = std::move(post)](const WriteFailure& failure) {
    base::diag_err("ZORVEL_ARCHIVE {} failed: {}", write_reason_name(failure.reason), failure.text);
    if (failure.reason == WriteReason::Update) return;
    (void)post([window] {
      auto strong = window.upgrade();
      if (!strong) return;
      strong->set_record_notice(qt_text(kSessionSaveFailedText));
    });
  };
}

}  // namespace zorvel::app
