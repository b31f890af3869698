// The floor of `bench/idle_bench.py --startup`: the smallest Qt Quick program, a window of the
// main window's size with one line of text, started the same way (same X server, renderer and
// libraries of Qt). Its exec-to-first-frame time is what Qt itself costs on the machine.
//
//   taskset -c 2-7 bench/idle_bench.py --build build/release --startup --empty-only
//       --program build/release/bench/zorvel_startup_reference   (one line)

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(R"(
import QtQuick
Window {
    visible: true
    width: 1180
    height: 780
    Text { anchors.centerIn: parent; text: "Zorvel 会议翻译" }
}
)");
  if (engine.rootObjects().isEmpty()) return 1;
  return QGuiApplication::exec();
}
