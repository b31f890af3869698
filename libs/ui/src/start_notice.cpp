/*
 * Shows a notice in a window of its own and blocks the caller in a nested event loop until the
 * window's `answer` property changes. The facade and the initial properties are set before the
 * markup loads, and the answer is read back once the loop ends. A readable stop descriptor also
 * ends the wait.
 */
#include "zorvel/ui/start_notice.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/main_window.hpp"

#include "activation_focus.hpp"
#include "window_icon.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QUrl>

#include <memory>

namespace zorvel::ui {
namespace {

const char* notice_name(StartNotice::Kind kind) {
  switch (kind) {
    case StartNotice::Kind::NotResponding: return "not-responding";
    case StartNotice::Kind::ClaimFailed: return "claim-failed";
    case StartNotice::Kind::HeldElsewhere: return "held-elsewhere";
    case StartNotice::Kind::OthersFolder: return "others-folder";
    case StartNotice::Kind::HeldByProgram: return "held-by-program";
  }
  // Reached only by a value outside the enumerators.
  return "claim-failed";
}

}  // namespace

std::expected<StartNoticeAnswer, QString> show_start_notice(const StartNotice& notice, int stop_fd) {
  // The controls read the interface language, theme and font from a window facade of their own.
  auto facade = MainWindow::make();
  facade->set_english_ui(notice.english);
  facade->global_theme_palette().set_dark_mode(notice.dark);
  facade->set_ui_font_family(system_message_font());
  // Declared after the facade and so destroyed before it: the controls are gone before the facade
  // they read.
  QQmlApplicationEngine engine;
  facade->attach_to(engine);
  engine.setInitialProperties({{QStringLiteral("kind"), static_cast<int>(notice.kind)},
                               {QStringLiteral("folder"), notice.folder},
                               {QStringLiteral("holder_pid"), notice.holder_pid},
                               {QStringLiteral("holder_program"), notice.holder_program}});
  QString load_errors;
  const QMetaObject::Connection collector =
      QObject::connect(&engine, &QQmlApplicationEngine::warnings, &engine, [&load_errors](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) load_errors += warning.toString() + QLatin1Char('\n');
      });
  engine.load(QUrl(QStringLiteral("qrc:/Zorvel/Ui/qml/notices/StartNotice.qml")));
  // The collector writes to a local string that is destroyed before the engine, so it must not
  // outlive the load.
  QObject::disconnect(collector);
  const QList<QObject*> roots = engine.rootObjects();
  auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (window == nullptr) {
    return std::unexpected(load_errors.isEmpty() ? QStringLiteral("the notice made no window") : load_errors.trimmed());
  }
  window->setIcon(window_icon());
  // A screen reader reads the notice with the button that has the focus as the window opens.
  tell_focus_on_activation(*window);

  QEventLoop loop;
  QQmlProperty answer(window, QStringLiteral("answer"));
  answer.connectNotifySignal(&loop, SLOT(quit()));
  std::unique_ptr<QSocketNotifier> stop;
  // A negative descriptor means there is nothing to watch.
  if (stop_fd >= 0) {
    stop = std::make_unique<QSocketNotifier>(stop_fd, QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, window, [&stop, window] {
      stop->setEnabled(false);  // the descriptor stays readable
      QMetaObject::invokeMethod(window, "give", Q_ARG(int, 0));
    });
  }
  // Closing this window is no reason for the program to quit: the main window may follow.
  const bool quit_on_last_window = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  window->show();
  window->raise();
  window->requestActivate();
  base::diag_out("ZORVEL_WINDOW notice={}", notice_name(notice.kind));
  // An answer may already have come while the window was being shown. Its quit() would have had no
  // effect on a loop not yet running, and exec() would then wait for a change that is past.
  if (answer.read().toInt() < 0) loop.exec();
  window->hide();
  stop.reset();
  // The former value is put back, not simply true: a caller that had turned it off finds it off.
  QGuiApplication::setQuitOnLastWindowClosed(quit_on_last_window);
  // Only 1 starts the program anyway. Any other value closes, also a negative one left when the
  // application's quit ends the loop before an answer is given.
  return answer.read().toInt() == 1 ? StartNoticeAnswer::StartAnyway : StartNoticeAnswer::Close;
}

}  // namespace zorvel::ui
