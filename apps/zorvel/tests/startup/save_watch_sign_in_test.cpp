// The rotated sign-in that cannot be written, as the save watch follows it: a real account client
// against the fake hosted service, its settings folder replaced by a file as the rotation is
// answered (the refresh's note written, the new token not), or from before the refresh.

#include "startup/save_watch.hpp"

#include "kept_changes_fixture.hpp"

#include "common/notice_timer.hpp"
#include "../account/account_test_support.hpp"
#include "../settings/window_fixture.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::run;

using SaveWatchSignIn = testing::HostedServiceTest;

// Told in the toast at once, and shown on the window for as long as it lasts (40 s of passes with
// the toast long gone), not only while the toast shows; gone once a retry wrote it.
TEST_F(SaveWatchSignIn, AnUnsavedSignInStaysInViewWhileItLastsAndGoesWhenSaved) {
  testing::ensure_gui_application();
  auto account = std::make_shared<AccountClient>(signed_in_client());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(nullptr, nullptr, account), timer});
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_TRUE(window->get_sign_in_save_notice().isEmpty());

  block_as_the_next_refresh_is_answered();
  ASSERT_TRUE(run(account->access_token()));
  ASSERT_TRUE(account->token_unsaved());
  watch.tick(*window, t0 + 250ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSignInSaveFailedText);
  timer->fire();
  for (auto at = t0 + 500ms; at <= t0 + 40s; at += 250ms) watch.tick(*window, at);
  EXPECT_TRUE(window->get_toast_text().isEmpty());
  EXPECT_EQ(window->get_sign_in_save_notice().toStdString(), kSignInSaveFailedText) << "still true, still shown";

  unblock();
  watch.tick(*window, t0 + 42s);  // the retry
  watch.tick(*window, t0 + 42250ms);
  EXPECT_FALSE(account->token_unsaved());
  EXPECT_TRUE(window->get_sign_in_save_notice().isEmpty());
  EXPECT_EQ(window->get_toast_text().toStdString(), kSignInSavedText);
}

// Closing while the sign-in cannot be written: refused once with the word that closing signs out;
// a second close goes ahead. With the folder back, the close writes the token itself.
TEST_F(SaveWatchSignIn, AClosingWindowWritesTheSignInOrSaysFirstThatItWillBeLost) {
  testing::ensure_gui_application();
  auto account = std::make_shared<AccountClient>(signed_in_client());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(nullptr, nullptr, account), timer});
  block_as_the_next_refresh_is_answered();
  ASSERT_TRUE(run(account->access_token()));
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);

  EXPECT_FALSE(watch.closing(*window));
  EXPECT_EQ(window->get_toast_text().toStdString(), kSignInLostOnCloseText);
  EXPECT_TRUE(watch.closing(*window));

  unblock();
  timer->fire();
  EXPECT_TRUE(watch.closing(*window));
  EXPECT_FALSE(account->token_unsaved());
  const auto written = stored_token();
  ASSERT_TRUE(written);
  EXPECT_TRUE(service.refresh_token_valid(*written)) << "the file holds the rotated token";
}

// The folder cannot be written from before the refresh: the refresh waits, which the toast says at
// once and the notice shows while it lasts; a close loses nothing (the token on disk is unspent)
// and is not refused. Once the folder is back, the account's next use refreshes and the watch says
// the sign-in is saved.
TEST_F(SaveWatchSignIn, ARefreshThatWaitsIsToldAndShownAndAClosePassesAsNothingIsLost) {
  testing::ensure_gui_application();
  auto account = std::make_shared<AccountClient>(signed_in_client());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(nullptr, nullptr, account), timer});
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  block();
  EXPECT_EQ(run(account->access_token()), std::unexpected(std::string(account_text::kRefreshWaits)));
  watch.tick(*window, t0 + 250ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), account_text::kRefreshWaits);
  timer->fire();
  for (auto at = t0 + 500ms; at <= t0 + 10s; at += 250ms) watch.tick(*window, at);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << "told once per spell";
  EXPECT_EQ(window->get_sign_in_save_notice().toStdString(), account_text::kRefreshWaits);
  EXPECT_TRUE(watch.closing(*window)) << "nothing a close would lose";

  unblock();
  ASSERT_TRUE(run(account->access_token()));
  watch.tick(*window, t0 + 10250ms);
  EXPECT_TRUE(window->get_sign_in_save_notice().isEmpty());
  EXPECT_EQ(window->get_toast_text().toStdString(), kSignInSavedText);
  const auto written = stored_token();
  ASSERT_TRUE(written);
  EXPECT_TRUE(service.refresh_token_valid(*written));
}

}  // namespace
}  // namespace zorvel::app
