#pragma once
// The history page's callbacks (select, delete, export, search) and the close of the two-way
// archive record when a session ends (`finish_session_record`, invoked by the interface whenever
// `translating` turns false). With no archive this run, every handler does nothing.
//
// The archive locks itself for each call; no lock is held while the window is written, so a
// binding that reacts to a property change may call straight back in.
//
// Notices: "已删除这条记录" / "已导出到 {}" clear themselves after 1.8 s unless a newer notice
// replaced them (show_record_notice); failure texts stay until replaced.

#include "common/notice_timer.hpp"

#include "zorvel/ui/main_window_handle.hpp"

#include <QString>

#include <filesystem>
#include <memory>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class SessionArchive;

struct HistoryCallbackInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<SessionArchive> archive;  // none: nothing to do
  std::filesystem::path export_folder;
  std::shared_ptr<NoticeTimer> notice_timer;  // the history notice timer
};

// record_notice := text, then (re)starts `timer`; when it fires it clears record_notice only
// while it still holds `text`.
void show_record_notice(ui::MainWindow& window, NoticeTimer& timer, const QString& text);

void on_history_select(const HistoryCallbackInputs& in, const QString& id);
void on_history_delete(const HistoryCallbackInputs& in, const QString& id);
void on_history_export(const HistoryCallbackInputs& in, const QString& id);
void on_history_search(const HistoryCallbackInputs& in, const QString& text);
void on_session_finished(const HistoryCallbackInputs& in);

// Binds finish_session_record, select_record, search_history, export_record, delete_record.
void install_history_callbacks(ui::MainWindow& window, HistoryCallbackInputs inputs);

}  // namespace zorvel::app
