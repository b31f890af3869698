// The history page of the whole program over an archive of two sessions: a click on a session
// shows it, Export writes its SubRip file to the downloads folder and the toast names the file,
// and Delete (confirmed in the dialog) removes the session's file and its row.

#include "startup/app_harness.hpp"

#include "archive/session_record.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::pump_until;
namespace fs = std::filesystem;

Session fixture_session(int day, const std::string& words) {
  Session session;
  session.mode = "meeting";
  session.source_code = "zh";
  session.target_code = "en";
  const auto start = UtcNanoseconds{std::chrono::sys_days{std::chrono::year{2024} / 3 / day} + std::chrono::hours(9)};
  session.id = make_session_id(start);
  session.started_at = start;
  session.ended_at = start + std::chrono::minutes(12);
  session.provider = "豆包同声传译";
  session.direction = "中文 ⇄ English";
  session.captions = {{true, words, "Let us begin", 0}, {false, "Sounds good", "听起来不错", 4'000}};
  return session;
}

// Every item under `item` (visual children, as list views hold their rows).
void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
  out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

// The shown item named `name` whose `property` is `value` (any shown item named so, when
// `property` is empty).
QQuickItem* find_item(QQuickWindow& window, const char* name, const char* property = "", const QString& value = {}) {
  std::vector<QQuickItem*> items;
  collect(window.contentItem(), items);
  for (QQuickItem* item : items) {
    if (item->objectName() != QLatin1String(name) || !item->isVisible()) continue;
    if (*property == 0) return item;
    for (QQuickItem* up = item; up; up = up->parentItem()) {
      const QVariant held = up->property(property);
      if (held.isValid()) {
        if (held.toString() == value) return item;
        break;
      }
    }
  }
  return nullptr;
}

void click(QQuickWindow& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, item->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QGuiApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, item->mapToGlobal(at), Qt::LeftButton, {}, {});
  QGuiApplication::sendEvent(&window, &release);
}

TEST(HistoryPage, ExportWritesTheSubRipFileAndDeleteRemovesTheSession) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  const fs::path sessions = home.settings_folder() / "sessions";
  fs::create_directories(sessions);
  const Session kept = fixture_session(4, "我们开始吧");
  const Session removed = fixture_session(5, "今天讨论预算");
  const auto write = [&](const Session& session) {
    std::ofstream(sessions / (session.id + ".json"), std::ios::binary) << serialize_session(session);
  };
  write(kept);

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& window = (*app)->window();
  QQuickWindow* quick = window.quick_window();
  ASSERT_NE(quick, nullptr);
  // The folder is listed and its files read once the window has drawn its first frame, not
  // while it is being built: a file that appears before then is still found.
  write(removed);
  testing::pump(300ms);
  EXPECT_TRUE(!window.get_history_rows() || window.get_history_rows()->empty())
      << "the archive was read before the window was shown";
  quick->show();
  ASSERT_TRUE(pump_until(20s, [&] { return window.get_history_rows() && window.get_history_rows()->size() == 2; }));
  window.set_current_page(1);

  const QString id = QString::fromStdString(removed.id);
  QQuickItem* card = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] { return (card = find_item(*quick, "HistorySessionCard", "record_id", id)) != nullptr; }));
  click(*quick, card);
  ASSERT_TRUE(pump_until(5s, [&] { return window.get_selected_record_id() == id; }));
  EXPECT_EQ(testing::text(window.get_record_title()), "今天讨论预算");

  QQuickItem* export_button = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] { return (export_button = find_item(*quick, "HistoryExportButton")) != nullptr; }));
  click(*quick, export_button);
  const fs::path srt = home.root() / "Downloads" / ("Zorvel-" + removed.id + ".srt");
  ASSERT_TRUE(pump_until(5s, [&] { return fs::exists(srt); }));
  QQuickItem* toast = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] { return (toast = find_item(*quick, "NoticeToast")) != nullptr; }));
  EXPECT_NE(window.get_record_notice().indexOf(QString::fromStdString(srt.string())), -1)
      << testing::text(window.get_record_notice());

  click(*quick, find_item(*quick, "HistoryDeleteButton"));
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] { return (confirm = find_item(*quick, "DeleteRecordDialogButtonB")) != nullptr; }));
  click(*quick, confirm);
  ASSERT_TRUE(pump_until(5s, [&] { return !fs::exists(sessions / (removed.id + ".json")); }));
  ASSERT_TRUE(pump_until(5s, [&] { return window.get_history_rows()->size() == 1; }));
  EXPECT_EQ(testing::text(window.get_history_rows()->front().record_id), kept.id);
  EXPECT_TRUE(fs::exists(sessions / (kept.id + ".json")));
  EXPECT_EQ(find_item(*quick, "DeleteRecordDialog"), nullptr);
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
