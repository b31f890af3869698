// Zorvel: start-up of the main program.

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/languages/startup_ui_texts.hpp"
#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Zorvel"));
  zorvel::ui::UiEventLoop event_loop;

  const zorvel::languages::StartupUiTexts ui_texts;
  zorvel::base::diag_out("{}", zorvel::languages::format_ui_state_line(ui_texts));

  std::shared_ptr<zorvel::ui::MainWindow> window = zorvel::ui::MainWindow::make();
  if (auto loaded = window->load_interface(); !loaded) {
    zorvel::base::diag_err("ZORVEL_WINDOW window failed: {}", loaded.error().toStdString());
    return 1;
  }

  zorvel::ui::install_runtime_text_hook(*window);
  window->set_startup_done(true);
  window->set_ui_font_family(zorvel::ui::system_message_font());
  zorvel::ui::apply_ui_text_properties(*window, ui_texts);

  zorvel::base::diag_out("ZORVEL_WINDOW title=Zorvel");
  if (auto ran = zorvel::ui::run_main_window(*window); !ran) {
    zorvel::base::diag_err("ZORVEL_WINDOW window failed: {}", ran.error().toStdString());
    return 1;
  }
  return 0;
}
