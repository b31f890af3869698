// The main-window facade: compare-before-notify, handler slots, the built-in default handler,
// the account-settings function and the globals that follow window properties.
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <vector>

namespace zorvel::ui {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  std::shared_ptr<MainWindow> window = MainWindow::make();
};

// Each case writes a value twice through the application's setter; only the first write may
// notify.
struct EqualWriteCase {
  const char* name;
  const char* signal;
  std::function<void(MainWindow&)> write;
};

TEST_F(MainWindowTest, WritingTheValueAPropertyHoldsNotifiesNothing) {
  const QString same_text = QStringLiteral("会话已开始");
  const std::vector<EqualWriteCase> cases = {
      {"bool", SIGNAL(translating_changed()), [](MainWindow& w) { w.set_translating(true); }},
      {"string", SIGNAL(status_text_changed()),
       [&](MainWindow& w) { w.set_status_text(QString(same_text)); }},
      {"int", SIGNAL(current_page_changed()), [](MainWindow& w) { w.set_current_page(2); }},
      {"float", SIGNAL(mic_level_changed()), [](MainWindow& w) { w.set_mic_level(0.25f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy spy(window.get(), c.signal);
    c.write(*window);
    c.write(*window);
    EXPECT_EQ(spy.count(), 1);
  }
}

TEST_F(MainWindowTest, AStringEqualToTheInitialValueNotifiesNothing) {
  QSignalSpy spy(window.get(), &MainWindow::elapsed_text_changed);
  window->set_elapsed_text(QStringLiteral("00:00"));
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(window->get_elapsed_text(), QStringLiteral("00:00"));
}

TEST_F(MainWindowTest, TheSameListObjectNotifiesNothingAndANewListAlwaysDoes) {
  QSignalSpy changed(window.get(), &MainWindow::mic_options_changed);
  const auto rows = make_rows<QString>({QStringLiteral("关闭"), QStringLiteral("USB Mic")});
  window->set_mic_options(rows);
  window->set_mic_options(rows);
  EXPECT_EQ(changed.count(), 1);
  // A newly built list with the same rows is a new model: the property notifies, the rows that
  // did not change report nothing to views.
  QSignalSpy data_changed(window->mic_options_model(), &QAbstractItemModel::dataChanged);
  window->set_mic_options(make_rows<QString>({QStringLiteral("关闭"), QStringLiteral("USB Mic")}));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(data_changed.count(), 0);
  EXPECT_EQ(window->mic_options_model()->get(1).toString(), QStringLiteral("USB Mic"));
}

TEST_F(MainWindowTest, AHandlerInvokedFromInsideItsOwnCallDoesNothing) {
  int outer_calls = 0, nested_result_calls = 0;
  QString nested_result = QStringLiteral("unset");
  window->on_select_record([&](const QString& id) {
    ++outer_calls;
    window->invoke_select_record(id + QStringLiteral("-again"));
  });
  window->on_extract_workspace_id([&](const QString& text) {
    ++nested_result_calls;
    nested_result = window->invoke_extract_workspace_id(text);
    return QStringLiteral("ws-1");
  });

  window->invoke_select_record(QStringLiteral("r1"));
  EXPECT_EQ(outer_calls, 1);
  EXPECT_EQ(window->invoke_extract_workspace_id(QStringLiteral("x")), QStringLiteral("ws-1"));
  EXPECT_EQ(nested_result_calls, 1);
  EXPECT_EQ(nested_result, QString()) << "a nested call with a result yields the empty value";

  // The handler is back in its slot once the call has ended.
  window->invoke_select_record(QStringLiteral("r2"));
  EXPECT_EQ(outer_calls, 2);
}

TEST_F(MainWindowTest, InvokeReturnsAfterTheHandlerWithItsResultAndItsWrites) {
  std::vector<std::string> order;
  window->on_workspace_id_entered([&](const QString& text) {
    order.push_back("handler");
    window->set_workspace_id(text);
    window->set_workspace_mode(2);
  });
  window->invoke_workspace_id_entered(QStringLiteral("ws-7"));
  order.push_back("returned");
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "returned"}));
  // The caller reads the outcome right after the call.
  EXPECT_EQ(window->get_workspace_mode(), 2);
  EXPECT_EQ(window->get_workspace_id(), QStringLiteral("ws-7"));
}

TEST_F(MainWindowTest, ExtractWorkspaceIdIsTheIdentityUntilTheApplicationReplacesIt) {
  const QString pasted = QStringLiteral("  https://example.test/api?workspace=abc  ");
  EXPECT_EQ(window->invoke_extract_workspace_id(pasted), pasted);
  window->on_extract_workspace_id([](const QString&) { return QStringLiteral("abc"); });
  EXPECT_EQ(window->invoke_extract_workspace_id(pasted), QStringLiteral("abc"));
  window->on_extract_workspace_id(nullptr);
  EXPECT_EQ(window->invoke_extract_workspace_id(pasted), QString()) << "no handler: empty text";
  window->reset_to_defaults();
  EXPECT_EQ(window->invoke_extract_workspace_id(pasted), pasted);
}

TEST_F(MainWindowTest, InvokingACallbackWithoutHandlerHasNoEffect) {
  QSignalSpy spy(window.get(), &MainWindow::translating_changed);
  window->invoke_install_virtual_devices();
  window->invoke_save_provider_key(3, QStringLiteral("key"));
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(MainWindowTest, AHandlerReplacedDuringItsOwnCallStaysReplaced) {
  int first = 0, second = 0;
  window->on_sign_out([&] {
    ++first;
    window->on_sign_out([&] { ++second; });
  });
  window->invoke_sign_out();
  window->invoke_sign_out();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(MainWindowTest, ARecordArgumentReachesTheHandlerWhole) {
  VoiceChoice received;
  window->on_apply_voice_choice([&](const VoiceChoice& choice) { received = choice; });
  // As the interface calls it: a plain object with the record's fields.
  window->apply_voice_choice(QVariantMap{{QStringLiteral("kind"), true}, {QStringLiteral("id"), QStringLiteral("v-9")}});
  EXPECT_EQ(received, (VoiceChoice{true, QStringLiteral("v-9")}));
}

TEST_F(MainWindowTest, OpenAccountSettingsSyncsBillingOnlyWhileSignedIn) {
  int syncs = 0;
  window->on_sync_account_billing([&] { ++syncs; });

  window->invoke_open_account_settings();
  EXPECT_EQ(window->get_settings_tab(), 3);
  EXPECT_TRUE(window->get_settings_open());
  EXPECT_EQ(syncs, 0);

  window->set_settings_open(false);
  window->set_signed_in(true);
  window->invoke_open_account_settings();
  EXPECT_TRUE(window->get_settings_open());
  EXPECT_EQ(syncs, 1);
}

TEST_F(MainWindowTest, TheTranslatorDirectionAndThePlatformLookFollowTheWindow) {
  EXPECT_FALSE(window->ui_translator().to_english());
  window->set_english_ui(true);
  EXPECT_TRUE(window->ui_translator().to_english());
  window->set_english_ui(false);
  EXPECT_FALSE(window->ui_translator().to_english());

  EXPECT_FALSE(window->platform_look().reserve_scroll_bar());
  window->set_startup_done(true);
  EXPECT_TRUE(window->platform_look().reserve_scroll_bar());
}

TEST_F(MainWindowTest, ResetRestoresInitialValuesAndDropsHandlers) {
  int calls = 0;
  window->on_start_translation([&] { ++calls; });
  window->set_account_name(QStringLiteral("Li"));
  window->set_source_index(0);
  window->set_history_rows(make_rows<SessionListRow>({SessionListRow{}}));
  window->global_theme_palette().set_dark_mode(true);

  window->reset_to_defaults();
  window->invoke_start_translation();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(window->get_account_name(), QStringLiteral("未登录"));
  EXPECT_EQ(window->get_source_index(), 1);
  EXPECT_EQ(window->history_rows_model()->count(), 0);
  EXPECT_FALSE(window->global_theme_palette().dark());
}

}  // namespace
}  // namespace zorvel::ui
