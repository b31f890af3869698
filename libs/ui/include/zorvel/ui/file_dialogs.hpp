#pragma once
// Qt's own file dialog as the interface shows it. Where the desktop offers no file dialog of its
// own, Qt shows its own inside the window, at the size of its contents (a 600 × 400 browser in
// the middle of the window), in the program's working folder and in Qt's light colours. QML:
// `currentFolder: FileDialogs.home_folder` on the dialog, and
// `FileDialogs.fill_window(window, colours)` right after opening it, which makes Qt's own dialog
// as large as the window less a 24-px margin on every side, also when the window is resized
// while it is open, and gives it the palette of the item `colours` (the theme's colours), also
// when that palette changes while it is open. Only the dialog takes that palette: the toolkit's
// other parts in the window (its scroll bars) keep their own. A dialog of the desktop is left as
// the desktop shows it.
//
// Qt's dialog speaks Qt's own words ("Open", "Cancel"): `FileDialogs.use_language(english)`
// loads Qt's Chinese translations while the interface is Chinese and drops them for English,
// and has Qt's own QML texts translated again at once. Qt 6.4 ships no Chinese for the few
// words of its Qt Quick file dialog itself ("File name", "Filter"); those stay English.

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTranslator>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace zorvel::ui {

class FileDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The user's home folder as a file URL.
  Q_PROPERTY(QUrl home_folder READ home_folder CONSTANT)
  // Whether Qt's Chinese translations are loaded.
  Q_PROPERTY(bool qt_chinese READ qt_chinese NOTIFY qt_chinese_changed)

 public:
  using QObject::QObject;
  ~FileDialogs() override;

  // The margin between Qt's own dialog and the window's edges.
  static constexpr int kMargin = 24;

  static QUrl home_folder();

  // Sizes every Qt Quick file dialog shown in `window` to the window less the margin and gives
  // it the palette of `colours` (none: Qt's own), now and whenever either changes.
  Q_INVOKABLE static void fill_window(QQuickWindow* window, QQuickItem* colours);

  // Qt's own texts in the interface's language (see above). A catalogue that is not installed
  // is left out: Qt's English then shows.
  Q_INVOKABLE void use_language(bool english);

  bool qt_chinese() const noexcept { return !translators_.empty(); }

 Q_SIGNALS:
  void qt_chinese_changed();

 private:
  void drop_translators();

  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace zorvel::ui
