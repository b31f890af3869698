// GoogleTest main of the end-to-end tests: the whole program in-process, with its interface on the
// offscreen platform, one interface event loop for the process, and the PulseAudio test session.
#include "pulse_session.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  zorvel::testing::ensure_pulse_environment();
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  zorvel::ui::UiEventLoop event_loop;
  return RUN_ALL_TESTS();
}
