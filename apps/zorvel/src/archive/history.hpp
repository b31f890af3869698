#pragma once
// The history page's texts and lists, computed from the archive.
//
// Everything here is plain data and can be computed on any thread with an archive view held;
// history_window.hpp puts the results into the main window (after the view is released).
// Texts come in Chinese or English by the interface's `english` flag; times are local through
// a LocalTimeZone; "now" is passed in so that tests and one refresh use one instant.

#include "archive/local_time.hpp"
#include "archive/session_archive.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

// One row of the history and recent lists.
struct HistoryRow {
  std::string day_label;
  std::string id;
  std::string subtitle;
  std::string title;
  bool starts_day = false;  // the first row of its day in this list
  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// One caption row of the record view.
struct RecordRow {
  std::string original;
  std::string from_code;
  std::string to_code;
  std::string time;  // "%H:%M:%S", local
  std::string translation;
  bool mine = false;
  bool venue = false;
  friend bool operator==(const RecordRow&, const RecordRow&) = default;
};

// The record view of one session.
struct RecordView {
  std::string id;
  std::string title;
  std::string meta;
  bool is_english = false;
  std::vector<RecordRow> rows;
};

// What one list computation needs besides the archive.
struct HistoryClock {
  UtcNanoseconds now{};
  const LocalTimeZone* zone = &system_time_zone();
};
HistoryClock history_clock_now();

std::string session_day_label(const Session& session, bool english, const HistoryClock& clock);
// Without day: "09:30 · 12 分钟 · 豆包同声传译"; with day (the record's meta line):
// "今天 09:30 · 12 分钟 · 豆包同声传译 · 中文 ↔ English". The length runs to `ended_at`; a
// session without one runs until now while it is `running` (the active one), and otherwise
// (an earlier run never finished it) ends at its last caption.
std::string session_list_subtitle(const Session& session, bool english, bool with_day, const HistoryClock& clock,
                                  bool running = false);

// The search text prepared once per list: trimmed, lower-cased.
std::string prepare_search_query(std::string_view text);
// Whether a session with captions matches the prepared query (title in the interface language,
// originals, translations).
bool session_matches_search(const SessionArchive::View& view, const ArchivedSession& entry,
                            std::string_view prepared_query, bool english);

// The matching sessions, newest first; `limit` stops after that many rows.
std::vector<HistoryRow> list_history_rows(const SessionArchive::View& view, std::string_view query, bool english,
                                          const HistoryClock& clock, std::size_t limit = SIZE_MAX);

// The record rows of a session, one per caption.
std::vector<RecordRow> build_record_rows(const Session& session, const LocalTimeZone& zone);
// The record view of session `id`, or none when the archive does not hold it.
std::optional<RecordView> history_record(const SessionArchive::View& view, std::string_view id, bool english,
                                         const HistoryClock& clock);

}  // namespace zorvel::app
