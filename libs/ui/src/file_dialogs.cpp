#include "zorvel/ui/file_dialogs.hpp"

#include <QDir>
#include <QQuickWindow>

#include <algorithm>

namespace zorvel::ui {

namespace {

// Qt's own file dialog: a popup made a child of the window it is shown in.
constexpr char kQtFileDialogClass[] = "QQuickFileDialogImpl";
// Marks a dialog whose size already follows its window's.
constexpr char kFollowing[] = "zorvel_fills_window";

void fit(QObject* dialog, const QQuickWindow* window) {
  dialog->setProperty("width", std::max(0, window->width() - 2 * FileDialogs::kMargin));
  dialog->setProperty("height", std::max(0, window->height() - 2 * FileDialogs::kMargin));
}

}  // namespace

QUrl FileDialogs::home_folder() { return QUrl::fromLocalFile(QDir::homePath()); }

void FileDialogs::fill_window(QQuickWindow* window) {
  if (window == nullptr) return;
  for (QObject* dialog : window->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
    if (!dialog->inherits(kQtFileDialogClass)) continue;
    fit(dialog, window);
    if (dialog->property(kFollowing).toBool()) continue;
    dialog->setProperty(kFollowing, true);
    const auto refit = [dialog, window] { fit(dialog, window); };
    QObject::connect(window, &QWindow::widthChanged, dialog, refit);
    QObject::connect(window, &QWindow::heightChanged, dialog, refit);
  }
}

}  // namespace zorvel::ui
