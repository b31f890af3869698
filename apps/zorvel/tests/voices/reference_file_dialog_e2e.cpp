// Choosing the reference clip's WAV file through the interface's real file dialog (offscreen),
// answered by the application's handler and poll: a 16 kHz file is taken for Doubao and refused
// for Qwen, dismissing changes only the flags, closing the reference window closes the dialog
// and drops a later answer, and an awkward file name is shown cleaned.

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voices/reference_test_support.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace zorvel::app::testing {
namespace {

using Code = ReferenceAudioErrorCode;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;

class ReferenceFileDialogE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-reference-dialog-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    write_tone_wav(root / "tone-16k.wav", 16'000, 4.0);
    window = ui::MainWindow::make();
    auto loaded = window->load_interface();
    ASSERT_TRUE(loaded) << loaded.error().toStdString();
    page = install_reference_callbacks(*window, UiShared<DeviceChoices>{}, {}, std::chrono::hours(1));
    dialog = window->quick_window()->findChild<QObject*>(QStringLiteral("reference_file_dialog"));
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    if (page.page) page.page->threads.wait();
    page = {};
    window.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  void open_page(bool doubao) {
    window->set_reference_audio_open(false);
    window->set_voice_tools_doubao(doubao);
    window->set_reference_audio_open(true);  // the window root opens the page state
  }
  bool dialog_shown() {
    return eventually(kPatience, [&] {
      QCoreApplication::processEvents();
      return dialog->property("visible").toBool();
    });
  }
  // Opens the dialog from the page and picks `file` in it (the dialog starts on the file, as
  // after the user clicked it).
  void pick(const std::filesystem::path& file) {
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString(file.string())));
    window->invoke_export_reference_audio();
    ASSERT_TRUE(dialog_shown());
    QMetaObject::invokeMethod(dialog, "accept");
  }
  bool settle() {
    return eventually(kPatience, [&] {
      QCoreApplication::processEvents();
      page.poll(*window);
      return !window->get_reference_has_audio();
    });
  }

  std::filesystem::path root;
  std::shared_ptr<ui::MainWindow> window;
  ReferenceAudioInstall page;
  QObject* dialog = nullptr;
};

TEST_F(ReferenceFileDialogE2e, SixteenKilohertzFileIsTakenForDoubaoAndRefusedForQwen) {
  open_page(true);
  ASSERT_EQ(window->get_reference_script_text().toStdString(), std::string(kReferenceScriptZh)) << "the page opened";
  pick(root / "tone-16k.wav");
  EXPECT_FALSE(window->get_reference_file_dialog_open());
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kReady);
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(window->get_reference_file_text(), QStringLiteral("tone-16k.wav"));
  EXPECT_EQ(window->get_reference_detail_text(), QStringLiteral("4.00 s · 16000 Hz · PCM16 mono"));

  open_page(false);
  pick(root / "tone-16k.wav");
  ASSERT_TRUE(settle());
  EXPECT_EQ(window->get_reference_state(), static_cast<int>(Code::QwenRateTooLow));
  EXPECT_EQ(flags_of(*window), kIdle);
}

TEST_F(ReferenceFileDialogE2e, DismissingChangesOnlyTheFlags) {
  open_page(false);
  window->invoke_export_reference_audio();
  ASSERT_TRUE(dialog_shown());
  EXPECT_EQ(flags_of(*window), kWorking);
  QMetaObject::invokeMethod(dialog, "reject");
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->get_reference_file_dialog_open());
  EXPECT_EQ(flags_of(*window), kIdle);
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(window->get_reference_file_text(), QString());
}

TEST_F(ReferenceFileDialogE2e, ClosingTheReferenceWindowClosesTheDialogAndDropsItsAnswer) {
  open_page(true);
  window->invoke_export_reference_audio();
  ASSERT_TRUE(dialog_shown());
  window->set_reference_audio_open(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->property("visible").toBool());
  EXPECT_FALSE(window->get_reference_file_dialog_open());
  dialog->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString((root / "tone-16k.wav").string())));
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kIdle);
  EXPECT_EQ(window->get_reference_file_text(), QString());
}

// Where the desktop offers no file dialog, Qt's own is shown inside the window: it fills the
// window less a 24-px margin, also after the window is resized, and starts in the home folder,
// not in the folder the program was started from.
TEST_F(ReferenceFileDialogE2e, TheDialogFillsTheWindowAndStartsInTheHomeFolder) {
  ASSERT_NE(QDir(QDir::homePath()), QDir(QDir::currentPath())) << "the test runs in the home folder";
  open_page(true);
  window->invoke_export_reference_audio();
  ASSERT_TRUE(dialog_shown());
  EXPECT_EQ(dialog->property("currentFolder").toUrl().toString().toStdString(),
            QUrl::fromLocalFile(QDir::homePath()).toString().toStdString());
  QQuickWindow* quick = window->quick_window();
  QObject* shown = nullptr;
  for (QObject* child : quick->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
    if (child->inherits("QQuickPopup") && child->property("visible").toBool()) shown = child;
  }
  ASSERT_NE(shown, nullptr) << "Qt's own dialog in the window";
  for (const QSize size : {quick->size(), QSize(1000, 800)}) {
    quick->resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->property("width").toReal(), size.width() - 48) << size.width();
    EXPECT_EQ(shown->property("height").toReal(), size.height() - 48) << size.height();
  }
  QMetaObject::invokeMethod(dialog, "reject");
}

// Qt's own dialog speaks the interface language (Qt's translations of its buttons) and is drawn
// in the theme's colours, in both languages and themes and after either is switched while the
// program runs; the window itself keeps the toolkit's palette for everything else.
TEST_F(ReferenceFileDialogE2e, QtsOwnDialogSpeaksTheInterfaceLanguageInTheThemesColours) {
  struct Case {
    const char* name;
    bool english;
    bool dark;
    QString open;
    QString cancel;
  };
  const Case cases[] = {
      {"Chinese, light", false, false, QStringLiteral("打开"), QStringLiteral("取消")},
      {"English, dark", true, true, QStringLiteral("Open"), QStringLiteral("Cancel")},
      {"Chinese, dark", false, true, QStringLiteral("打开"), QStringLiteral("取消")},
      {"English, light", true, false, QStringLiteral("Open"), QStringLiteral("Cancel")},
  };
  QQuickWindow* quick = window->quick_window();
  // A colour as #AARRGGBB.
  const auto colour_of = [](QObject* object, const char* name) {
    return (object == nullptr ? QColor() : object->property(name).value<QColor>()).name(QColor::HexArgb).toStdString();
  };
  open_page(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->set_english_ui(c.english);
    window->global_theme_palette().set_dark_mode(c.dark);
    window->invoke_export_reference_audio();
    ASSERT_TRUE(dialog_shown());
    QCoreApplication::processEvents();
    QObject* shown = nullptr;
    for (QObject* child : quick->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
      if (child->inherits("QQuickPopup") && child->property("visible").toBool()) shown = child;
    }
    ASSERT_NE(shown, nullptr) << "Qt's own dialog in the window";

    // The dialog's buttons are the only toolkit buttons on screen while it is open; the texts
    // drawn in it (the buttons' labels, "Filter") by what they read.
    QStringList buttons;
    std::map<QString, std::string> text_colours;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->inherits("QQuickAbstractButton")) buttons << item->property("text").toString();
      else if (item->inherits("QQuickText") || item->inherits("QQuickMnemonicLabel"))
        text_colours[item->property("text").toString()] = colour_of(item, "color");
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(quick->contentItem());
    EXPECT_TRUE(buttons.contains(c.open) && buttons.contains(c.cancel)) << buttons.join(" | ").toStdString();

    const ui::ThemePalette& theme = window->global_theme_palette();
    const std::string surface = theme.surface().name(QColor::HexArgb).toStdString();
    const std::string text = theme.text().name(QColor::HexArgb).toStdString();
    EXPECT_EQ(colour_of(shown->property("background").value<QObject*>(), "color"), surface) << "its background";
    EXPECT_EQ(text_colours[c.cancel], text) << "the label of its button " << c.cancel.toStdString();
    EXPECT_EQ(text_colours[QStringLiteral("Filter")], text) << "its label \"Filter\"";
    EXPECT_NE(colour_of(quick->property("palette").value<QObject*>(), "window"), surface) << "the window's own";
    QMetaObject::invokeMethod(dialog, "reject");
    QCoreApplication::processEvents();
  }
}

TEST_F(ReferenceFileDialogE2e, AFileNameWithATabIsShownCleanedAndCut) {
  const std::string long_name = "\t" + std::string(200, 'b') + ".wav";
  std::filesystem::copy_file(root / "tone-16k.wav", root / long_name);
  open_page(true);
  pick(root / long_name);
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kReady);
  EXPECT_EQ(window->get_reference_file_text(), QString(160, QLatin1Char('b')));
}

}  // namespace
}  // namespace zorvel::app::testing
