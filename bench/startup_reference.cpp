// The floor of `bench/idle_bench.py --startup`: the smallest Qt Quick program, a window of the
// main window's size with one line of text, started the same way (same X server, renderer and
// libraries of Qt). Its exec-to-first-frame time is what Qt itself costs on the machine. With
// ZORVEL_STARTUP_TRACE set it writes the program's marks that have a counterpart here (main,
// QGuiApplication, QML engine, Main.qml, event loop, first frame swapped), so `--trace` can
// compare the two span by span.
//
//   taskset -c 2-7 bench/idle_bench.py --build build/release --startup --empty-only --trace
//       --program build/release/bench/zorvel_startup_reference   (one line)

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void mark(const char* name) {
  static const bool enabled = std::getenv("ZORVEL_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  timespec now{};
  timespec used{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  std::fprintf(stderr, "ZORVEL_STARTUP_TRACE %s %ld.%06ld %ld.%06ld\n", name, static_cast<long>(now.tv_sec),
               now.tv_nsec / 1000, static_cast<long>(used.tv_sec), used.tv_nsec / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  QGuiApplication app(argc, argv);
  mark("QGuiApplication");
  QQmlApplicationEngine engine;
  mark("QML engine");
  engine.loadData(R"(
import QtQuick
Window {
    width: 1180
    height: 780
    Text { anchors.centerIn: parent; text: "Zorvel 会议翻译" }
}
)");
  mark("Main.qml");
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [] { mark("first frame swapped"); },
                   Qt::SingleShotConnection);
  window->show();
  mark("event loop");
  return QGuiApplication::exec();
}
