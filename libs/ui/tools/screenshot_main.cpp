// Renders the main window once and saves it as a PNG (used by scripts/screenshot.sh under Xvfb).
//
//   zorvel_ui_screenshot --output FILE [--dark] [--english] [--page N] [--font-family NAME] [--gallery]
//                        [--set NAME=VALUE]... [--rows NAME=JSON-ARRAY]...
//                        [--root NAME=VALUE]... [--call FUNCTION[:ARG,...]]... [--keep-open]
//
// --gallery renders the shared widgets in their states (tools/WidgetGallery.qml) instead of the
// main window. --set writes one window property before the first frame (text, number or
// true/false), --rows one list property (an array of objects with the row record's fields, or
// of plain values), so a screen can be shown in the state to look at. --root writes one
// interface-only property of the root (a rectangle as x,y,width,height) and --call runs one root
// function (with numbers or true/false), both after the window properties, so an overlay can be
// opened; a name may go through one of the root's objects (--root device_dialog.open=true,
// --call language_picker.open_for:0). --keep-open leaves the window open after saving it (for a screen reader's look at the
// same state; end the process to close it).

#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QJSValue>
#include <QRectF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("PNG file"),
                                  QStringLiteral("file"));
  const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("dark theme"));
  const QCommandLineOption english(QStringLiteral("english"), QStringLiteral("English interface"));
  const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("current page"), QStringLiteral("n"),
                                QStringLiteral("0"));
  const QCommandLineOption font(QStringLiteral("font-family"), QStringLiteral("interface font"),
                                QStringLiteral("name"), QStringLiteral("Noto Sans CJK SC"));
  const QCommandLineOption gallery(QStringLiteral("gallery"), QStringLiteral("the widget gallery"));
  const QCommandLineOption set(QStringLiteral("set"), QStringLiteral("window property"), QStringLiteral("name=value"));
  const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("window list property"),
                                QStringLiteral("name=json"));
  const QCommandLineOption root_set(QStringLiteral("root"), QStringLiteral("root property"),
                                    QStringLiteral("name=value"));
  const QCommandLineOption root_call(QStringLiteral("call"), QStringLiteral("root function"),
                                     QStringLiteral("name[:arg,...]"));
  const QCommandLineOption keep_open(QStringLiteral("keep-open"), QStringLiteral("stay open after saving"));
  parser.addOptions({output, dark, english, page, font, gallery, set, rows, root_set, root_call, keep_open});
  parser.process(app);
  if (!parser.isSet(output)) {
    std::fputs("zorvel_ui_screenshot: --output is required\n", stderr);
    return 2;
  }

  zorvel::ui::UiEventLoop event_loop;
  auto window = zorvel::ui::MainWindow::make();
  QQmlEngine gallery_engine;
  std::unique_ptr<QObject> gallery_root;
  if (parser.isSet(gallery)) {
    window->attach_to(gallery_engine);
    QQmlComponent component(&gallery_engine, QUrl::fromLocalFile(QStringLiteral(ZORVEL_UI_GALLERY)));
    gallery_root.reset(component.create());
    if (gallery_root == nullptr) {
      std::fprintf(stderr, "zorvel_ui_screenshot: %s\n", qPrintable(component.errorString()));
      return 1;
    }
  } else if (auto loaded = window->load_interface(); !loaded) {
    std::fprintf(stderr, "zorvel_ui_screenshot: %s\n", qPrintable(loaded.error()));
    return 1;
  }
  window->set_startup_done(true);
  window->set_ui_font_family(parser.value(font));
  window->global_theme_palette().set_dark_mode(parser.isSet(dark));
  window->set_english_ui(parser.isSet(english));
  // The run-time text translator the program installs: texts written at run time (notices,
  // device and status lines) show in the interface language, as they do in the program.
  zorvel::ui::install_runtime_text_hook(*window);
  window->set_current_page(parser.value(page).toInt());
  for (const QString& assignment : parser.values(set)) {
    const qsizetype eq = assignment.indexOf(QLatin1Char('='));
    const QByteArray name = assignment.left(eq).toLatin1();
    const QString text = assignment.mid(eq + 1);
    const QMetaObject* meta = window->metaObject();
    const int index = eq > 0 ? meta->indexOfProperty(name.constData()) : -1;
    QVariant value = text;
    if (text == QStringLiteral("true") || text == QStringLiteral("false")) value = text == QStringLiteral("true");
    if (index < 0 || !meta->property(index).write(window.get(), value)) {
      std::fprintf(stderr, "zorvel_ui_screenshot: cannot set %s\n", qPrintable(assignment));
      return 2;
    }
  }
  for (const QString& assignment : parser.values(rows)) {
    const qsizetype eq = assignment.indexOf(QLatin1Char('='));
    const QJsonDocument json = QJsonDocument::fromJson(assignment.mid(eq + 1).toUtf8());
    if (eq <= 0 || !json.isArray() ||
        !window->set_rows_from_variants(assignment.left(eq), json.array().toVariantList())) {
      std::fprintf(stderr, "zorvel_ui_screenshot: cannot set rows %s\n", qPrintable(assignment.left(eq)));
      return 2;
    }
  }

  if (QQmlEngine* engine = window->quick_window() != nullptr ? qmlEngine(window->quick_window()) : nullptr) {
    // The root singleton, as the module's own code sees it.
    QQmlComponent probe(engine);
    probe.setData("import QtQuick\nimport Zorvel.Ui\nQtObject { readonly property QtObject root: Root }", QUrl());
    std::unique_ptr<QObject> holder(probe.create());
    QObject* const root_object = holder != nullptr ? holder->property("root").value<QObject*>() : nullptr;
    // The object that holds a dotted name's last part (the root, or one of its objects), and
    // that last part.
    const auto owner_of = [root_object](const QString& path) -> std::pair<QObject*, QByteArray> {
      const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
      if (dot < 0 || root_object == nullptr) return {root_object, path.toLatin1()};
      return {root_object->property(path.left(dot).toLatin1().constData()).value<QObject*>(), path.mid(dot + 1).toLatin1()};
    };
    for (const QString& assignment : parser.values(root_set)) {
      const qsizetype eq = assignment.indexOf(QLatin1Char('='));
      const auto [root, name] = owner_of(assignment.left(eq));
      const QString text = assignment.mid(eq + 1);
      QVariant value = text;
      if (root != nullptr && root->property(name.constData()).typeId() == QMetaType::QRectF) {
        const QStringList parts = text.split(QLatin1Char(','));
        if (parts.size() == 4) {
          value = QRectF(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
        }
      } else if (text == QStringLiteral("true") || text == QStringLiteral("false")) {
        value = text == QStringLiteral("true");
      }
      if (root == nullptr || eq <= 0 || !root->setProperty(name.constData(), value)) {
        std::fprintf(stderr, "zorvel_ui_screenshot: cannot set root %s (%s)\n", qPrintable(assignment),
                     root == nullptr ? "no root" : "no such property");
        return 2;
      }
    }
    for (const QString& call : parser.values(root_call)) {
      const QStringList parts = call.split(QLatin1Char(':'));
      const auto [root, name] = owner_of(parts[0]);
      QJSValue self = engine->toScriptValue(root);
      QJSValue function = self.property(QString::fromLatin1(name));
      QJSValueList arguments;
      if (parts.size() > 1) {
        for (const QString& argument : parts[1].split(QLatin1Char(','))) {
          if (argument == QStringLiteral("true") || argument == QStringLiteral("false")) {
            arguments.append(argument == QStringLiteral("true"));
          } else {
            arguments.append(argument.toDouble());
          }
        }
      }
      if (root == nullptr || !function.isCallable() || function.callWithInstance(self, arguments).isError()) {
        std::fprintf(stderr, "zorvel_ui_screenshot: cannot call %s\n", qPrintable(call));
        return 2;
      }
    }
  }

  QQuickWindow* quick = gallery_root != nullptr ? qobject_cast<QQuickWindow*>(gallery_root.get())
                                                 : window->quick_window();
  if (quick == nullptr) {
    std::fputs("zorvel_ui_screenshot: no window to render\n", stderr);
    return 1;
  }
  int status = 1;
  int frames = 0;
  QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&] {
    // The second frame has everything laid out and every image decoded.
    if (++frames != 2) {
      quick->update();
      return;
    }
    // The gallery waits for its widgets' transitions (a theme set at start animates fills).
    QTimer::singleShot(gallery_root != nullptr ? 600 : 0, quick, [&] {
      const QImage image = quick->grabWindow();
      status = image.isNull() || !image.save(parser.value(output), "PNG") ? 1 : 0;
      if (status != 0) std::fputs("zorvel_ui_screenshot: cannot grab or save the window\n", stderr);
      if (status != 0 || !parser.isSet(keep_open)) QGuiApplication::quit();
    });
  });
  quick->show();
  QTimer::singleShot(20000, &app, [&] {
    if (frames >= 2) return;
    std::fputs("zorvel_ui_screenshot: no frame within 20 s\n", stderr);
    QGuiApplication::exit(1);
  });
  const int loop_status = QGuiApplication::exec();
  return loop_status != 0 ? loop_status : status;
}
