#pragma once
// Where the interface's file dialogs start and how large they are. Where the desktop offers no
// file dialog of its own, Qt shows its own inside the window, at the size of its contents (a
// 600 × 400 browser in the middle of the window) and in the program's working folder. QML:
// `currentFolder: FileDialogs.home_folder` on the dialog, and `FileDialogs.fill_window(window)`
// right after opening it, which makes Qt's own dialog as large as the window less a 24-px
// margin on every side, also when the window is resized while it is open. A dialog of the
// desktop is left as the desktop shows it.

#include <QObject>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zorvel::ui {

class FileDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The user's home folder as a file URL.
  Q_PROPERTY(QUrl home_folder READ home_folder CONSTANT)

 public:
  using QObject::QObject;

  // The margin between Qt's own dialog and the window's edges.
  static constexpr int kMargin = 24;

  static QUrl home_folder();

  // Sizes every Qt Quick file dialog shown in `window` to the window less the margin, now and
  // whenever the window's size changes.
  Q_INVOKABLE static void fill_window(QQuickWindow* window);
};

}  // namespace zorvel::ui
