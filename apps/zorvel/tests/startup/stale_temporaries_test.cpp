// Which names are the program's own temporary files, and whose; which of them start-up removes.

#include "startup/stale_temporaries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zorvel::app {
namespace {

struct NameCase {
  const char* name;
  std::optional<pid_t> owner;
};

TEST(StaleTemporaries, OwnersAreReadFromTheProgramsOwnNamesOnly) {
  const NameCase cases[] = {
      {"settings.4242.tmp", 4242},
      {"credentials.4242.1700000000123456789.tmp", 4242},
      {"auth.dpapi.4242.00ff13a9c0de7b21.tmp", 4242},
      {"20250101-120000-abcd.json.4242.tmp", 4242},
      // Not ours, or naming no process: never touched.
      {"settings.toml", std::nullopt},
      {"settings.tmp", std::nullopt},
      {"settings.x42.tmp", std::nullopt},
      {"settings.0.tmp", std::nullopt},
      {"settings.99999999999.tmp", std::nullopt},
      {"credentials.4242.tmp", std::nullopt},
      {"credentials.4242.12ab.tmp", std::nullopt},
      {"auth.dpapi.tmp", std::nullopt},
      {"auth.dpapi.4242.XYZ.tmp", std::nullopt},
      {"20250101-120000-abcd.json.tmp", std::nullopt},
      {"../x.json.4242.tmp", std::nullopt},
      {"notes.4242.tmp", std::nullopt},
      {"settings.toml.unreadable-1700000000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_file_owner(c.name), c.owner) << c.name;
}

// Under a stale name: a plain file or a symbolic link (to a file elsewhere, or to nothing) goes,
// the link's target stays; a folder stays. A live writer's file stays.
TEST(StaleTemporaries, StaleFilesAndLinksGoWhatTheyLeadToAndFoldersStay) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-stale-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directory(folder / "sessions");
  std::ofstream(folder / "victim") << "untouched";
  std::ofstream(folder / "settings.7001.tmp") << "half";
  std::filesystem::create_symlink(folder / "victim", folder / "credentials.7002.1700000000000000000.tmp");
  std::filesystem::create_symlink(folder / "nowhere", folder / "sessions" / "20250101-120000-abcd.json.7003.tmp");
  std::filesystem::create_directory(folder / "auth.dpapi.7004.00ff.tmp");
  std::ofstream(folder / "settings.8001.tmp") << "live";
  const auto running = [](pid_t pid) { return pid >= 8000; };

  auto removed = remove_stale_temporaries(folder, running);
  std::sort(removed.begin(), removed.end());
  std::vector<std::filesystem::path> expected = {folder / "credentials.7002.1700000000000000000.tmp",
                                                 folder / "sessions" / "20250101-120000-abcd.json.7003.tmp",
                                                 folder / "settings.7001.tmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const auto& path : expected) EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
  std::ifstream victim(folder / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "untouched");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "auth.dpapi.7004.00ff.tmp"));
  EXPECT_TRUE(std::filesystem::exists(folder / "settings.8001.tmp"));
  std::filesystem::remove_all(folder);
}

TEST(StaleTemporaries, ThisProcessAndProcessOneRun) {
  EXPECT_TRUE(process_running(::getpid()));
  EXPECT_TRUE(process_running(1));
}

}  // namespace
}  // namespace zorvel::app
