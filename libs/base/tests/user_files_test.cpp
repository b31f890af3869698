/*
 * Checks reading regular files and keeping files and folders private, against real entries in a
 * temporary folder. The fixture makes a fresh folder for each test and fixes the umask, so the
 * permission bits the tests compare do not depend on the environment. Tests create entries below
 * that folder, call the function under test, then look at the result and at what is left on disk.
 */
#include "zorvel/base/user_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zorvel::base {
namespace {

namespace fs = std::filesystem;

class UserFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "zorvel-user-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // With umask 022 a plain new file gets 0666 less 022, which is 0644. The umask belongs to the
    // whole process, so TearDown puts the old one back.
    saved_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_umask_);
    std::error_code ignored;
    // The overload with an error code does not throw for a file system error, so a failed cleanup
    // does not fail the test.
    fs::remove_all(dir_, ignored);
  }
  static void write_plain(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits together with setuid, setgid
    // and sticky.
    return info.st_mode & 07777;
  }

  fs::path dir_;
  // The initial value is what TearDown restores if SetUp stops at mkdtemp, before the real one is
  // saved.
  mode_t saved_umask_ = 022;
};

// What stands under the name decides: a regular file is read (through a link unless refused);
// anything else is refused at once with what it is, and left where it is. A FIFO without a
// writer would block a plain open() for good.
TEST_F(UserFilesTest, OnlyARegularFileIsReadAndNothingElseBlocksOrIsTouched) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    FileReadOptions options;
    std::optional<FileReadStep> failure;  // none: reads "content"
    int error_number;
  };
  const auto regular = [](const fs::path& at) { write_plain(at, "content"); };
  const auto link = [this](const fs::path& at) {
    write_plain(dir_ / "elsewhere", "content");
    fs::create_symlink(dir_ / "elsewhere", at);
  };
  const Case cases[] = {
      {"regular file", regular, {}, std::nullopt, 0},
      {"symbolic link, followed", link, {}, std::nullopt, 0},
      {"symbolic link, refused", link, {.follow_symlink = false}, FileReadStep::Open, ELOOP},
      {"missing", [](const fs::path&) {}, {}, FileReadStep::Open, ENOENT},
      {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, {}, FileReadStep::NotRegularFile,
       EINVAL},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }, {}, FileReadStep::NotRegularFile, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one name, so each must clear it at the end of its turn. For a link,
    // remove_all deletes the link itself and not its target.
    const fs::path path = dir_ / "settings.toml";
    c.make(path);
    const auto read = read_regular_file(path, c.options);
    if (!c.failure) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, "content");
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().step, *c.failure);
      EXPECT_EQ(read.error().error_number, c.error_number);
      // Only ENOENT counts as missing; a refused link (ELOOP) or a folder (EINVAL) does not.
      EXPECT_EQ(read.error().missing(), c.error_number == ENOENT);
      EXPECT_EQ(read.error().path, path);
      if (c.failure == FileReadStep::NotRegularFile) {
        EXPECT_EQ(read.error().message(), "cannot read " + path.string() + ": not a regular file");
        // symlink_status looks at the name itself without following a link.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left where it is";
      }
    }
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

TEST_F(UserFilesTest, MakePrivateNarrowsAFileOpenToOthersAndKeepsItsContent) {
  const fs::path path = dir_ / "20250101-120000-abcd.json";
  write_plain(path, "{}");
  ::chmod(path.c_str(), 0644);
  // A read with default options comes first, to show that reading alone leaves the mode as it is.
  ASSERT_TRUE(read_regular_file(path));
  EXPECT_EQ(mode_of(path), 0644u) << "only when asked";
  const auto read = read_regular_file(path, {.make_private = true});
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "{}");
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(UserFilesTest, PrivateFolderIsCreatedOrNarrowedTo0700) {
  // Two parent folders are missing as well, so the call has to create the whole chain; the mode is
  // checked on the last folder.
  const fs::path fresh = dir_ / "missing" / "parents" / "sessions";
  ASSERT_TRUE(make_private_folder(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u) << "under umask 022";

  const fs::path existing = dir_ / "sessions";
  fs::create_directory(existing);
  ::chmod(existing.c_str(), 0755);
  write_plain(existing / "kept.json", "{}");
  ASSERT_TRUE(make_private_folder(existing));
  EXPECT_EQ(mode_of(existing), 0700u);
  EXPECT_TRUE(fs::exists(existing / "kept.json"));

  write_plain(dir_ / "a-file", "x");
  const auto refused = make_private_folder(dir_ / "a-file");
  ASSERT_FALSE(refused);
  // Comparing with std::errc goes through the error condition, so a matching system error compares
  // equal too.
  EXPECT_EQ(refused.error(), std::errc::not_a_directory);
  EXPECT_EQ(mode_of(dir_ / "a-file"), 0644u);
}

}  // namespace
}  // namespace zorvel::base
