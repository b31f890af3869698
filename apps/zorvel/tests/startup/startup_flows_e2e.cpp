// The whole program in-process across starts: the first-run wizard on an empty home, a token
// file that cannot be read followed by a sign-in, and the binding of every window callback.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "account/account_texts.hpp"
#include "settings/settings_store.hpp"

#include "command_support.hpp"

#include "zorvel/languages/ui_text.hpp"

#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::find_item;
using testing::test_startup_options;
using testing::file_bytes;
using testing::text;

QQuickItem* item_named(ui::MainWindow& w, const char* name) {
  return find_item(w.quick_window()->contentItem(), QString::fromLatin1(name));
}

// A left click in the middle of `item`, delivered to the window as the pointer would.
void click(QQuickWindow* window, QQuickItem* item) {
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
}

// ---- The first run ---------------------------------------------------------------------------

// An empty home opens the wizard; walking it to the end (the test session's virtual devices are
// found, so the devices step lets Next on) saves onboarding_complete, and the next start opens
// the shell.
TEST(FirstRun, TheWizardShowsOnceAndItsEndIsSaved) {
  PrivateHome home;
  {
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    QQuickWindow* window = w.quick_window();
    window->show();
    testing::pump(200ms);
    EXPECT_TRUE(w.get_show_onboarding());
    QQuickItem* wizard = item_named(w, "OnboardingWizard");
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(item_named(w, "AppShell"), nullptr);
    ASSERT_TRUE(testing::pump_until(5s, [&] { return !w.get_virtual_devices_missing(); }));

    // Next through welcome, permissions and devices; Next through the service step (signed out:
    // no key check) and Finish on the meeting-app step.
    const std::vector<const char*> buttons = {"WizardPrimaryButton", "WizardPrimaryButton", "WizardPrimaryButton",
                                              "WizardPrimaryButton", "WizardPrimaryButton"};
    for (std::size_t step = 0; step < buttons.size(); ++step) {
      ASSERT_EQ(wizard->property("step").toInt(), static_cast<int>(step));
      QQuickItem* button = item_named(w, buttons[step]);
      ASSERT_NE(button, nullptr) << buttons[step];
      ASSERT_TRUE(button->isVisible() && button->isEnabled()) << buttons[step] << " on step " << step;
      click(window, button);
      if (step + 1 < buttons.size()) {
        ASSERT_TRUE(testing::pump_until(5s, [&] { return wizard->property("step").toInt() == static_cast<int>(step) + 1; }))
            << "step " << step;
      }
    }
    ASSERT_TRUE(testing::pump_until(5s, [&] { return item_named(w, "AppShell") != nullptr; }));
    EXPECT_FALSE(w.get_show_onboarding());
    EXPECT_EQ(item_named(w, "OnboardingWizard"), nullptr);
    EXPECT_TRUE(SettingsStore(home.settings_folder().string()).lock()->onboarding_complete);
    EXPECT_TRUE((*app)->exit());
  }
  auto again = Application::start(test_startup_options());
  ASSERT_TRUE(again) << again.error();
  ui::MainWindow& w = (*again)->window();
  w.quick_window()->show();
  testing::pump(200ms);
  EXPECT_FALSE(w.get_show_onboarding());
  EXPECT_NE(item_named(w, "AppShell"), nullptr);
  EXPECT_EQ(item_named(w, "OnboardingWizard"), nullptr);
  EXPECT_TRUE((*again)->exit());
}

// ---- A token file that cannot be read ------------------------------------------------------------

struct UnreadableToken {
  const char* name;
  // Writes the file's bytes (or plants what stands under its name); the message the account page
  // shows, in the interface's words.
  std::function<void(const std::filesystem::path&)> write;
  std::string message;
};

// What stands under `path`: its bytes, or "<fifo>" for a FIFO (whose reading would wait).
std::string what_stands(const std::filesystem::path& path) {
  return std::filesystem::is_fifo(path) ? std::string("<fifo>") : file_bytes(path);
}

class TokenFileAtStart : public ::testing::TestWithParam<UnreadableToken> {};

// The client starts signed out with the token failure on the account page and the file untouched;
// an SMS sign-in against the fake service then works: the new token is stored and the old file
// is kept beside it, byte for byte.
TEST_P(TokenFileAtStart, StartsSignedOutAndASignInKeepsTheOldFileBeside) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  const std::filesystem::path token_file = home.settings_folder() / "auth.dpapi";
  GetParam().write(token_file);
  const std::string old_bytes = what_stands(token_file);

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  const std::string message = text(w.get_account_message());
  EXPECT_EQ(message, GetParam().message);
  EXPECT_NE(languages::translate_runtime_text(message, true), message) << "an interface text with its English";
  EXPECT_EQ(message.find("ZORVEL_SERVER_URL"), std::string::npos);
  EXPECT_FALSE(w.get_signed_in());
  testing::pump(300ms);
  EXPECT_TRUE(services.hosted.requests().empty());  // nothing to refresh
  EXPECT_EQ(what_stands(token_file), old_bytes);

  w.invoke_fetch_login_methods();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return w.get_sms_login_available(); }));
  w.set_phone_number(QStringLiteral("13800000000"));
  w.invoke_sms_send_code();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return services.hosted.count("POST", "/v1/auth/sms/send") == 1 && !w.get_sms_busy();
  }));
  w.set_sms_code(QStringLiteral("123456"));
  w.invoke_sms_verify_code();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return w.get_signed_in(); }))
      << text(w.get_login_dialog_message());

  const auto stored = AuthTokenFile(token_file).load();
  ASSERT_TRUE(stored && *stored) << (stored ? "" : stored.error().detail);
  EXPECT_TRUE(services.hosted.refresh_token_valid(**stored));
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home.settings_folder())) {
    if (entry.path().filename().string().starts_with("auth.dpapi.unreadable-")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(what_stands(kept[0]), old_bytes);
  EXPECT_TRUE((*app)->exit());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenFileAtStart,
    ::testing::Values(
        UnreadableToken{"Undecryptable",
                        [](const std::filesystem::path& path) {
                          std::filesystem::create_directories(path.parent_path());
                          std::ofstream(path, std::ios::binary) << "not a protected blob";
                        },
                        std::string(account_text::kTokenStoreCorrupted)},
        UnreadableToken{"Fifo",
                        [](const std::filesystem::path& path) {
                          std::filesystem::create_directories(path.parent_path());
                          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                        },
                        std::string(account_text::kTokenFileUnreadable)},
        UnreadableToken{"NotUtf8",
                        [](const std::filesystem::path& path) {
                          ASSERT_TRUE(AuthTokenFile(path).save("\xff\xfe refresh"));
                        },
                        std::string(account_text::kTokenStoreCorrupted)}),
    [](const ::testing::TestParamInfo<UnreadableToken>& info) { return std::string(info.param.name); });

// ---- Callback binding ----------------------------------------------------------------------------

// After the real start-up every callback of the window has a handler, installed exactly once (a
// second install would silently replace the first group's handler).
TEST(CallbackBinding, EveryCallbackHasExactlyOneHandler) {
  PrivateHome home;
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  std::vector<std::string> without_handler;
  std::vector<std::string> installed_twice;
  for (std::string_view name : ui::MainWindow::callback_names()) {
    const ui::MainWindow::HandlerState state = w.handler_state(name);
    if (!state.installed) without_handler.emplace_back(name);
    if (state.installs > 1) installed_twice.emplace_back(name);
  }
  EXPECT_EQ(without_handler, std::vector<std::string>{});
  EXPECT_EQ(installed_twice, std::vector<std::string>{});
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
