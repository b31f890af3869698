#pragma once
// Small callbacks of the main window: copying a text with its toast, the pure workspace-id
// callback, opening the phone-binding dialog and the two handlers that do nothing.
//
// The toast: "已复制" / "Copied" or "复制失败" / "Copy failed"; one restartable timer clears it
// 2 s after the last copy, and only while it still shows the text it was started for.

#include "common/notice_timer.hpp"
#include "session/session_control.hpp"

#include "zorvel/ui/main_window_handle.hpp"

#include <QString>

#include <functional>
#include <memory>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// Puts a text on the clipboard; false when it could not.
using ClipboardWriter = std::function<bool(const QString&)>;
// The system clipboard (QGuiApplication::clipboard()).
bool write_system_clipboard(const QString& text);

struct SmallCallbackInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<NoticeTimer> toast_timer;  // empty: a QTimer
  ClipboardWriter clipboard;                 // empty: the system clipboard
  std::shared_ptr<SessionAccount> account;   // none: no binding generation to advance
};

void copy_text_to_clipboard(const SmallCallbackInputs& in, const QString& text);
// The workspace id of a typed or pasted text (not trimmed), or the empty text.
QString workspace_id_from_text(const QString& text);
void open_phone_binding(const SmallCallbackInputs& in);

// Binds copy_text, extract_workspace_id and, with an account, bind_phone (without one the
// account's group binds it; voice_library_noop is the voice library's own).
void install_small_callbacks(ui::MainWindow& window, SmallCallbackInputs inputs);

}  // namespace zorvel::app
