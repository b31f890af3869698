// Zorvel: start-up of the main program.

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/languages/startup_ui_texts.hpp"
#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <string_view>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

namespace {

// `--list-audio-devices`: one line per audio endpoint, inputs first, and nothing else: no
// settings, folder, file or window is touched. A listing failure is reported, the exit status
// is still 0.
int list_audio_devices() {
  auto endpoints = zorvel::audio::list_audio_endpoints();
  if (!endpoints) {
    zorvel::base::diag_err("ZORVEL_DEVICES {}", endpoints.error());
    return 0;
  }
  for (const zorvel::audio::AudioDeviceInfo& device : *endpoints) {
    zorvel::base::diag_out("{}", zorvel::audio::device_line(device));
  }
  return 0;
}

bool wants_device_list(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--list-audio-devices") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (wants_device_list(argc, argv)) return list_audio_devices();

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
