// The whole program in-process when its files cannot be written or its service stops answering:
// failed settings saves from start-up on, a change dropped because it could not be saved, a
// rotated sign-in that could not be saved, a failed appearance save, temporary files that dead
// processes left, and a translation service that freezes mid-session. What matters is
// checked on disk: nothing the user had is lost.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"
#include "startup/private_pulse.hpp"

#include "account/account_client.hpp"
#include "account/account_panel.hpp"
#include "account/account_texts.hpp"
#include "devices/device_labels.hpp"
#include "startup/save_watch.hpp"
#include "startup/kept_changes.hpp"
#include "account/token_file.hpp"
#include "settings/settings_store.hpp"

#include "command_support.hpp"

#include "zorvel/languages/ui_text.hpp"

#include <QQuickWindow>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::file_bytes;
using testing::text;

// Files of this process cannot grow past a few bytes while it lives, as on a full disk (root
// writes through folder permissions, so those cannot stand in for it). Writes fail with EFBIG.
class FullDisk {
 public:
  // `now` false: full from begin() on (any thread: the limit is the whole process's).
  explicit FullDisk(bool now = true) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    if (now) begin();
  }
  ~FullDisk() { end(); }
  void begin() {
    rlimit tiny = saved_;
    tiny.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    ended_ = false;
  }
  void end() {
    if (ended_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ended_ = true;
  }

 private:
  rlimit saved_{};
  std::atomic<bool> ended_ = true;
};

// Signed in with the account's profile shown: the start-up's account work is over.
bool profile_shown(ui::MainWindow& w) {
  return w.get_signed_in() && text(w.get_account_name()) != kAccountNotSyncedText;
}

// The disk fills as the service answers the next refresh: its note was written, the token the
// service rotated to cannot be.
void fill_as_the_next_refresh_is_answered(fakes::FakeHostedService& hosted, FullDisk& full) {
  hosted.script("POST", "/v1/auth/refresh", {.before_reply = [&full] { full.begin(); }, .answer_from_model = true});
}

// Every line the toast showed while it lives (a toast says one thing per line).
class ToastLog {
 public:
  explicit ToastLog(ui::MainWindow& w) : window_(w) {
    connection_ = QObject::connect(&w, &ui::MainWindow::toast_text_changed, [this] {
      std::istringstream lines(text(window_.get_toast_text()));
      for (std::string line; std::getline(lines, line);) seen_.push_back(line);
    });
  }
  ~ToastLog() { QObject::disconnect(connection_); }
  ToastLog(const ToastLog&) = delete;
  ToastLog& operator=(const ToastLog&) = delete;

  std::size_t count(std::string_view line) const { return std::ranges::count(seen_, line); }
  std::string listing() const {
    std::string all;
    for (const std::string& line : seen_) all += "[" + line + "] ";
    return all;
  }

 private:
  ui::MainWindow& window_;
  QMetaObject::Connection connection_;
  std::vector<std::string> seen_;
};

// Where this process's temporary settings file goes, a folder stands: no settings save can
// replace settings.toml while it lives.
class SettingsBlocked {
 public:
  explicit SettingsBlocked(const PrivateHome& home)
      : path_(home.settings_folder() / ("settings." + std::to_string(::getpid()) + ".tmp")) {
    std::filesystem::create_directories(path_ / "in-the-way");
  }
  ~SettingsBlocked() { end(); }
  void end() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

// ---- Failed settings saves, from the start-up's own on -------------------------------------------

// The settings name no virtual devices yet, so start-up saves the ones it finds on the sound
// server, and that save fails: the user is told at once. A theme change that cannot be saved
// either is told again, and once the file can be written the retry saves both changes and says so.
TEST(Recovery, EveryFailedSettingsSaveIsToldFromTheStartUpSaveOn) {
  testing::VirtualDeviceServer server;
  ASSERT_TRUE(server.started());
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  SettingsBlocked blocked(home);
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ToastLog toasts(w);
  w.quick_window()->show();
  ASSERT_TRUE(testing::pump_until(3s, [&] { return toasts.count(kSettingsSaveFailedText) == 1; }))
      << "the start-up save of the device routes: " << toasts.listing();

  w.set_toast_text(QString());  // the first toast has gone
  w.invoke_appearance_changed(true);
  ASSERT_TRUE(testing::pump_until(3s, [&] { return toasts.count(kSettingsSaveFailedText) == 2; }))
      << "the theme change: " << toasts.listing();

  blocked.end();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return toasts.count(kSettingsSavedText) == 1; }))
      << toasts.listing();
  const Settings saved = load_settings(home.settings_folder());
  EXPECT_TRUE(saved.dark_mode);
  EXPECT_EQ(saved.windows_audio.listen_render_id, "ZorvelMeetingBus");
  EXPECT_TRUE((*app)->exit());
}

// The workspace id is adopted only once it is written: a save that fails drops it and the
// settings page says it was not saved. Nothing says it was kept, nor later that it was saved.
TEST(Recovery, ADroppedChangeIsToldAsNotSavedAndNeverAsKeptOrSaved) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\naccess_mode = \"personal_key\"\nprovider = \"qwen\"\n" +
                      std::string(testing::kTestCables));
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  w.quick_window()->show();
  testing::pump(300ms);
  ToastLog toasts(w);
  SettingsBlocked blocked(home);

  w.invoke_workspace_id_entered(QStringLiteral("llm-abc123def456"));
  EXPECT_EQ(w.get_workspace_mode(), 2) << "the page says the workspace was not saved";
  testing::pump(1s);
  blocked.end();
  testing::pump(kSaveRetryPeriod + 1s);  // a retry would have run and been told by now
  EXPECT_EQ(toasts.count(kSettingsSaveFailedText), 0u) << toasts.listing();
  EXPECT_EQ(toasts.count(kSettingsSavedText), 0u) << toasts.listing();
  EXPECT_EQ(load_settings(home.settings_folder()).qwen_workspace_id, "");
  EXPECT_TRUE((*app)->exit());
  EXPECT_EQ(load_settings(home.settings_folder()).qwen_workspace_id, "");
}

// ---- A rotated sign-in that cannot be saved ----------------------------------------------------

// The start-up refresh rotates the sign-in and the new token cannot be written: the user is told,
// and as soon as the file can be written the watch writes it and says so, with no use of the
// account in between.
TEST(Recovery, ARotatedSignInThatCannotBeSavedIsToldAndSavedOnceItCan) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  services.sign_in(home);
  const std::filesystem::path token_file = home.settings_folder() / "auth.dpapi";
  FullDisk full(false);
  fill_as_the_next_refresh_is_answered(services.hosted, full);
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ToastLog toasts(w);
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return services.hosted.count("POST", "/v1/auth/refresh") >= 1 && w.get_signed_in() &&
           toasts.count(kSignInSaveFailedText) == 1;
  })) << toasts.listing();
  const std::size_t refreshes = services.hosted.count("POST", "/v1/auth/refresh");

  full.end();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return toasts.count(kSignInSavedText) == 1; }))
      << toasts.listing();
  auto stored = AuthTokenFile(token_file).load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE(services.hosted.refresh_token_valid(**stored)) << "the file holds the token in use";
  EXPECT_EQ(services.hosted.count("POST", "/v1/auth/refresh"), refreshes) << "saved without another refresh";
  EXPECT_TRUE((*app)->exit());
}

// The window closes before any retry could write the rotated sign-in: the exit writes it, and
// the next start is signed in.
TEST(Recovery, ARotatedSignInNotYetSavedIsSavedAtExit) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  services.sign_in(home);
  const std::filesystem::path token_file = home.settings_folder() / "auth.dpapi";
  {
    FullDisk full(false);
    fill_as_the_next_refresh_is_answered(services.hosted, full);
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    // The start-up's account work is over (the profile is shown): nothing uses the account
    // again before the exit.
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return services.hosted.count("POST", "/v1/auth/refresh") >= 1 && profile_shown(w);
    })) << text(w.get_account_name()) << " / " << text(w.get_account_message());
    testing::pump(300ms);
    ASSERT_NE(AuthTokenFile(token_file).load().value_or(std::nullopt), std::nullopt);
    EXPECT_FALSE(services.hosted.refresh_token_valid(*AuthTokenFile(token_file).load().value())) << "spent";
    full.end();
    EXPECT_TRUE((*app)->exit());  // no pass of the watch since the disk recovered
  }
  auto stored = AuthTokenFile(token_file).load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE(services.hosted.refresh_token_valid(**stored));
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return profile_shown(w);
  })) << text(w.get_account_message());
  EXPECT_TRUE((*app)->exit());
}


// The stored refresh token is spent by the first refresh; the new one cannot be written. The
// program stays signed in with it for the run and writes it as soon as it can (the next token
// use), so the next start is signed in too. A token the service then refuses signs out with the
// sign-in-again message instead of leaving the account pending for good.
TEST(Recovery, ARotatedSignInThatCannotBeSavedIsKeptAndSavedLater) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  services.hosted.set_access_lifetime(20);  // every use of the account refreshes
  services.sign_in(home);
  const std::filesystem::path token_file = home.settings_folder() / "auth.dpapi";
  const std::string first_bytes = file_bytes(token_file);
  {
    FullDisk full(false);
    fill_as_the_next_refresh_is_answered(services.hosted, full);
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return services.hosted.count("POST", "/v1/auth/refresh") >= 1 && services.hosted.count("GET", "/v1/me") >= 1 &&
             profile_shown(w);
    })) << text(w.get_account_name()) << " / " << text(w.get_account_message());
    EXPECT_EQ(file_bytes(token_file), first_bytes) << "nothing could be written";
    auto stored = AuthTokenFile(token_file).load();
    ASSERT_TRUE(stored && *stored);
    EXPECT_FALSE(services.hosted.refresh_token_valid(**stored)) << "the stored token is spent";

    full.end();
    const std::size_t refreshes = services.hosted.count("POST", "/v1/auth/refresh");
    w.invoke_sync_account_billing();  // the next use of the account
    // The account's requests refresh one after another (the lifetime is short); once they are
    // done the file holds the token the service takes.
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      if (services.hosted.count("POST", "/v1/auth/refresh") <= refreshes || w.get_account_message() != QString()) {
        return false;
      }
      auto now_stored = AuthTokenFile(token_file).load();
      return now_stored && *now_stored && services.hosted.refresh_token_valid(**now_stored);
    })) << "the file holds the token in use: " << text(w.get_account_message());
    testing::pump(300ms);
    stored = AuthTokenFile(token_file).load();
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE(services.hosted.refresh_token_valid(**stored)) << "nothing refreshes after the sync";
    EXPECT_TRUE((*app)->exit());
  }
  {
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return profile_shown(w);
    })) << "still signed in after a restart: " << text(w.get_account_name()) << " / " << text(w.get_account_message());
    EXPECT_TRUE((*app)->exit());
  }
  services.hosted.revoke_all_tokens();
  {
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return text(w.get_account_message()) == account_text::kSignInAgain;
    })) << text(w.get_account_name()) << " / " << text(w.get_account_message());
    EXPECT_FALSE(w.get_signed_in());
    EXPECT_FALSE(std::filesystem::exists(token_file)) << "a refused token is not kept";
    EXPECT_TRUE((*app)->exit());
  }
}

// The rotation's token cannot be saved (this user's protection key goes as the service answers
// the refresh, whose note was written) and the program exits: the exit notes the sign-in lost,
// yet the refresh that spent the token on disk is noted beside it. The next start asks again
// under the noted key, is signed in with the token the service rotated to, and says nothing of a
// lost sign-in.
TEST(Recovery, ASignInTheExitCouldNotSaveIsTakenUpAgainUnderItsNotedRefresh) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  services.sign_in(home);
  const std::filesystem::path token_file = home.settings_folder() / kAuthTokenFileName;
  const std::filesystem::path keys = home.root() / "data" / "Zorvel";
  const std::filesystem::path keys_aside = home.root() / "keys-aside";
  services.hosted.script("POST", "/v1/auth/refresh",
                         {.before_reply =
                              [&] {
                                std::filesystem::rename(keys, keys_aside);
                                std::ofstream(keys) << "a file where the key folder should be";
                              },
                          .answer_from_model = true});
  {
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    const auto& account = (*app)->context().account_client;
    ASSERT_TRUE(account);
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return services.hosted.count("POST", "/v1/auth/refresh") >= 1 && w.get_signed_in() && account->token_unsaved();
    })) << text(w.get_account_message());
    EXPECT_TRUE((*app)->exit());
  }
  std::filesystem::remove(keys);
  std::filesystem::rename(keys_aside, keys);

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return profile_shown(w);
  })) << text(w.get_account_name()) << " / " << text(w.get_account_message());
  EXPECT_NE(text(w.get_account_message()), kSignInLostAtExitText);
  std::vector<std::string> keys_sent;
  for (const auto& r : services.hosted.requests()) {
    if (r.method == "POST" && r.target == "/v1/auth/refresh") keys_sent.push_back(r.header("Idempotency-Key").value_or(""));
  }
  ASSERT_EQ(keys_sent.size(), 2u);
  EXPECT_EQ(keys_sent[1], keys_sent[0]) << "asked again under the noted key";
  auto stored = AuthTokenFile(token_file).load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE(services.hosted.refresh_token_valid(**stored));
  EXPECT_FALSE(std::filesystem::exists(home.settings_folder() / kRefreshNoteFileName));
  EXPECT_TRUE((*app)->exit());
}

// The disk is full from before the start: the start-up's refresh cannot be noted, so it waits and
// the window says why; the token on disk stays unspent, so the exit loses nothing and the next
// start is signed in.
TEST(Recovery, ARefreshThatCannotBeNotedWaitsAndTheNextStartIsSignedIn) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  services.sign_in(home);
  const std::filesystem::path token_file = home.settings_folder() / kAuthTokenFileName;
  const auto token = AuthTokenFile(token_file).load();
  ASSERT_TRUE(token && *token);
  {
    FullDisk full;
    auto app = Application::start(test_startup_options());
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    ToastLog toasts(w);
    ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return text(w.get_sign_in_save_notice()) == account_text::kRefreshWaits &&
             toasts.count(account_text::kRefreshWaits) == 1;
    })) << toasts.listing() << " / " << text(w.get_sign_in_save_notice());
    EXPECT_TRUE(w.get_signed_in());
    EXPECT_EQ(services.hosted.count("POST", "/v1/auth/refresh"), 0u);
    EXPECT_TRUE(services.hosted.refresh_token_valid(**token)) << "not spent";
    EXPECT_TRUE((*app)->exit());
  }
  EXPECT_EQ(AuthTokenFile(token_file).load(), token);
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return profile_shown(w);
  })) << text(w.get_account_name()) << " / " << text(w.get_account_message());
  EXPECT_NE(text(w.get_account_message()), kSignInLostAtExitText);
  EXPECT_TRUE(w.get_sign_in_save_notice().isEmpty());
  auto stored = AuthTokenFile(token_file).load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE(services.hosted.refresh_token_valid(**stored));
  EXPECT_TRUE((*app)->exit());
}

// ---- A failed appearance save ------------------------------------------------------------------

// The settings file cannot be replaced (a folder stands where this process's temporary file
// goes): dark mode switches, the user is told at once in the interface language, and the save
// is tried again until it succeeds; then the file holds dark mode.
TEST(Recovery, AFailedAppearanceSaveIsToldAndRetried) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\nui_language = \"en\"\n");
  const std::filesystem::path blocker =
      home.settings_folder() / ("settings." + std::to_string(::getpid()) + ".tmp");
  std::filesystem::create_directories(blocker / "in-the-way");
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  w.quick_window()->show();
  testing::pump(200ms);
  const std::string before = file_bytes(home.settings_folder() / "settings.toml");

  w.invoke_appearance_changed(true);
  ASSERT_TRUE(testing::pump_until(3s, [&] { return text(w.get_toast_text()) == kSettingsSaveFailedText; }))
      << "toast: " << text(w.get_toast_text());
  EXPECT_EQ(languages::translate_runtime_text(text(w.get_toast_text()), w.get_english_ui()),
            "Settings couldn't be saved. Your change is kept and saving will be retried.")
      << "the interface is in English";
  EXPECT_EQ(file_bytes(home.settings_folder() / "settings.toml"), before);

  std::filesystem::remove_all(blocker);
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return SettingsStore(home.settings_folder()).lock()->dark_mode;
  })) << "the retry saved it";
  EXPECT_TRUE(testing::pump_until(3s, [&] { return text(w.get_toast_text()) == kSettingsSavedText; }));
  EXPECT_TRUE((*app)->exit());
  EXPECT_TRUE(SettingsStore(home.settings_folder()).lock()->dark_mode);
}

// ---- Temporary files of dead processes ----------------------------------------------------------

// A pid that surely runs no process now: a child that has ended and was reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Start-up removes the temporaries of writers that no longer run and keeps those of live ones
// (process 1 always runs) and anything that is not a plain file; the files themselves stay.
TEST(Recovery, StaleTemporariesAreRemovedAtStart) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\ndark_mode = true\n");
  const auto folder = home.settings_folder();
  std::filesystem::create_directories(folder / "sessions");
  const std::string dead = std::to_string(ended_process());
  const std::vector<std::filesystem::path> stale = {
      folder / ("settings." + dead + ".tmp"), folder / ("credentials." + dead + ".1700000000000000000.tmp"),
      folder / ("auth.dpapi." + dead + ".0123456789abcdef.tmp"),
      folder / "sessions" / ("20250101-120000-abcd.json." + dead + ".tmp")};
  const std::vector<std::filesystem::path> kept = {folder / "settings.1.tmp",
                                                   folder / "sessions" / "20250101-120000-abcd.json.1.tmp",
                                                   folder / "sessions" / "20250101-120000-abcd.json.tmp",
                                                   folder / "notes.tmp"};
  for (const auto& path : stale) std::ofstream(path) << "half";
  for (const auto& path : kept) std::ofstream(path) << "live";
  std::filesystem::create_directories(folder / ("settings." + std::to_string(ended_process()) + ".tmp"));

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  for (const auto& path : stale) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(SettingsStore(folder).lock()->dark_mode) << "the settings themselves are read as before";
  EXPECT_TRUE((*app)->exit());
}

// A copy was killed in a token rotation after writing the new token's temporary file and before
// renaming it: the service has already retired the token in auth.dpapi. The next start takes the
// new token and stays signed in.
TEST(Recovery, ASignInRotatedByACopyKilledBeforeItsRenameIsKept) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  testing::FakeServices services;
  services.sign_in(home);
  const auto folder = home.settings_folder();
  services.hosted.revoke_all_tokens();  // the rotation retired the stored token...
  const std::string rotated = services.hosted.sign_in().refresh_token;  // ...and issued this one
  const auto left = folder / ("auth.dpapi." + std::to_string(ended_process()) + ".0123456789abcdef.tmp");
  ASSERT_TRUE(AuthTokenFile(left).save(rotated));

  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return testing::account_known(w); }))
      << text(w.get_account_name()) << " / " << text(w.get_account_message());
  EXPECT_FALSE(std::filesystem::exists(left));
  const auto stored = AuthTokenFile(folder / "auth.dpapi").load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE(services.hosted.refresh_token_valid(**stored));
  EXPECT_TRUE((*app)->exit());
}

// ---- A translation service that freezes mid-session ----------------------------------------------

// After the first caption the service answers nothing more, not even a ping. The session ends
// within the idle limit with the connection banner, the caption stays on screen and on disk.
TEST(Recovery, AFrozenServiceEndsTheSessionWithTheConnectionBanner) {
  PrivateHome home;
  home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n" +
                      std::string(testing::kTestCables));
  testing::FakeServices services;
  services.qwen.set_script(fakes::qwen_echo_script({.freeze_after_utterances = 1}));
  services.sign_in(home);
  providers::RuntimeSettings runtime;
  runtime.idle_limit = 2s;
  StartupOptions options = test_startup_options();
  options.sessions = std::make_shared<testing::EchoSessions>(services.qwen_url(), runtime);
  std::optional<testing::ScopedEnv> key(std::in_place, "ZORVEL_DASHSCOPE_API_KEY", "sk-echo-test");
  auto app = Application::start(options);
  key.reset();
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return testing::account_known(w) && w.get_mic_ready() && w.get_source_ready() && w.get_audio_route_ready();
  }));
  w.set_translating(true);
  w.invoke_start_translation();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return w.get_session_live(); }))
      << text(w.get_status_text()) << " / " << text(w.get_notice_text());
  auto spoken = testing::speak_into_microphone(home);
  ASSERT_TRUE(testing::pump_until(2 * zorvel::testing::kPatience, [&] {
    const auto rows = w.get_transcript_rows();
    return rows && !rows->empty();
  })) << text(w.get_notice_text());
  const auto frozen_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(spoken.get());

  ASSERT_TRUE(testing::pump_until(10s, [&] { return !w.get_translating(); })) << text(w.get_notice_text());
  const auto ended_after = std::chrono::steady_clock::now() - frozen_at;
  std::printf("frozen service ended after %lld ms (idle limit 2000 ms)\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended_after).count()));
  EXPECT_LT(ended_after, 6s);
  EXPECT_EQ(w.get_session_status_code(), static_cast<int>(SessionStatusCode::ConnectionFailed));
  EXPECT_NE(text(w.get_notice_text()).find(providers::kServiceSilentText), std::string::npos)
      << text(w.get_notice_text());
  ASSERT_TRUE(w.get_transcript_rows());
  EXPECT_FALSE(w.get_transcript_rows()->empty()) << "the caption stays on screen";
  EXPECT_TRUE((*app)->exit());
  const std::vector<Session> sessions = testing::archived_sessions(home);
  ASSERT_EQ(sessions.size(), 1u) << testing::archive_listing(home);
  EXPECT_FALSE(sessions[0].captions.empty());
}

}  // namespace
}  // namespace zorvel::app
