// The archive headers come first: they reach the async toolkit, whose names Qt's macros shadow.
#include "archive/archive_window.hpp"
#include "archive/history_callbacks.hpp"

#include "archive/session_archive.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QDir>

#include <vector>

namespace zorvel::app {

void show_record_notice(ui::MainWindow& window, NoticeTimer& timer, const QString& text) {
  window.set_record_notice(text);
  timer.restart(kRecordNoticePeriod, [handle = window.as_weak(), text] {
    auto window = handle.upgrade();
    if (window && window->get_record_notice() == text) window->set_record_notice(QString());
  });
}

void on_history_select(const HistoryCallbackInputs& in, const QString& id) {
  auto window = in.window.upgrade();
  if (!window || !in.archive) return;
  (void)show_history_record(*window, *in.archive, id);
}

void on_history_delete(const HistoryCallbackInputs& in, const QString& id) {
  auto window = in.window.upgrade();
  if (!window || !in.archive) return;
  const bool english = window->get_english_ui();
  auto deleted = in.archive->delete_session(id.toStdString());
  if (!deleted) {
    const QString error = QString::fromStdString(deleted.error().text);
    window->set_record_notice(english ? QStringLiteral("Delete failed: %1").arg(error)
                                      : QStringLiteral("删除失败：%1").arg(error));
    return;
  }
  window->set_selected_record_id(QString());
  window->set_record_rows(ui::make_rows(std::vector<ui::RecordCaptionRow>{}));
  refresh_history_from_window(*window, *in.archive);
  show_record_notice(*window, *in.notice_timer,
                     english ? QStringLiteral("Record deleted") : QStringLiteral("已删除这条记录"));
}

void on_history_export(const HistoryCallbackInputs& in, const QString& id) {
  auto window = in.window.upgrade();
  if (!window || !in.archive) return;
  const bool english = window->get_english_ui();
  auto exported = in.archive->export_session(id.toStdString(), in.export_folder);
  if (!exported) {
    const QString error = QString::fromStdString(exported.error().text);
    window->set_record_notice(english ? QStringLiteral("Export failed: %1").arg(error)
                                      : QStringLiteral("导出失败：%1").arg(error));
    return;
  }
  const QString path = QDir::toNativeSeparators(QString::fromStdString(exported->string()));
  show_record_notice(*window, *in.notice_timer,
                     english ? QStringLiteral("Exported to %1").arg(path) : QStringLiteral("已导出到 %1").arg(path));
}

void on_history_search(const HistoryCallbackInputs& in, const QString& text) {
  auto window = in.window.upgrade();
  if (!window || !in.archive) return;
  refresh_history_list(*window, *in.archive, text);
}

void on_session_finished(const HistoryCallbackInputs& in) {
  auto window = in.window.upgrade();
  if (!window || !in.archive) return;
  // A venue session stays open: the venue controller finishes it. Write failures are reported
  // by the archive's writer ("ZORVEL_ARCHIVE finish failed: …").
  (void)in.archive->finish_active_unless_venue();
  refresh_history_from_window(*window, *in.archive);
}

void install_history_callbacks(ui::MainWindow& window, HistoryCallbackInputs inputs) {
  if (!inputs.notice_timer) inputs.notice_timer = make_qt_notice_timer();
  auto shared = std::make_shared<const HistoryCallbackInputs>(std::move(inputs));
  window.on_finish_session_record([shared] { on_session_finished(*shared); });
  window.on_select_record([shared](const QString& id) { on_history_select(*shared, id); });
  window.on_search_history([shared](const QString& text) { on_history_search(*shared, text); });
  window.on_export_record([shared](const QString& id) { on_history_export(*shared, id); });
  window.on_delete_record([shared](const QString& id) { on_history_delete(*shared, id); });
}

}  // namespace zorvel::app
