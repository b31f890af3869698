/*
 * Copies a text for the main window and shows a short toast, turns typed text into a workspace id
 * and opens the phone-binding dialog. The install function moves its inputs into one shared
 * constant object held by the bound callbacks, so the timer and the account live at least as long
 * as the copy callback. The window is reached through a handle that is upgraded at each use and
 * may come back empty.
 */
#include "session/small_callbacks.hpp"

#include "zorvel/providers/qwen_workspace.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace zorvel::app {

bool write_system_clipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(text, QClipboard::Clipboard);
  // setText returns nothing, so reading the text back is how a failed write is noticed.
  return clipboard->text(QClipboard::Clipboard) == text;
}

void copy_text_to_clipboard(const SmallCallbackInputs& in, const QString& text) {
  const bool copied = in.clipboard ? in.clipboard(text) : write_system_clipboard(text);
  // The copy has already been tried here, so a window that is gone costs only the toast.
  auto window = in.window.upgrade();
  if (!window) return;
  const bool english = window->get_english_ui();
  const QString toast = copied ? (english ? QStringLiteral("Copied") : QStringLiteral("已复制"))
                               : (english ? QStringLiteral("Copy failed") : QStringLiteral("复制失败"));
  window->set_toast_text(toast);
  in.toast_timer->restart(kToastPeriod, [handle = in.window, toast] {
    auto window = handle.upgrade();
    if (window && window->get_toast_text() == toast) window->set_toast_text(QString());
  });
}

QString workspace_id_from_text(const QString& text) {
  const std::optional<std::string> id = providers::normalize_qwen_workspace_id(text.toStdString());
  return id ? QString::fromStdString(*id) : QString();
}

void open_phone_binding(const SmallCallbackInputs& in) {
  auto window = in.window.upgrade();
  if (!window) return;
  if (window->get_google_bind_pending() || window->get_google_login_pending() || window->get_sms_busy() ||
      !window->get_signed_in()) {
    return;
  }
  // Reached only past the checks above, so an ignored request leaves the generation unchanged.
  if (in.account) in.account->advance_binding_generation();
  window->set_settings_tab(3);
  window->set_settings_open(true);
  // The old code and message are cleared before the dialog opens, so it starts without leftovers
  // of an earlier attempt.
  window->set_sms_code(QString());
  window->set_login_dialog_message(QString());
  window->set_login_dialog_mode(2);
  window->set_login_dialog_open(true);
  window->invoke_fetch_login_methods();
}

void install_small_callbacks(ui::MainWindow& window, SmallCallbackInputs inputs) {
  // The default must be filled in before the inputs become constant, because
  // copy_text_to_clipboard relies on a timer being set.
  if (!inputs.toast_timer) inputs.toast_timer = make_qt_notice_timer();
  auto shared = std::make_shared<const SmallCallbackInputs>(std::move(inputs));
  window.on_copy_text([shared](const QString& text) { copy_text_to_clipboard(*shared, text); });
  window.on_extract_workspace_id([](const QString& text) { return workspace_id_from_text(text); });
  // The phone binding needs the account (its binding generation): without one, the account's
  // own group binds it once the account exists.
  if (shared->account) window.on_bind_phone([shared] { open_phone_binding(*shared); });
}

}  // namespace zorvel::app
