// The kept changes at the exit and at the next start on the same settings folder: a kept settings
// change that the exit can write leaves nothing to tell; one it cannot write is noted, and the
// next start tells it once.

#include "startup/kept_changes.hpp"

#include "settings/settings_store.hpp"
#include "../app_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <vector>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;

TEST(KeptChanges, TheExitWritesAKeptSettingsChangeOrNotesItLostForTheNextStartOnce) {
  struct Case {
    const char* name;
    bool writable_at_exit;
    std::vector<std::string_view> told_next;
  };
  for (const Case& c : {Case{"written at the exit", true, {}}, Case{"lost", false, {kSettingsLostAtExitText}}}) {
    SCOPED_TRACE(c.name);
    testing::TempFolder home;
    const fs::path settings = home.path() / "config" / "Zorvel";
    const std::string state = (home.path() / "state").string();
    const EnvLookup env = [state](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_STATE_HOME") return state;
      return std::nullopt;
    };
    fs::create_directories(settings);
    {
      KeptChanges kept(env, settings);
      kept.take_last_exit();
      EXPECT_TRUE(kept.last_exit_lines().empty());
      auto store = std::make_shared<SettingsStore>(settings);
      kept.keep_settings(store);
      const fs::path blocker = testing::block_settings_saves(settings);
      {
        auto lock = store->lock();
        lock->dark_mode = true;
        ASSERT_FALSE(lock.save());
      }
      if (c.writable_at_exit) fs::remove_all(blocker);
      kept.at_exit();
      EXPECT_EQ(store->unsaved(), !c.writable_at_exit);
      fs::remove_all(blocker);
    }
    EXPECT_EQ(load_settings(settings).dark_mode, c.writable_at_exit);
    KeptChanges next(env, settings);
    next.take_last_exit();
    EXPECT_EQ(next.last_exit_lines(), c.told_next);
    EXPECT_FALSE(next.sign_in_lost_at_last_exit());
    KeptChanges after(env, settings);
    after.take_last_exit();
    EXPECT_TRUE(after.last_exit_lines().empty()) << "told by one start only";
  }
}

}  // namespace
}  // namespace zorvel::app
