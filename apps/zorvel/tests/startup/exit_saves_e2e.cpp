// The whole program in-process: what is kept in memory because it could not be written is
// written at the exit, and what still cannot be written is told at the next start.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "account/token_file.hpp"
#include "startup/kept_changes.hpp"
#include "settings/settings_store.hpp"
#include "startup/app_context.hpp"
#include "startup/exit_note.hpp"

#include <unistd.h>

#include <algorithm>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::block_settings_saves;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::text;
namespace fs = std::filesystem;


// One of the toast's lines is `line`.
bool toast_says(ui::MainWindow& w, std::string_view line) {
  const std::string shown = "\n" + text(w.get_toast_text()) + "\n";
  return shown.find("\n" + std::string(line) + "\n") != std::string::npos;
}

// A change kept because it could not be written: the folder writable again just before the exit
// (no retry is due yet) gets it written by the exit; still not writable, it is lost, and the
// next start says so.
TEST(ExitSaves, AKeptSettingsChangeIsWrittenAtExitOrToldLostAtTheNextStart) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  {
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    const fs::path blocker = block_settings_saves(home.settings_folder());
    {
      auto lock = (*app)->context().settings->lock();
      lock->dark_mode = true;
      ASSERT_FALSE(lock.save());
    }
    fs::remove_all(blocker);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE((*app)->exit());
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Said as done on standard output, not among the failures.
    constexpr std::string_view saved = "ZORVEL_SETTINGS the settings change kept for this run is saved at exit\n";
    EXPECT_NE(out.find(saved), std::string::npos) << out;
    EXPECT_EQ(err.find(saved), std::string::npos) << err;
  }
  EXPECT_TRUE(load_settings(home.settings_folder()).dark_mode) << "the exit wrote the kept change";

  fs::path blocker;
  {
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    blocker = block_settings_saves(home.settings_folder());
    {
      auto lock = (*app)->context().settings->lock();
      lock->ui_language = "en";
      ASSERT_FALSE(lock.save());
    }
    EXPECT_TRUE((*app)->exit());
  }
  fs::remove_all(blocker);
  EXPECT_EQ(load_settings(home.settings_folder()).ui_language, "zh");
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_TRUE(testing::pump_until(5s, [&] { return toast_says(w, kSettingsLostAtExitText); }))
      << text(w.get_toast_text());
}

// The last exit could not write the rotated sign-in: the token file still holds the token the
// rotation spent. The next start does not offer it to the service, is signed out, and says why;
// unless the refresh that spent it is noted beside it: then the start asks again under the noted
// key (the service answers with the token it rotated to) and nothing is lost. A token file that
// changed since that exit (a sign-in meanwhile) is used as usual.
TEST(ExitSaves, ASignInLostAtTheLastExitIsToldAsSuchAndItsSpentTokenIsNotSent) {
  struct Case {
    const char* name;
    bool same_file;
    bool refresh_noted = false;
  };
  constexpr std::string_view kNotedKey = "3e1d5c7b-9a2f-4b6e-8d0c-1f2e3d4c5b6a";
  for (const Case c : {Case{"the spent token", true}, Case{"the spent token, its refresh noted", true, true},
                       Case{"a token stored since", false}}) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
      home.write_settings("onboarding_complete = true\n");
    testing::FakeServices services;
    services.sign_in(home);
    const fs::path token = home.settings_folder() / kAuthTokenFileName;
    const auto note = exit_note_path(process_environment(), home.settings_folder());
    ASSERT_TRUE(note);
    ASSERT_TRUE(write_exit_note(*note, ExitNote{false, c.same_file ? file_fingerprint(token) : std::string("other")}));
    if (c.refresh_noted) {
      AuthTokenFile file(token);
      const auto held = file.load();
      ASSERT_TRUE(held && *held);
      ASSERT_TRUE(file.note_refresh(kNotedKey, **held));
    }

    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    if (c.refresh_noted) {
      EXPECT_TRUE(testing::pump_until(10s, [&] {
        return w.get_signed_in() && !fs::exists(home.settings_folder() / kRefreshNoteFileName);
      }));
      EXPECT_NE(text(w.get_account_message()), kSignInLostAtExitText);
      const auto requests = services.hosted.requests();
      const auto refresh = std::ranges::find_if(
          requests, [](const auto& r) { return r.method == "POST" && r.target == "/v1/auth/refresh"; });
      ASSERT_NE(refresh, requests.end());
      EXPECT_EQ(refresh->header("Idempotency-Key"), std::optional<std::string>(kNotedKey));
      EXPECT_TRUE(fs::exists(token));
    } else if (c.same_file) {
      EXPECT_EQ(text(w.get_account_message()), kSignInLostAtExitText);
      EXPECT_TRUE(testing::pump_until(5s, [&] { return toast_says(w, kSignInLostAtExitText); }))
          << text(w.get_toast_text());
      EXPECT_FALSE(fs::exists(token));
      EXPECT_FALSE(w.get_signed_in());
      EXPECT_EQ(services.hosted.count("POST", "/v1/auth/refresh"), 0u);
    } else {
      EXPECT_TRUE(testing::pump_until(10s, [&] { return w.get_signed_in(); }));
      EXPECT_NE(text(w.get_account_message()), kSignInLostAtExitText);
    }
    EXPECT_FALSE(fs::exists(*note)) << "the note is taken";
    EXPECT_TRUE((*app)->exit());
  }
}

}  // namespace
}  // namespace zorvel::app
