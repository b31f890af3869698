#include "zorvel/ui/file_dialogs.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>

namespace zorvel::ui {

namespace {

// Qt's own file dialog: a popup made a child of the window it is shown in.
constexpr char kQtFileDialogClass[] = "QQuickFileDialogImpl";
// Marks a dialog whose size already follows its window's.
constexpr char kFollowing[] = "zorvel_fills_window";
// Qt's catalogues that hold the words of its dialogs: the buttons (qtbase) and Qt Quick's.
constexpr const char* kQtCatalogues[] = {"qtbase", "qtdeclarative"};

void fit(QObject* dialog, const QQuickWindow* window) {
  dialog->setProperty("width", std::max(0, window->width() - 2 * FileDialogs::kMargin));
  dialog->setProperty("height", std::max(0, window->height() - 2 * FileDialogs::kMargin));
}

// Gives `item` and everything inside it a copy of `palette`.
void paint_tree(QQuickItem* item, const QVariant& palette) {
  item->setProperty("palette", palette);
  for (QQuickItem* child : item->childItems()) paint_tree(child, palette);
}

// The dialog (a popup) and every item inside it take a copy of the item's palette. Qt 6.4 passes
// a popup's palette on to its contents only through items that hold a palette of their own, and
// most items between the dialog and its buttons and fields hold none, so each is given it; what
// the dialog makes later (the rows of another folder) takes it from the item it is made in.
void paint(QObject* dialog, const QQuickItem* colours) {
  const QVariant palette = colours->property("palette");
  dialog->setProperty("palette", palette);
  auto* content = qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>());
  if (QQuickItem* own = content != nullptr ? content->parentItem() : nullptr) paint_tree(own, palette);
}

}  // namespace

FileDialogs::~FileDialogs() { drop_translators(); }

QUrl FileDialogs::home_folder() { return QUrl::fromLocalFile(QDir::homePath()); }

void FileDialogs::fill_window(QQuickWindow* window, QQuickItem* colours) {
  if (window == nullptr) return;
  for (QObject* dialog : window->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
    if (!dialog->inherits(kQtFileDialogClass)) continue;
    fit(dialog, window);
    if (colours != nullptr) paint(dialog, colours);
    if (dialog->property(kFollowing).toBool()) continue;
    dialog->setProperty(kFollowing, true);
    const auto refit = [dialog, window] { fit(dialog, window); };
    QObject::connect(window, &QWindow::widthChanged, dialog, refit);
    QObject::connect(window, &QWindow::heightChanged, dialog, refit);
    if (colours != nullptr) {
      QObject::connect(colours, &QQuickItem::paletteChanged, dialog, [dialog, colours] { paint(dialog, colours); });
    }
  }
}

void FileDialogs::drop_translators() {
  for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
  translators_.clear();
}

void FileDialogs::use_language(bool english) {
  if (english == translators_.empty()) return;
  if (english) {
    drop_translators();
  } else {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    for (const char* catalogue : kQtCatalogues) {
      auto translator = std::make_unique<QTranslator>();
      if (!translator->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) continue;
      QCoreApplication::installTranslator(translator.get());
      translators_.push_back(std::move(translator));
    }
    if (translators_.empty()) return;  // not installed: Qt's English stays
  }
  if (QQmlEngine* engine = qmlEngine(this)) engine->retranslate();
  Q_EMIT qt_chinese_changed();
}

}  // namespace zorvel::ui
