// Which names are the program's own temporary files, and whose; which of them start-up removes.

#include "startup/stale_temporaries.hpp"

#include "account/token_file.hpp"

#include "../app_test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
      {"auth.dpapi.refreshing.4242.00ff13a9c0de7b21.tmp", 4242},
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
      {"auth.dpapi.refreshing.tmp", std::nullopt},
      {"auth.dpapi.refreshing.4242.tmp", std::nullopt},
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

// ---- The token a dead copy was saving ------------------------------------------------------------

// What stands in the settings folder under a token name before the start-up.
struct TokenFileSpec {
  enum class Kind { Token, Torn, OtherUsersKey, Unreadable, LinkToToken };
  std::string name;  // "auth.dpapi" or a temporary file name
  Kind kind = Kind::Token;
  std::string token;  // Token, Torn, OtherUsersKey, LinkToToken: the token it (nearly) holds
  int age = 0;        // seconds written before the newest moment (larger: older)
};

struct InterruptedSaveCase {
  const char* what;
  std::vector<TokenFileSpec> files;
  std::optional<std::string> signed_in_with;  // what auth.dpapi holds after the start-up
  bool unreadable_kept = false;               // an auth.dpapi.unreadable-<ms> holds the old bytes
  std::vector<std::string> left = {};         // temporary files still there (a live writer's)
};

// Writers 7xxx no longer run; 8xxx still do.
bool writer_runs(pid_t pid) { return pid >= 8000; }

TEST(StaleTemporaries, TheNewestWholeTokenOfADeadWriterIsTakenAndNothingElse) {
  using Kind = TokenFileSpec::Kind;
  const std::string dead_a = "auth.dpapi.7001.00ff13a9c0de7b21.tmp";
  const std::string dead_b = "auth.dpapi.7002.a1b2c3d4e5f60718.tmp";
  const std::string live = "auth.dpapi.8001.1122334455667788.tmp";
  const InterruptedSaveCase cases[] = {
      {"a rotation killed before its rename", {{"auth.dpapi", Kind::Token, "old", 5}, {dead_a, Kind::Token, "new", 1}}, "new"},
      {"a first sign-in killed before its rename", {{dead_a, Kind::Token, "new", 1}}, "new"},
      {"written within the same tick", {{"auth.dpapi", Kind::Token, "old", 1}, {dead_a, Kind::Token, "new", 1}}, "new"},
      {"older than auth.dpapi", {{"auth.dpapi", Kind::Token, "old", 1}, {dead_a, Kind::Token, "new", 5}}, "old"},
      {"torn", {{"auth.dpapi", Kind::Token, "old", 5}, {dead_a, Kind::Torn, "new", 1}}, "old"},
      {"protected with another key", {{"auth.dpapi", Kind::Token, "old", 5}, {dead_a, Kind::OtherUsersKey, "new", 1}},
       "old"},
      {"a link to a whole token elsewhere", {{"auth.dpapi", Kind::Token, "old", 5}, {dead_a, Kind::LinkToToken, "new", 1}},
       "old"},
      {"two dead writers: the newer", {{"auth.dpapi", Kind::Token, "old", 5}, {dead_a, Kind::Token, "new-a", 2},
                                       {dead_b, Kind::Token, "new-b", 1}}, "new-b"},
      {"the newer torn: the next", {{"auth.dpapi", Kind::Token, "old", 5}, {dead_a, Kind::Token, "new-a", 2},
                                    {dead_b, Kind::Torn, "new-b", 1}}, "new-a"},
      {"over an unreadable auth.dpapi, kept aside", {{"auth.dpapi", Kind::Unreadable, "", 5}, {dead_a, Kind::Token, "new", 1}},
       "new", true},
      {"a live writer's", {{"auth.dpapi", Kind::Token, "old", 5}, {live, Kind::Token, "new", 1}}, "old", false, {live}},
      // A note of a refresh is no token, though it holds one after its key.
      {"a dead writer's note of a refresh",
       {{"auth.dpapi", Kind::Token, "old", 5}, {"auth.dpapi.refreshing.7001.00ff13a9c0de7b21.tmp", Kind::Token,
                                                "5f0c1e9a-3b7d-4c2e-9a61-0d8e4b2f7c13\nnew", 1}},
       "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder home;
    const auto folder = home.path() / "Zorvel";
    std::filesystem::create_directories(folder);
    const platform::SecretStore store(home.path() / "keys");
    const platform::SecretStore other(home.path() / "other-keys");
    const timespec newest{1'800'000'000, 500'000'000};
    std::string unreadable_bytes = "not a token file";
    for (const auto& file : c.files) {
      const auto path = folder / file.name;
      switch (file.kind) {
        case Kind::Token:
          ASSERT_TRUE(AuthTokenFile(path, store).save(file.token));
          break;
        case Kind::OtherUsersKey:
          ASSERT_TRUE(AuthTokenFile(path, other).save(file.token));
          break;
        case Kind::Torn: {
          ASSERT_TRUE(AuthTokenFile(path, store).save(file.token));
          const std::string whole = testing::file_bytes(path);
          std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
          break;
        }
        case Kind::Unreadable:
          std::ofstream(path, std::ios::binary) << unreadable_bytes;
          break;
        case Kind::LinkToToken:
          ASSERT_TRUE(AuthTokenFile(home.path() / "elsewhere", store).save(file.token));
          std::filesystem::create_symlink(home.path() / "elsewhere", path);
          break;
      }
      const timespec written[2] = {{newest.tv_sec - file.age, newest.tv_nsec}, {newest.tv_sec - file.age, newest.tv_nsec}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), written, AT_SYMLINK_NOFOLLOW), 0);
    }

    (void)remove_stale_temporaries(folder, writer_runs, store);

    const auto held = AuthTokenFile(folder / "auth.dpapi", store).load();
    ASSERT_TRUE(held) << held.error().detail;
    EXPECT_EQ(*held, c.signed_in_with);
    std::vector<std::string> temporaries;
    std::vector<std::string> kept_aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".tmp")) temporaries.push_back(name);
      if (name.starts_with("auth.dpapi.unreadable-")) kept_aside.push_back(testing::file_bytes(entry.path()));
    }
    EXPECT_EQ(temporaries, c.left);
    EXPECT_EQ(kept_aside, c.unreadable_kept ? std::vector<std::string>{unreadable_bytes} : std::vector<std::string>{});
    if (std::filesystem::exists(home.path() / "elsewhere")) {
      EXPECT_EQ(AuthTokenFile(home.path() / "elsewhere", store).load().value_or(std::nullopt), "new");
    }
  }
}

// The newest whole token of a dead writer that cannot be taken (flushing it, setting an
// unreadable auth.dpapi aside or the rename over auth.dpapi fails) is the one the service may
// still take: it stays for the next start, which takes it, and standard error says why, naming the
// file and never the token. The older dead writer's token goes.
TEST(StaleTemporaries, ATokenThatCannotBeTakenIsKeptAndTakenAtTheNextStart) {
  const std::string newest = "auth.dpapi.7002.a1b2c3d4e5f60718.tmp";
  const std::string older = "auth.dpapi.7001.00ff13a9c0de7b21.tmp";
  struct Case {
    const char* what;
    bool unreadable;         // auth.dpapi holds bytes that are no token
    bool fsync_fails;
    std::string rename_fails_from;  // the file whose rename fails
    std::string said;        // why, on standard error
  };
  const Case cases[] = {
      {"the rename over auth.dpapi fails", false, false, newest, "cannot rename it to auth.dpapi: Input/output error"},
      {"flushing it fails", false, true, "", "cannot flush it: Input/output error"},
      {"setting the unreadable auth.dpapi aside fails", true, false, "auth.dpapi",
       "cannot set the unreadable auth.dpapi aside: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder home;
    const auto folder = home.path() / "Zorvel";
    std::filesystem::create_directories(folder);
    const platform::SecretStore store(home.path() / "keys");
    const timespec newest_time{1'800'000'000, 0};
    const std::pair<std::string, int> written[] = {{"auth.dpapi", 5}, {older, 2}, {newest, 1}};
    for (const auto& [name, age] : written) {
      if (name == "auth.dpapi" && c.unreadable) {
        std::ofstream(folder / name, std::ios::binary) << "not a token file";
      } else {
        ASSERT_TRUE(AuthTokenFile(folder / name, store).save("token-of-" + name));
      }
      const timespec times[2] = {{newest_time.tv_sec - age, 0}, {newest_time.tv_sec - age, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    const std::string before = testing::file_bytes(folder / "auth.dpapi");
    TokenTakingCalls failing;
    if (c.fsync_fails) {
      failing.fsync = [](int) {
        errno = EIO;
        return -1;
      };
    }
    if (!c.rename_fails_from.empty()) {
      failing.rename = [from = folder / c.rename_fails_from](const char* source, const char* target) {
        if (from == source) {
          errno = EIO;
          return -1;
        }
        return ::rename(source, target);
      };
    }

    ::testing::internal::CaptureStderr();
    (void)remove_stale_temporaries(folder, writer_runs, store, failing);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::file_bytes(folder / "auth.dpapi"), before);
    EXPECT_TRUE(std::filesystem::exists(folder / newest)) << "kept for the next start";
    EXPECT_FALSE(std::filesystem::exists(folder / older));
    EXPECT_NE(said.find("ZORVEL_STARTUP the sign-in that process 7002, which no longer runs, was saving (" + newest +
                        ") is kept for the next start: " + c.said),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("token-of-"), std::string::npos) << said;

    (void)remove_stale_temporaries(folder, writer_runs, store);
    const auto held = AuthTokenFile(folder / "auth.dpapi", store).load();
    ASSERT_TRUE(held) << held.error().detail;
    EXPECT_EQ(*held, "token-of-" + newest);
    EXPECT_FALSE(std::filesystem::exists(folder / newest));
  }
}

// A writer that saves token after token is killed at a random moment; the next start-up leaves
// auth.dpapi with the last token whose save returned or the one being saved, whole.
TEST(StaleTemporaries, AKilledTokenWriterLeavesItsLastTokenOrTheOneItWasSaving) {
  testing::TempFolder home;
  const auto folder = home.path() / "Zorvel";
  std::filesystem::create_directories(folder);
  const platform::SecretStore store(home.path() / "keys");
  ASSERT_TRUE(AuthTokenFile(folder / "auth.dpapi", store).save("token-0"));
  int progress[2];
  ASSERT_EQ(::pipe(progress), 0);
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AuthTokenFile writer(folder / "auth.dpapi", store);
      for (unsigned i = 1;; ++i) {
        if (writer.save("token-" + std::to_string(i))) (void)!::write(progress[1], &i, sizeof i);
      }
    }
    ::usleep(1000 + random() % 15000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The pipe holds every completed save of this round (a few KiB at most before the kill).
    unsigned done = 0;
    ::fcntl(progress[0], F_SETFL, O_NONBLOCK);
    for (unsigned i = 0; ::read(progress[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i);) done = i;

    (void)remove_stale_temporaries(folder, [child](pid_t pid) { return pid != child; }, store);
    const auto held = AuthTokenFile(folder / "auth.dpapi", store).load();
    ASSERT_TRUE(held && *held) << (held ? "none" : held.error().detail);
    if (done == 0) continue;  // killed before its first save returned: any earlier round's token
    EXPECT_TRUE(**held == "token-" + std::to_string(done) || **held == "token-" + std::to_string(done + 1))
        << **held << " after save " << done;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
  ::close(progress[0]);
  ::close(progress[1]);
}

TEST(StaleTemporaries, ThisProcessAndProcessOneRun) {
  EXPECT_TRUE(process_running(::getpid()));
  EXPECT_TRUE(process_running(1));
}

}  // namespace
}  // namespace zorvel::app
