/*
 * Turns archived sessions into the texts of the history list and of the record view.
 * list_history_rows filters the view's sessions through session_matches_search and takes each
 * row's texts from a cache kept in the entry, while history_record formats one session afresh. The
 * clock argument supplies both "now" and the zone, so the day labels and lengths of one call
 * agree. Entries are reached as const, yet searching and listing write their caches: the last
 * missed query and the row texts, one of each per interface language.
 */
#include "archive/history.hpp"

#include "zorvel/base/text_case.hpp"
#include "zorvel/base/white_space.hpp"

#include <fmt/format.h>

#include <cstring>

namespace zorvel::app {
namespace {

using namespace std::chrono;

sys_days local_day(UtcNanoseconds instant, const LocalTimeZone& zone) {
  // floor rounds towards the past, so instants before 1970 also land on the day that contains
  // them.
  return floor<days>(zone.to_local(instant));
}

std::string day_label(sys_days day, bool english, const HistoryClock& clock) {
  const sys_days today = local_day(clock.now, *clock.zone);
  if (day == today) return english ? "Today" : "今天";
  // Calendar days are compared, not 24-hour spans: at 00:01 a session started at 23:59 is already
  // yesterday's.
  if (day == today - days{1}) return english ? "Yesterday" : "昨天";
  const year_month_day date{day};
  if (english) {
    return fmt::format("{} {:02}", english_month_abbreviation(static_cast<unsigned>(date.month())),
                       static_cast<unsigned>(date.day()));
  }
  return fmt::format("{}月{}日", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string_view provider_label(std::string_view provider, bool english) {
  // The result views either a literal or the argument itself, so the argument must outlive it.
  if (!english) return provider;
  if (provider == "千问 Live") return "Qwen Live";
  if (provider == "豆包同声传译") return "Doubao Interpreter";
  if (provider == "Zorvel 服务") return "Zorvel service";  // the hosted service, as the rest of the window names it
  return provider;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, as it would match at every position and the loop would not
  // end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool contains(std::string_view haystack, std::string_view needle) {
  // Answered before memmem, whose result for an empty haystack with a null data pointer could be
  // null and read as a miss.
  if (needle.empty()) return true;
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

HistoryClock history_clock_now() {
  return HistoryClock{time_point_cast<nanoseconds>(system_clock::now()), &system_time_zone()};
}

std::string session_day_label(const Session& session, bool english, const HistoryClock& clock) {
  return day_label(local_day(session.started_at, *clock.zone), english, clock);
}

std::string session_list_subtitle(const Session& session, bool english, bool with_day, const HistoryClock& clock,
                                  bool running) {
  const auto local = clock.zone->to_local(session.started_at);
  const hh_mm_ss time{floor<minutes>(local - floor<days>(local))};
  UtcNanoseconds end = clock.now;
  if (session.ended_at) {
    end = *session.ended_at;
  } else if (!running) {
    end = session.started_at +
          milliseconds(session.captions.empty() ? 0 : static_cast<std::int64_t>(session.captions.back().elapsed_ms));
  }
  // An end at or before the start counts as zero, and part minutes are dropped: 119 seconds give
  // 1, 150 give 2. Anything under two minutes is shown as 1, so 0 never appears.
  const auto whole_minutes = end > session.started_at ? duration_cast<minutes>(end - session.started_at).count() : 0;
  const auto shown_minutes = whole_minutes < 2 ? 1 : whole_minutes;
  std::string subtitle = fmt::format("{:02}:{:02} · {} {} · {}", time.hours().count(), time.minutes().count(),
                                     shown_minutes, english ? "min" : "分钟", provider_label(session.provider, english));
  if (!with_day) return subtitle;
  return fmt::format("{} {} · {}", session_day_label(session, english, clock), subtitle,
                     replace_all(session.direction, "⇄", "↔"));
}

std::string prepare_search_query(std::string_view text) {
  return base::unicode_lowercase(base::trim_white_space(text));
}

bool session_matches_search(const SessionArchive::View& view, const ArchivedSession& entry,
                            std::string_view prepared_query, bool english) {
  if (entry.session.captions.empty()) return false;
  if (prepared_query.empty()) return true;
  const int language = english ? 1 : 0;
  // A text that lacks a string also lacks every longer string containing it. After "ab" missed,
  // typing "abc" is rejected here without a search, as long as the entry's version is unchanged.
  if (entry.missed_version[language] == entry.version && contains(prepared_query, entry.missed_query[language])) {
    return false;
  }
  // Must come before title_lower and search_text are read; coming after the miss test, it is
  // skipped for known misses.
  view.prepare_search(entry);
  if (contains(entry.title_lower[language], prepared_query)) return true;
  // The texts' ends are marked with a byte no text holds: a query with it matches no text.
  const bool found = prepared_query.find(kSearchTextEnd) == std::string_view::npos &&
                     contains(entry.search_text, prepared_query);
  if (!found) {
    // Reached only when title and texts both failed, which the shortcut above relies on.
    entry.missed_query[language] = prepared_query;
    entry.missed_version[language] = entry.version;
  }
  return found;
}

std::vector<HistoryRow> list_history_rows(const SessionArchive::View& view, std::string_view query, bool english,
                                          const HistoryClock& clock, std::size_t limit) {
  const std::string prepared = prepare_search_query(query);
  const std::optional<std::string> active = view.active_id();
  std::vector<HistoryRow> rows;
  std::string previous_label;
  // Part of the cache key: at midnight "Today" becomes "Yesterday" although the entry's version
  // stays the same.
  const std::int64_t today = local_day(clock.now, *clock.zone).time_since_epoch().count();
  for (const ArchivedSession& entry : view.sessions()) {
    if (rows.size() >= limit) break;
    if (!session_matches_search(view, entry, prepared, english)) continue;
    const Session& session = entry.session;
    const bool running = active && *active == session.id;
    // The texts of a session that is not running change only with its content and the day.
    ArchivedSession::RowCache& cache = entry.row_cache[english ? 1 : 0];
    // A running session is always recomputed because its length grows with "now".
    if (running || cache.version != entry.version || cache.today != today || cache.zone != clock.zone) {
      cache.day_label = session_day_label(session, english, clock);
      cache.subtitle = session_list_subtitle(session, english, false, clock, running);
      cache.title = session_title(session, english);
      // Version 0 marks the texts of a running session as stale, so the first listing after it
      // stops recomputes them. This needs entry versions to be other than 0.
      cache.version = running ? 0 : entry.version;
      cache.today = today;
      cache.zone = clock.zone;
    }
    HistoryRow row;
    row.day_label = cache.day_label;
    row.id = session.id;
    row.subtitle = cache.subtitle;
    row.title = cache.title;
    // Compared with the previous row listed, so sessions filtered out by the query do not affect
    // where a day starts.
    row.starts_day = row.day_label != previous_label;
    previous_label = row.day_label;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<RecordRow> build_record_rows(const Session& session, const LocalTimeZone& zone) {
  std::vector<RecordRow> rows;
  rows.reserve(session.captions.size());
  const bool venue = session.mode == kVenueMode;
  for (const Caption& caption : session.captions) {
    UtcNanoseconds instant = session.started_at;
    // An offset that would overflow the start instant leaves the start instant.
    const std::uint64_t limit_ms =
        static_cast<std::uint64_t>(duration_cast<milliseconds>(UtcNanoseconds::max() - session.started_at).count());
    if (caption.elapsed_ms >= 1 && caption.elapsed_ms < limit_ms) {
      instant += milliseconds(static_cast<std::int64_t>(caption.elapsed_ms));
    }
    const auto local = zone.to_local(instant);
    const hh_mm_ss time{floor<seconds>(local - floor<days>(local))};
    RecordRow row;
    row.original = caption.original;
    // In a meeting the other speaker's captions run the opposite way: with source "zh" and target
    // "en", a caption that is not mine goes from "en" to "zh". Other modes keep the session's
    // order whatever `mine` says.
    const bool swapped = session.mode == kMeetingMode && !caption.mine;
    row.from_code = swapped ? session.target_code : session.source_code;
    row.to_code = swapped ? session.source_code : session.target_code;
    row.time = fmt::format("{:02}:{:02}:{:02}", time.hours().count(), time.minutes().count(), time.seconds().count());
    row.translation = caption.translation;
    row.mine = caption.mine;
    row.venue = venue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<RecordView> history_record(const SessionArchive::View& view, std::string_view id, bool english,
                                         const HistoryClock& clock) {
  const ArchivedSession* entry = view.find(id);
  if (entry == nullptr) return std::nullopt;
  const Session& session = entry->session;
  const std::optional<std::string> active = view.active_id();
  RecordView record;
  record.id = session.id;
  record.title = session_title(session, english);
  record.meta = session_list_subtitle(session, english, true, clock, active && *active == session.id);
  // The direction may be a label or a code; "English ⇄ 中文" and "en-zh" count as English, "中文 ⇄
  // English" does not.
  record.is_english = session.direction.starts_with("English") || session.direction == "en-zh";
  record.rows = build_record_rows(session, *clock.zone);
  return record;
}

}  // namespace zorvel::app
