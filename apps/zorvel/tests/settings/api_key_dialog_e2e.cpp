// A key pasted into the real key dialog of the real program: it is stored encrypted, no file of
// the user's home holds it in the clear, and the window reports where it went.

#include "startup/app_harness.hpp"

#include "settings/key_saving.hpp"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::text;

// The first item called `name` under `item` (itself included), depth first.
QQuickItem* find_item(QQuickItem* item, const QString& name) {
  // Accepting null lets searches be nested: if the outer item is missing, the inner search returns
  // null too and one check covers both.
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  // Walks the visual tree, which can differ from the QObject ownership tree that findChild
  // follows.
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

// Looks for the exact bytes in a row in the content of each regular file, at any depth. File names
// are not searched.
bool any_file_holds(const std::filesystem::path& root, const std::string& needle) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(ApiKeyDialog, APastedKeyIsStoredEncryptedAndReported) {
  PrivateHome home;
  // Written before the start so that the program finds openai as provider and the onboarding done.
  home.write_settings("provider = \"openai\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n");
  StartupOptions options;
  if (const char* build = std::getenv("ZORVEL_BUILD_DIR")) {
    options.capture_host = std::filesystem::path(build) / "helpers" / "audio-host" / "zorvel_audio_host";
  }
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow* window = w.quick_window();
  ASSERT_NE(window, nullptr);

  w.set_signed_in(true);
  w.set_api_key_dialog_open(true);
  QQuickItem* dialog = nullptr;
  // The assignment inside the condition is intended: the item may appear only after some events
  // have run, and the found pointer is kept for the next step.
  ASSERT_TRUE(testing::pump_until(5s, [&] { return (dialog = find_item(window->contentItem(), "ApiKeyDialog")); }));
  // Searches below the key field, so that an item of the same name elsewhere in the dialog is not
  // taken.
  QQuickItem* field = find_item(find_item(dialog, "ApiKeyField"), "InputFieldText");
  ASSERT_NE(field, nullptr);

  const std::string key = "sk-e2e-PLAINTEXT-7d41c0";
  ASSERT_TRUE(QMetaObject::invokeMethod(field, "insert", Q_ARG(int, 0), Q_ARG(QString, QString::fromStdString(key))));
  // The window passes key events to the item with active focus, so this must come before the
  // Return key is sent.
  field->forceActiveFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  // sendEvent delivers before it returns, so an event on the stack is fine here.
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(window, &release);

  ASSERT_TRUE(testing::pump_until(5s, [&] { return !w.get_api_key_dialog_open(); }));
  ASSERT_TRUE(testing::pump_until(5s, [&] { return text(w.get_api_key_status_text()) == kKeySavedToFileText; }))
      << text(w.get_api_key_status_text());
  // The program itself must still hold the usable key in memory.
  EXPECT_EQ((*app)->context().provider_keys->get().openai_api_key, key);
  EXPECT_FALSE(any_file_holds(home.root(), key)) << "a file holds the key in the clear";
  // The middle piece alone is searched too, which finds a key stored without its beginning or end.
  EXPECT_FALSE(any_file_holds(home.root(), "PLAINTEXT"));
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
