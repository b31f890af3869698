// The interface's long lists at their sizes of use, in the real QML components offscreen:
//
//  1. Live captions: a two-hour two-way session replayed as 4,000 caption updates (the newest
//     line growing, its translation arriving, new lines, and from the 200th line on the oldest
//     line dropped with each new one) through MainWindow::set_transcript_rows into the live
//     caption pane, which follows the newest line. Per update: the model update, the bindings,
//     the list's layout and the deletions the event loop does after it, as wall time and as the
//     thread's CPU time (which leaves out waits for a core on a loaded machine). Reference in
//     the same run: the mean over updates 200-700 (a short session) against updates
//     3,500-4,000 (the end of the two hours); and the rows created or reused.
//  2. History captions: a record of 3,000 lines scrolled from top to bottom in wheel steps of
//     120 px; per step the layout of the list (rows created or reused, bindings).
//  3. History sessions: 10,000 archived sessions in the history browser, scrolled end to end
//     in wheel steps; then a search edit that swaps 10,000 -> 10 -> 10,000 rows (the field's
//     path: history_query, search_history, the handler setting the rows, the relayout), first
//     with a stand-in handler, then with the real archive search over 10,000 session files.
//
// Usage (Release build for the figures):
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/release/bench/zorvel_caption_lists_bench [folder]
// The folder keeps the 10,000 generated session files between runs (default: a temporary one).

#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "archive/session_record.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

namespace {

using namespace zorvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double mean(const std::vector<double>& values, std::size_t from, std::size_t to) {
  to = std::min(to, values.size());
  if (from >= to) return 0;
  return std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(from),
                         values.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
         static_cast<double>(to - from);
}

const std::vector<QString> kChinese = {
    QStringLiteral("我们今天讨论一下第三季度的预算，特别是市场部分的投入"), QStringLiteral("这个方案需要再和财务确认"),
    QStringLiteral("请把会议纪要发给所有人"), QStringLiteral("下周二之前完成测试，然后我们再开一次会"),
    QStringLiteral("客户对交付时间比较关心"), QStringLiteral("我同意这个安排")};
const std::vector<QString> kEnglish = {
    QStringLiteral("Let's discuss the third quarter budget today, especially the marketing spend"),
    QStringLiteral("This plan needs another check with finance"), QStringLiteral("Please send the minutes to everyone"),
    QStringLiteral("We finish testing before next Tuesday and then meet again"),
    QStringLiteral("The customer cares about the delivery date"), QStringLiteral("I agree with this arrangement")};

// A window holding one component of the module, built from `qml`.
struct Scene {
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* item = nullptr;
};

Scene load(QQmlEngine& engine, const QByteArray& qml) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl::fromLocalFile(QStringLiteral("/caption-lists-bench/Scene.qml")));
  QObject* object = component.isReady() ? component.create() : nullptr;
  if (!object) {
    fmt::print(stderr, "the scene did not load: {}\n", component.errorString().toStdString());
    std::_Exit(1);
  }
  Scene scene;
  scene.window.reset(qobject_cast<QQuickWindow*>(object));
  scene.item = scene.window->contentItem()->childItems().value(0);
  scene.window->show();
  QCoreApplication::processEvents();
  return scene;
}

QQuickItem* find(QQuickItem* root, const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

void force_layout(QObject* list) { QMetaObject::invokeMethod(list, "forceLayout"); }

// ---- 1. Live captions ----

void live_captions(QQmlEngine& engine, ui::MainWindow& window) {
  window.set_translating(true);
  Scene scene = load(engine, R"(
    import QtQuick
    import QtQuick.Window
    import Zorvel.Ui
    Window { width: 1000; height: 640
      LiveCaptionPane { anchors.fill: parent; rows: MainWindow.transcript_rows } })");
  QObject* pane = scene.item;
  QObject* list = find(scene.item, "LiveCaptionList");

  std::vector<ui::CaptionPairRow> rows;
  std::vector<QString> lines;
  std::vector<double> update_ms;
  std::vector<double> part_ms[3];  // the lines, the rows (model and bindings), the layout
  std::vector<double> cpu_ms;  // the thread's CPU time: the update's own work, without waits for a core
  std::vector<int> created, built;  // rows created; rows created or reused
  // ZORVEL_BENCH_TRACE=1: one line per update on stderr.
  const bool trace = !qEnvironmentVariableIsEmpty("ZORVEL_BENCH_TRACE");
  std::mt19937 random(11);
  int utterance = 0;
  constexpr int kUpdates = 4000;
  constexpr std::size_t kCap = 200;
  for (int u = 0; u < kUpdates; ++u) {
    // Five updates per line: a new line, two growth steps of its original, its translation, a
    // final touch of the translation.
    const int step = u % 5;
    if (step == 0) {
      const bool mine = random() % 2 == 0;
      rows.push_back({QString(), QString(), false, mine});
      lines.push_back(QStringLiteral("10:%1:%2").arg(utterance / 60 % 60, 2, 10, QChar('0')).arg(utterance % 60, 2, 10, QChar('0')));
      ++utterance;
      if (rows.size() > kCap) {
        rows.erase(rows.begin());
        lines.erase(lines.begin());
      }
    }
    auto& last = rows.back();
    const auto& originals = last.mine ? kChinese : kEnglish;
    const auto& translations = last.mine ? kEnglish : kChinese;
    const QString& full = originals[static_cast<std::size_t>(utterance) % originals.size()];
    if (step <= 2) last.source_text = full.left(full.size() * (step + 1) / 3);
    if (step == 3) last.translated_text = translations[static_cast<std::size_t>(utterance) % translations.size()];
    if (step == 4) last.source_final = true;
    auto rows_copy = ui::make_rows(rows);
    auto lines_copy = ui::make_rows(lines);
    const int before = pane->property("delegates_created").toInt();
    const int reused_before = pane->property("delegates_reused").toInt();

    // In the program's order: the rows, then their clock times.
    const double cpu0 = thread_cpu_ms();
    const auto t0 = Clock::now();
    window.set_transcript_rows(rows_copy);
    const auto t1 = Clock::now();
    window.set_transcript_lines(lines_copy);
    const auto t2 = Clock::now();
    force_layout(list);
    // What the event loop does after each update: objects the update let go of (a pending
    // line's caret, for one) are deleted. Without it they pile up and every later update pays
    // for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto t3 = Clock::now();
    update_ms.push_back(millis(t3 - t0));
    part_ms[0].push_back(millis(t1 - t0));
    part_ms[1].push_back(millis(t2 - t1));
    part_ms[2].push_back(millis(t3 - t2));
    cpu_ms.push_back(thread_cpu_ms() - cpu0);
    created.push_back(pane->property("delegates_created").toInt() - before);
    built.push_back(created.back() + pane->property("delegates_reused").toInt() - reused_before);
    if (trace) {
      fmt::print(stderr, "update {} kind {}: {:.3f} ms (rows {:.3f}, times {:.3f}, layout {:.3f}), cpu {:.3f} ms, built {}\n",
                 u, step, update_ms.back(), part_ms[0].back(), part_ms[1].back(), part_ms[2].back(), cpu_ms.back(),
                 built.back());
    }
    if (u % 50 == 0) QCoreApplication::processEvents();
  }
  const double early = mean(update_ms, 200, 700);
  const double late = mean(update_ms, 3500, 4000);
  auto median_of = [&](std::size_t from, std::size_t to) {
    return percentile(std::vector<double>(update_ms.begin() + static_cast<std::ptrdiff_t>(from),
                                          update_ms.begin() + static_cast<std::ptrdiff_t>(to)),
                      0.5);
  };
  const double early_median = median_of(200, 700);
  const double late_median = median_of(3500, 4000);
  const int most_created = *std::max_element(created.begin() + 200, created.end());
  fmt::print("live captions, 4,000 updates (two hours, 200-row cap from update 1,000):\n");
  fmt::print("  mean per update, updates 200-700: {:.3f} ms; updates 3,500-4,000: {:.3f} ms; ratio {:.2f}\n", early,
             late, late / early);
  fmt::print("  median per update, updates 200-700: {:.3f} ms; updates 3,500-4,000: {:.3f} ms; ratio {:.2f}\n",
             early_median, late_median, late_median / early_median);
  fmt::print("  median per 500 updates:");
  for (std::size_t from = 0; from < update_ms.size(); from += 500) fmt::print(" {:.3f}", median_of(from, from + 500));
  fmt::print(" ms\n");
  fmt::print("  thread CPU time per update, mean: updates 200-700: {:.3f} ms; updates 3,500-4,000: {:.3f} ms; ratio {:.2f}\n",
             mean(cpu_ms, 200, 700), mean(cpu_ms, 3500, 4000), mean(cpu_ms, 3500, 4000) / mean(cpu_ms, 200, 700));
  // Updates that add a line (one in five), before and after the cap.
  auto new_line_cpu = [&](std::size_t from, std::size_t to) {
    std::vector<double> values;
    for (std::size_t u = from; u < to; u += 5) values.push_back(cpu_ms[u]);
    return percentile(values, 0.5);
  };
  fmt::print("  new line, median thread CPU time: updates 200-700: {:.3f} ms; updates 3,500-4,000: {:.3f} ms\n",
             new_line_cpu(200, 700), new_line_cpu(3500, 4000));
  const char* part_names[3] = {"rows (model, bindings)", "time lines", "list layout and deletions"};
  for (int p = 0; p < 3; ++p) {
    fmt::print("  {}: mean {:.3f} / {:.3f} ms, median {:.3f} / {:.3f} ms (updates 200-700 / 3,500-4,000)\n",
               part_names[p], mean(part_ms[p], 200, 700), mean(part_ms[p], 3500, 4000),
               percentile({part_ms[p].begin() + 200, part_ms[p].begin() + 700}, 0.5),
               percentile({part_ms[p].begin() + 3500, part_ms[p].begin() + 4000}, 0.5));
  }
  // The slowest updates with their kind (0 new line, 1-2 growth, 3 translation, 4 final) and
  // parts, to tell what the largest ones do.
  std::vector<std::size_t> order(update_ms.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::partial_sort(order.begin(), order.begin() + 8, order.end(),
                    [&](std::size_t a, std::size_t b) { return update_ms[a] > update_ms[b]; });
  fmt::print("  slowest updates (update: kind, rows + times + layout ms):");
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t u = order[i];
    fmt::print(" {}: {}, {:.1f}+{:.1f}+{:.1f};", u, u % 5, part_ms[0][u], part_ms[1][u], part_ms[2][u]);
  }
  fmt::print("\n");
  const int most_built = *std::max_element(built.begin() + 200, built.end());
  fmt::print("  p95 {:.3f} ms, max {:.3f} ms; rows created in all: {}; most in one update after the first 200: {} "
             "created, {} created or reused\n",
             percentile(update_ms, 0.95), percentile(update_ms, 1.0), pane->property("delegates_created").toInt(),
             most_created, most_built);
  window.set_translating(false);
}

// Scrolls `list` from top to bottom in steps of `step` px; the layout time of each step.
std::vector<double> scroll_through(QObject* list, double step) {
  std::vector<double> steps;
  force_layout(list);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const double y = list->property("contentY").toDouble();
    const double bottom = list->property("originY").toDouble() + list->property("contentHeight").toDouble() -
                          list->property("height").toDouble();
    if (y >= bottom - 0.5) break;
    const auto t0 = Clock::now();
    list->setProperty("contentY", std::min(y + step, bottom));
    force_layout(list);
    steps.push_back(millis(Clock::now() - t0));
  }
  return steps;
}

// ---- 2. History captions ----

void history_captions(QQmlEngine& engine, ui::MainWindow& window) {
  std::vector<ui::RecordCaptionRow> rows;
  for (int i = 0; i < 3000; ++i) {
    const bool mine = i % 2 == 0;
    const auto& a = mine ? kChinese : kEnglish;
    const auto& b = mine ? kEnglish : kChinese;
    rows.push_back({a[static_cast<std::size_t>(i) % a.size()], QString(), QString(),
                    QStringLiteral("10:%1:%2").arg(i / 60 % 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')),
                    b[static_cast<std::size_t>(i) % b.size()], mine, false});
  }
  window.set_record_rows(ui::make_rows(rows));
  Scene scene = load(engine, R"(
    import QtQuick
    import QtQuick.Window
    import Zorvel.Ui
    Window { width: 880; height: 640
      HistoryCaptionList { anchors.fill: parent; rows: MainWindow.record_rows } })");
  QObject* list = find(scene.item, "HistoryCaptionView");
  const auto steps = scroll_through(list, 120);
  fmt::print("history captions, 3,000 lines scrolled end to end in {} wheel steps of 120 px:\n", steps.size());
  fmt::print("  per step: median {:.3f} ms, p95 {:.3f} ms, max {:.3f} ms; rows created: {}\n", percentile(steps, 0.5),
             percentile(steps, 0.95), percentile(steps, 1.0), scene.item->property("delegates_created").toInt());
}

// ---- 3. History sessions ----

std::vector<ui::SessionListRow> session_rows(int count) {
  std::vector<ui::SessionListRow> rows;
  QString day;
  for (int i = 0; i < count; ++i) {
    const QString label = QStringLiteral("%1月%2日").arg(12 - i / 300 % 12).arg(28 - i / 10 % 28);
    rows.push_back({label, QStringLiteral("20241201-%1").arg(i, 6, 10, QChar('0')), QStringLiteral("14:05 · 12 分钟 · 豆包同声传译"),
                    kChinese[static_cast<std::size_t>(i) % kChinese.size()].left(36), label != day});
    day = label;
  }
  return rows;
}

// 10,000 session files of 20 to 60 captions each (as the archive benchmark writes them).
void write_archive(const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::mt19937 random(7);
  const auto base = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
  for (int i = 0; i < count; ++i) {
    app::Session session;
    session.mode = i % 10 == 0 ? "venue" : "meeting";
    session.source_code = "zh";
    session.target_code = "en";
    const auto start = app::UtcNanoseconds{base + std::chrono::minutes(97 * i)};
    session.id = app::make_session_id(start);
    session.started_at = start;
    session.ended_at = start + std::chrono::minutes(20);
    session.provider = "豆包同声传译";
    session.direction = "中文 ⇄ English";
    const int captions = 20 + static_cast<int>(random() % 41);
    for (int c = 0; c < captions; ++c) {
      const bool mine = random() % 2 == 0;
      const auto& a = mine ? kChinese : kEnglish;
      const auto& b = mine ? kEnglish : kChinese;
      session.captions.push_back({mine, a[random() % a.size()].toStdString(), b[random() % b.size()].toStdString(),
                                  static_cast<std::uint64_t>(c) * 20'000});
    }
    std::ofstream(folder / (session.id + ".json"), std::ios::binary) << app::serialize_session(session);
  }
}

void history_sessions(QQmlEngine& engine, ui::MainWindow& window, const fs::path& folder) {
  const auto all = ui::make_rows(session_rows(10'000));
  const auto few = ui::make_rows(session_rows(10));
  window.set_history_rows(all);
  window.set_current_page(1);
  Scene scene = load(engine, R"(
    import QtQuick
    import QtQuick.Window
    import Zorvel.Ui
    Window { width: 1000; height: 700
      HistoryBrowser { anchors.fill: parent } })");
  QObject* list = find(scene.item, "HistorySessionList");
  const auto steps = scroll_through(list, 120);
  fmt::print("history sessions, 10,000 rows scrolled end to end in {} wheel steps of 120 px:\n", steps.size());
  fmt::print("  per step: median {:.3f} ms, p95 {:.3f} ms, max {:.3f} ms; rows created: {} (about {} in view)\n",
             percentile(steps, 0.5), percentile(steps, 0.95), percentile(steps, 1.0),
             list->property("delegates_created").toInt(), static_cast<int>(640 / 61) + 1);

  // The field's edit path: history_query, then search_history, whose handler sets the rows.
  auto edit = [&](const QString& text) {
    const auto t0 = Clock::now();
    window.set_history_query(text);
    window.invoke_search_history(text);
    force_layout(list);
    return millis(Clock::now() - t0);
  };
  list->setProperty("contentY", 0);
  window.on_search_history([&](const QString& text) { window.set_history_rows(text.isEmpty() ? all : few); });
  std::vector<double> narrow, widen;
  for (int i = 0; i < 20; ++i) {
    narrow.push_back(edit(QStringLiteral("预算")));
    widen.push_back(edit(QString()));
  }
  fmt::print("search edit with a stand-in handler: 10,000 -> 10 rows median {:.2f} ms (max {:.2f}); "
             "10 -> 10,000 rows median {:.2f} ms (max {:.2f})\n",
             percentile(narrow, 0.5), percentile(narrow, 1.0), percentile(widen, 0.5), percentile(widen, 1.0));

  const fs::path sessions = folder / "sessions";
  if (!fs::exists(sessions)) write_archive(sessions, 10'000);
  auto archive = app::open_archive(sessions).value();
  archive->start_loading();
  archive->wait_loaded(std::chrono::seconds(120));
  app::refresh_history_from_window(window, *archive);
  force_layout(list);
  window.on_search_history([&](const QString&) { app::refresh_history_from_window(window, *archive); });
  // A query that matches about ten sessions' titles or captions: a session id's own digits are
  // not searched, so pick a rare caption text.
  std::vector<double> real_narrow, real_widen;
  int narrowed = 0;
  for (int i = 0; i < 10; ++i) {
    real_narrow.push_back(edit(QStringLiteral("不存在的词")));
    narrowed = window.get_history_rows() ? static_cast<int>(window.get_history_rows()->size()) : 0;
    real_widen.push_back(edit(QString()));
  }
  fmt::print("search edit with the archive's search over 10,000 sessions: 10,000 -> {} rows median {:.2f} ms "
             "(max {:.2f}); back to all {} rows median {:.2f} ms (max {:.2f})\n",
             narrowed, percentile(real_narrow, 0.5), percentile(real_narrow, 1.0),
             window.get_history_rows() ? window.get_history_rows()->size() : 0, percentile(real_widen, 0.5),
             percentile(real_widen, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zorvel-caption-lists-bench";
  fs::create_directories(folder);
  auto window = ui::MainWindow::make();
  QQmlEngine engine;
  window->attach_to(engine);
  window->set_startup_done(true);
  // ZORVEL_BENCH_ONLY=live|history-captions|history-sessions runs one part (for a profile).
  const QByteArray only = qgetenv("ZORVEL_BENCH_ONLY");
  if (only.isEmpty() || only == "live") live_captions(engine, *window);
  if (only.isEmpty() || only == "history-captions") history_captions(engine, *window);
  if (only.isEmpty() || only == "history-sessions") history_sessions(engine, *window, folder);
  return 0;
}
