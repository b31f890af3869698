// The session archive and the caption rows at their sizes of use:
//
//  1. A synthetic two-hour two-way session (about 3,000 utterances of Chinese and English, each
//     arriving as growing deltas, a replacement and finals) fed event by event through the live
//     caption sink into the real window facade and the archive, whose writer thread writes the
//     session every two seconds of session time meanwhile. Per event: the median of the first
//     and of the last five minutes, p99 and maximum. Reference in the same run: the display rows
//     of the whole log computed from scratch, as the straightforward rule does after every event.
//  2. History search over 10,000 archived sessions with realistic captions: each keystroke of a
//     query rebuilds both lists in the window (computation and list-model update).
//  3. Start-up with 10,000 session files (warm file cache): what the interface thread waits for
//     before its first frame (creating and listing the folder), and the time until every file is
//     read and the lists are complete; reference: a plain read of the same files.
//  4. 1,000 sessions beside 50 whose one caption is far longer than what is held of it: start-up
//     and search (ZORVEL_BENCH_ONLY=long runs this part alone).
//
// Usage: zorvel_archive_bench [folder for the 10,000 files]   (default: a temporary folder)

#include "archive/archive_window.hpp"

#include <QGuiApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zorvel;
using namespace zorvel::app;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

const std::vector<std::string> kChinese = {"我们今天讨论一下第三季度的预算", "这个方案需要再和财务确认",
                                           "请把会议纪要发给所有人", "下周二之前完成测试",
                                           "客户对交付时间比较关心", "我同意这个安排",
                                           "能不能再解释一下这个数字", "我们先看第二页的图表"};
const std::vector<std::string> kEnglish = {"Let's discuss the third quarter budget today",
                                           "This plan needs another check with finance",
                                           "Please send the minutes to everyone",
                                           "We finish testing before next Tuesday",
                                           "The customer cares about the delivery date",
                                           "I agree with this arrangement",
                                           "Could you explain this number again",
                                           "Let's look at the chart on page two"};

std::string sentence(std::mt19937& random, bool english, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (english) {
      if (!text.empty()) text += ' ';
      text += kEnglish[random() % kEnglish.size()] + (random() % 3 == 0 ? "?" : ".");
    } else {
      text += kChinese[random() % kChinese.size()] + (random() % 3 == 0 ? "？" : "。");
    }
  }
  return text;
}

// Splits `text` into `parts` deltas at UTF-8 boundaries.
std::vector<std::string> deltas(const std::string& text, int parts) {
  std::vector<std::string> result;
  std::size_t begin = 0;
  for (int p = 1; p <= parts; ++p) {
    std::size_t end = text.size() * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (end > begin) result.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return result;
}

struct TimedEvent {
  std::chrono::milliseconds at;
  engine::TranscriptUpdate update;
};

// About 3,000 utterances over two hours, alternating speakers in runs.
std::vector<TimedEvent> two_hour_stream() {
  std::mt19937 random(2024);
  std::vector<TimedEvent> events;
  const int utterances = 3000;
  const auto span = std::chrono::milliseconds(2 * 3600 * 1000);
  for (int u = 0; u < utterances; ++u) {
    const auto start = span * u / utterances;
    const bool listen = (u / 3) % 2 == 1;
    const auto direction = listen ? engine::Direction::Listen : engine::Direction::Speak;
    // zh-en: the user speaks Chinese, the other side English.
    const int sentences = 1 + static_cast<int>(random() % 3);
    const std::string spoken = sentence(random, listen, sentences);
    const std::string translated = sentence(random, !listen, sentences);
    std::vector<TimedEvent> utterance;
    for (const std::string& piece : deltas(spoken, 6)) utterance.push_back({start, {direction, piece, false, 0}});
    utterance.push_back({start, {direction, spoken, false, 1}});
    for (const std::string& piece : deltas(translated, 5)) utterance.push_back({start, {direction, piece, true, 0}});
    utterance.push_back({start, {direction, spoken, false, 2}});
    utterance.push_back({start, {direction, translated, true, 2}});
    const auto step = std::chrono::milliseconds(2000) / static_cast<int>(utterance.size());
    for (std::size_t i = 0; i < utterance.size(); ++i) {
      utterance[i].at = start + step * static_cast<int>(i);
      events.push_back(std::move(utterance[i]));
    }
  }
  return events;
}

struct EventFigures {
  double first_median = 0, last_median = 0, p99 = 0, max = 0;
};

template <typename Apply>
EventFigures time_events(const std::vector<TimedEvent>& events, Apply apply) {
  std::vector<double> first, last, all;
  const auto five_minutes = std::chrono::milliseconds(5 * 60 * 1000);
  const auto end = events.back().at;
  for (const TimedEvent& event : events) {
    const auto t0 = Clock::now();
    apply(event);
    const double us = micros(Clock::now() - t0);
    all.push_back(us);
    if (event.at < five_minutes) first.push_back(us);
    if (event.at >= end - five_minutes) last.push_back(us);
  }
  return {percentile(first, 0.5), percentile(last, 0.5), percentile(all, 0.99), percentile(all, 1.0)};
}

void print_figures(const char* what, const EventFigures& f) {
  fmt::print("  {}: median first 5 min {:.1f} us, last 5 min {:.1f} us (ratio {:.2f}); p99 {:.1f} us; max {:.0f} us\n",
             what, f.first_median, f.last_median, f.last_median / f.first_median, f.p99, f.max);
}

// The parts of the caption path on their own: the log and its display rows; then with the
// window's lists (no archive).
void caption_parts(const std::vector<TimedEvent>& events) {
  {
    ChatLog log;
    ChatRowTracker tracker;
    const auto pair = languages::LanguagePair::zh_en();
    print_figures("log and display rows", time_events(events, [&](const TimedEvent& event) {
      const CaptionEvent caption{event.update.text,
                                 event.update.translated ? CaptionSide::Translation : CaptionSide::Source,
                                 static_cast<CaptionKind>(event.update.update_kind)};
      tracker.update(log, start_chat_row(log, engine::direction_index(event.update.direction), pair, caption,
                                         "12:00:00"));
    }));
  }
  auto window = ui::MainWindow::make();
  auto captions = std::make_shared<MeetingCaptions>(nullptr);
  captions->reset(std::nullopt, languages::LanguagePair::zh_en());
  auto sink = captions->sink();
  print_figures("with the window's lists", time_events(events, [&](const TimedEvent& event) {
    sink(*window, event.update);
  }));
}

void caption_events(const fs::path& folder) {
  base::ManualClock session_clock;
  ArchiveOptions options;
  options.steady = &session_clock;
  auto archive = load_archive(folder / "captions", std::move(options)).value();
  auto window = ui::MainWindow::make();
  auto captions = std::make_shared<MeetingCaptions>(archive);
  auto sink = captions->sink();
  captions->reset(archive->begin_meeting("豆包同声传译", "中文 ⇄ English", "zh", "en"),
                  languages::LanguagePair::zh_en());

  const auto events = two_hour_stream();
  fmt::print("caption events: {} events over two hours\n", events.size());
  caption_parts(events);
  auto now = std::chrono::milliseconds(0);
  const EventFigures figures = time_events(events, [&](const TimedEvent& event) {
    session_clock.advance(event.at - now);  // the archive writes every two seconds of session time
    now = event.at;
    sink(*window, event.update);
  });
  print_figures("whole path (log, rows, window lists, archive copy; writer running)", figures);
  const auto t0 = Clock::now();
  const auto scratch = update_chat_rows(captions->log().rows, captions->log().rows.size(), true);
  const double scratch_us = micros(Clock::now() - t0);
  archive->finish_active();
  const auto flushed = archive->flush(std::chrono::seconds(30));

  fmt::print("  {} raw rows, {} display rows\n", captions->log().rows.size(), captions->rows().size());
  fmt::print("  reference: display rows of the whole log from scratch, once at the end: {:.0f} us ({} rows live)\n",
             scratch_us, scratch.size());
  fmt::print("  archive writes: {}\n", flushed ? *flushed : std::string("all written"));
}

// 10,000 session files of 20 to 60 captions each.
void write_archive(const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::mt19937 random(7);
  const auto base = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
  for (int i = 0; i < count; ++i) {
    Session session;
    session.mode = i % 10 == 0 ? "venue" : "meeting";
    session.source_code = "zh";
    session.target_code = "en";
    const auto start = UtcNanoseconds{base + std::chrono::minutes(97 * i)};
    session.id = make_session_id(start);
    session.started_at = start;
    session.ended_at = start + std::chrono::minutes(20);
    session.provider = "豆包同声传译";
    session.direction = "中文 ⇄ English";
    const int captions = 20 + static_cast<int>(random() % 41);
    for (int c = 0; c < captions; ++c) {
      const bool mine = random() % 2 == 0;
      session.captions.push_back({mine, sentence(random, !mine, 1 + static_cast<int>(random() % 2)),
                                  sentence(random, mine, 1 + static_cast<int>(random() % 2)),
                                  static_cast<std::uint64_t>(c) * 20'000});
    }
    std::ofstream(folder / (session.id + ".json"), std::ios::binary) << serialize_session(session);
  }
}

void plain_read(const fs::path& folder, double& ms, std::size_t& bytes) {
  const auto t0 = Clock::now();
  bytes = 0;
  std::string buffer;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    buffer.assign(std::istreambuf_iterator<char>(in), {});
    bytes += buffer.size();
  }
  ms = micros(Clock::now() - t0) / 1000.0;
}

void start_up_and_search(const fs::path& folder) {
  const fs::path sessions = folder / "sessions";
  if (!fs::exists(sessions)) write_archive(sessions, 10'000);
  double read_ms = 0;
  std::size_t bytes = 0;
  plain_read(sessions, read_ms, bytes);  // also warms the file cache
  plain_read(sessions, read_ms, bytes);
  fmt::print("start-up with 10,000 sessions ({:.1f} MB):\n", static_cast<double>(bytes) / 1e6);
  fmt::print("  reference: plain read of every file, one thread: {:.0f} ms\n", read_ms);

  // The session reader on its own, one thread: the archive's direct reader against the general
  // JSON tree reader, over the same texts.
  {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(sessions)) {
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto time_reader = [&](auto read) {
      const auto r0 = Clock::now();
      std::size_t captions = 0;
      for (const std::string& text : texts) captions += read(text)->captions.size();
      return std::pair(micros(Clock::now() - r0) / 1000.0, captions);
    };
    const auto tree = time_reader([](const std::string& text) { return parse_session_tree(text); });
    const auto direct = time_reader([](const std::string& text) { return parse_session(text); });
    fmt::print("  reading the texts of every file, one thread: general JSON tree {:.0f} ms, direct reader {:.0f} ms "
               "({} captions each)\n",
               tree.first, direct.first, direct.second);
    // The search texts (lower-cased captions and titles) of every session, one thread.
    std::vector<ArchivedSession> entries(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) entries[i].session = *parse_session(texts[i]);
    const auto s0 = Clock::now();
    std::size_t search_bytes = 0;
    for (const ArchivedSession& entry : entries) {
      entry.renew_search();
      search_bytes += entry.search_text.size();
    }
    fmt::print("  preparing the search texts of every session, one thread: {:.0f} ms ({:.1f} MB)\n",
               micros(Clock::now() - s0) / 1000.0, static_cast<double>(search_bytes) / 1e6);
  }

  auto window = ui::MainWindow::make();
  const auto t0 = Clock::now();
  auto archive = open_archive(sessions).value();
  const double open_ms = micros(Clock::now() - t0) / 1000.0;
  archive->start_loading();
  archive->wait_loaded(std::chrono::seconds(60));
  const double loaded_ms = micros(Clock::now() - t0) / 1000.0;
  refresh_history_from_window(*window, *archive);
  const double complete_ms = micros(Clock::now() - t0) / 1000.0;
  fmt::print("  interface thread before the first frame (create and list the folder): {:.1f} ms\n", open_ms);
  fmt::print("  lists complete (every file read and checked, sessions merged, both lists set): {:.0f} ms "
             "(files read and merged at {:.0f} ms)\n",
             complete_ms, loaded_ms);

  const std::vector<QString> queries = {QStringLiteral("预算"), QStringLiteral("budget"), QStringLiteral("finish testing"),
                                        QStringLiteral("不存在的词")};
  // The first search right after the load: the readers prepared every loaded session's search
  // texts, so it should cost what the later ones do.
  window->set_history_query(QStringLiteral("x"));
  const auto p0 = Clock::now();
  refresh_history_from_window(*window, *archive);
  fmt::print("  first search right after the load: {:.0f} ms\n",
             micros(Clock::now() - p0) / 1000.0);
  std::vector<double> keystrokes;
  for (const QString& query : queries) {
    for (qsizetype n = 1; n <= query.size(); ++n) {
      window->set_history_query(query.left(n));
      const auto k0 = Clock::now();
      refresh_history_from_window(*window, *archive);
      keystrokes.push_back(micros(Clock::now() - k0) / 1000.0);
    }
    window->set_history_query(QString());
    refresh_history_from_window(*window, *archive);
  }
  fmt::print("search over 10,000 sessions, {} keystrokes (both lists rebuilt and set): median {:.1f} ms, max {:.1f} ms\n",
             keystrokes.size(), percentile(keystrokes, 0.5), percentile(keystrokes, 1.0));
}

// Sessions whose caption is far longer than what is held of it (a hand-edited or damaged file):
// the search is made from the whole text, so its cost grows with what the files hold.
void long_captions(const fs::path& folder) {
  const fs::path sessions = folder / "sessions-long";
  constexpr int kLong = 50;
  constexpr std::size_t kChars = 200'000;
  if (!fs::exists(sessions)) {
    write_archive(sessions, 1'000);
    std::mt19937 random(11);
    const auto base = std::chrono::sys_days{std::chrono::year{2025} / 1 / 1};
    for (int i = 0; i < kLong; ++i) {
      Session session;
      session.mode = "meeting";
      session.source_code = "zh";
      session.target_code = "en";
      const auto start = UtcNanoseconds{base + std::chrono::minutes(97 * i)};
      session.id = make_session_id(start);
      session.started_at = start;
      session.ended_at = start + std::chrono::minutes(20);
      session.provider = "豆包同声传译";
      session.direction = "中文 ⇄ English";
      std::string text;
      while (text.size() < 3 * kChars) text += sentence(random, false, 1);
      text += "最后的结论";
      session.captions.push_back({true, text, sentence(random, true, 1), 0});
      std::ofstream(sessions / (session.id + ".json"), std::ios::binary) << serialize_session(session);
    }
  }
  double read_ms = 0;
  std::size_t bytes = 0;
  plain_read(sessions, read_ms, bytes);  // warms the file cache
  auto window = ui::MainWindow::make();
  const auto t0 = Clock::now();
  auto archive = open_archive(sessions).value();
  archive->start_loading();
  archive->wait_loaded(std::chrono::seconds(60));
  refresh_history_from_window(*window, *archive);
  const double complete_ms = micros(Clock::now() - t0) / 1000.0;
  std::size_t search_bytes = 0;
  std::size_t held_bytes = 0;
  {
    auto view = archive->view();
    for (const ArchivedSession& entry : view.sessions()) {
      search_bytes += entry.search_text.size();
      for (const Caption& caption : entry.session.captions) held_bytes += caption.original.size() + caption.translation.size();
    }
  }
  std::vector<double> keystrokes;
  qsizetype found = 0;
  for (const QString& query : {QStringLiteral("最后的结论"), QStringLiteral("budget")}) {
    for (qsizetype n = 1; n <= query.size(); ++n) {
      window->set_history_query(query.left(n));
      const auto k0 = Clock::now();
      refresh_history_from_window(*window, *archive);
      keystrokes.push_back(micros(Clock::now() - k0) / 1000.0);
    }
    if (query == QStringLiteral("最后的结论")) found = window->get_history_rows()->size();
    window->set_history_query(QString());
    refresh_history_from_window(*window, *archive);
  }
  fmt::print("1,000 sessions and {} with a caption of {} characters ({:.1f} MB of files; captions held {:.1f} MB, "
             "search texts {:.1f} MB):\n",
             kLong, kChars, static_cast<double>(bytes) / 1e6, static_cast<double>(held_bytes) / 1e6,
             static_cast<double>(search_bytes) / 1e6);
  fmt::print("  lists complete: {:.0f} ms; {} keystrokes: median {:.1f} ms, max {:.1f} ms; the last words found in {} sessions\n",
             complete_ms, keystrokes.size(), percentile(keystrokes, 0.5), percentile(keystrokes, 1.0), found);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zorvel-archive-bench";
  fs::create_directories(folder);
  fs::remove_all(folder / "captions");
  if (qEnvironmentVariable("ZORVEL_BENCH_ONLY") != QStringLiteral("long")) {
    caption_events(folder);
    start_up_and_search(folder);
  }
  long_captions(folder);
  return 0;
}
