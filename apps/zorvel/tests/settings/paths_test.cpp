/*
 * Checks how the settings and downloads folders are worked out from environment variables, without
 * reading the real environment. Each case holds a small map, `lookup` wraps it as the function the
 * path code queries, and `result_text` flattens a value or an error into one string so that both
 * compare the same way. The separator is an argument, so the Windows and Linux rules both run on
 * whichever platform builds the tests. The last test confirms that asking for a folder leaves the
 * disk untouched.
 */
#include "settings/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace zorvel::app {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The map is captured by value, so the returned function stays valid after a temporary `Env` is
// gone. A missing name gives nullopt but a name set to "" gives an empty string, and several cases
// below depend on that difference.
EnvLookup lookup(const Env& env) {
  return [env](std::string_view name) -> std::optional<std::string> {
    // std::less<> in `Env` lets find take the string_view directly, without building a std::string
    // key.
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

std::string result_text(const std::expected<std::string, std::string>& result) {
  return result ? *result : "error: " + result.error();
}

TEST(JoinPath, InsertsTheSeparatorOnlyWhenNeeded) {
  EXPECT_EQ(join_path('\\', "C:\\Data", "Zorvel"), "C:\\Data\\Zorvel");
  EXPECT_EQ(join_path('\\', "C:\\Data\\", "Zorvel"), "C:\\Data\\Zorvel");
  // A trailing '/' already counts as a separator even when the one asked for is a backslash.
  EXPECT_EQ(join_path('\\', "C:/Data/", "Zorvel"), "C:/Data/Zorvel");
  EXPECT_EQ(join_path('\\', "", "Zorvel"), "Zorvel");
  // Only the joint gets the separator; slashes inside either part stay as they are, hence the
  // mixed result.
  EXPECT_EQ(join_path('\\', "C:\\Users\\user", "AppData/Roaming"), "C:\\Users\\user\\AppData/Roaming");
  EXPECT_EQ(join_path('/', "/home/u", ".config"), "/home/u/.config");
  EXPECT_EQ(join_path('/', "/home/u/", ".config"), "/home/u/.config");
}

struct FolderCase {
  const char* name;
  Env env;
  std::string settings;   // the folder, or "error: " and the message
  std::string downloads;
};

void expect_folders(char separator, std::span<const FolderCase> cases) {
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_text(settings_dir(lookup(c.env), separator)), c.settings);
    EXPECT_EQ(result_text(downloads_dir(lookup(c.env), separator)), c.downloads);
  }
}

// Settings come from APPDATA, else from USERPROFILE plus AppData/Roaming. Downloads go under
// USERPROFILE or HOME, and into the settings folder when neither is set. HOME alone is therefore
// enough for downloads but not for settings.
TEST(UserFolders, WindowsRules) {
  const std::string missing = "error: APPDATA or USERPROFILE is required for Zorvel settings";
  const FolderCase cases[] = {
      {"APPDATA", {{"APPDATA", "C:\\Users\\user\\AppData\\Roaming"}},
       "C:\\Users\\user\\AppData\\Roaming\\Zorvel", "C:\\Users\\user\\AppData\\Roaming\\Zorvel\\Downloads"},
      {"only USERPROFILE", {{"USERPROFILE", "C:\\Users\\user"}},
       "C:\\Users\\user\\AppData/Roaming\\Zorvel", "C:\\Users\\user\\Downloads"},
      {"APPDATA only, downloads inside", {{"APPDATA", "D:\\Profile"}}, "D:\\Profile\\Zorvel",
       "D:\\Profile\\Zorvel\\Downloads"},
      {"empty APPDATA is used", {{"APPDATA", ""}, {"USERPROFILE", "C:\\Users\\user"}}, "Zorvel",
       "C:\\Users\\user\\Downloads"},
      {"trailing backslash", {{"APPDATA", "C:\\Data\\"}}, "C:\\Data\\Zorvel", "C:\\Data\\Zorvel\\Downloads"},
      {"HOME for downloads", {{"APPDATA", "C:\\A"}, {"HOME", "C:\\H"}}, "C:\\A\\Zorvel", "C:\\H\\Downloads"},
      {"nothing", {{"HOME", "C:\\H"}, {"XDG_CONFIG_HOME", "C:\\X"}}, missing, "C:\\H\\Downloads"},
      {"nothing at all", {}, missing, missing},
  };
  expect_folders('\\', cases);
}

// XDG_CONFIG_HOME and HOME are treated differently. An empty or relative XDG_CONFIG_HOME is
// skipped, so "rel/x" falls through to HOME, while HOME is taken as it stands: "" gives
// ".config/Zorvel" and "h" gives "h/.config/Zorvel". APPDATA and USERPROFILE still come first
// here.
TEST(UserFolders, LinuxRules) {
  const std::string missing =
      "error: APPDATA, USERPROFILE, XDG_CONFIG_HOME or HOME is required for Zorvel settings";
  const FolderCase cases[] = {
      {"HOME", {{"HOME", "/home/u"}}, "/home/u/.config/Zorvel", "/home/u/Downloads"},
      {"XDG_CONFIG_HOME", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg/"}}, "/cfg/Zorvel",
       "/home/u/Downloads"},
      {"empty XDG_CONFIG_HOME is unset", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}},
       "/home/u/.config/Zorvel", "/home/u/Downloads"},
      {"relative XDG_CONFIG_HOME is unset", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel/x"}},
       "/home/u/.config/Zorvel", "/home/u/Downloads"},
      {"XDG_CONFIG_HOME relative to the working folder is unset", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "./cfg"}},
       "/home/u/.config/Zorvel", "/home/u/Downloads"},
      {"XDG_CONFIG_HOME starting with a tilde is unset", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "~/cfg"}},
       "/home/u/.config/Zorvel", "/home/u/Downloads"},
      {"relative XDG_CONFIG_HOME and no HOME", {{"XDG_CONFIG_HOME", "rel/x"}},
       "error: APPDATA, USERPROFILE, XDG_CONFIG_HOME or HOME is required for Zorvel settings",
       "error: APPDATA, USERPROFILE, XDG_CONFIG_HOME or HOME is required for Zorvel settings"},
      {"APPDATA wins", {{"APPDATA", "/a"}, {"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/a/Zorvel",
       "/home/u/Downloads"},
      {"USERPROFILE keeps its meaning", {{"USERPROFILE", "/p"}, {"HOME", "/home/u"}},
       "/p/AppData/Roaming/Zorvel", "/p/Downloads"},
      {"XDG only", {{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/Zorvel", "/cfg/Zorvel/Downloads"},
      {"an empty HOME is used as set", {{"HOME", ""}}, ".config/Zorvel", "Downloads"},
      {"a relative HOME is used as set", {{"HOME", "h"}, {"XDG_CONFIG_HOME", "rel"}}, "h/.config/Zorvel", "h/Downloads"},
      {"nothing", {}, missing, missing},
  };
  expect_folders('/', cases);
}

TEST(UserFolders, AskingCreatesNothing) {
  const auto base = std::filesystem::temp_directory_path() / "zorvel-paths-never-created";
  // Clears anything an earlier run left, so that the final check speaks only about the two calls
  // below.
  std::filesystem::remove_all(base);
  ASSERT_TRUE(settings_dir(lookup({{"APPDATA", base.string()}}), '/'));
  ASSERT_TRUE(downloads_dir(lookup({{"APPDATA", base.string()}}), '/'));
  EXPECT_FALSE(std::filesystem::exists(base));
}

}  // namespace
}  // namespace zorvel::app
