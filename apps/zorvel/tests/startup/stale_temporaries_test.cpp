// Which names are the program's own temporary files, and whose.

#include "startup/stale_temporaries.hpp"

#include <gtest/gtest.h>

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

TEST(StaleTemporaries, ThisProcessAndProcessOneRun) {
  EXPECT_TRUE(process_running(::getpid()));
  EXPECT_TRUE(process_running(1));
}

}  // namespace
}  // namespace zorvel::app
