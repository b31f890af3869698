// The note an exit leaves for the next start: where it goes (outside the settings folder, one per
// settings folder), what it holds, and that reading it takes it.

#include "startup/exit_note.hpp"

#include "../app_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;

// The lookup owns its map, so it stays valid after the argument is gone. A name not in the map
// gives nullopt, while one mapped to an empty string gives that empty string.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ExitNote, OneNotePerSettingsFolderInTheStateFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<fs::path> folder;  // the note's folder
  };
  const std::vector<Case> cases = {
      {"state home", {{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, fs::path("/s/Zorvel")},
      {"home", {{"HOME", "/h"}}, fs::path("/h/.local/state/Zorvel")},
      {"a relative state home is ignored", {{"XDG_STATE_HOME", "rel"}, {"HOME", "/h"}}, fs::path("/h/.local/state/Zorvel")},
      {"neither", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = exit_note_path(env_of(c.env), "/h/.config/Zorvel");
    // A mismatch ends the test here, so `*c.folder` below is read only when it holds a value.
    ASSERT_EQ(path.has_value(), c.folder.has_value());
    if (path) {
      EXPECT_EQ(path->parent_path(), *c.folder);
    }
  }
  const EnvLookup env = env_of({{"HOME", "/h"}});
  // Two spellings of one folder must give one note, or a start that spells the path differently
  // would not find what the exit left.
  EXPECT_EQ(exit_note_path(env, "/h/.config/Zorvel"), exit_note_path(env, "/h/.config/./Zorvel/"));
  EXPECT_NE(exit_note_path(env, "/h/.config/Zorvel"), exit_note_path(env, "/other/.config/Zorvel"));
}

TEST(ExitNote, WhatIsWrittenIsTakenOnceAndAFingerprintNamesTheFilesBytes) {
  testing::TempFolder folder;
  const fs::path note = folder.path() / "state" / "Zorvel" / "exit-x.txt";
  // Not even the parent folders exist yet, and taking still gives nullopt. The first write below
  // has to make them.
  EXPECT_EQ(take_exit_note(note), std::nullopt);
  for (const ExitNote& written : {ExitNote{true, std::nullopt}, ExitNote{false, "abc"}, ExitNote{true, "missing"}}) {
    ASSERT_TRUE(write_exit_note(note, written));
    // The mask leaves out the set-id and sticky bits; the rest must be exactly 0700, with nothing
    // for group or others.
    EXPECT_EQ((fs::status(note.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_EQ(take_exit_note(note), written);
    EXPECT_FALSE(fs::exists(note)) << "taken";
  }
  const fs::path file = folder.path() / "auth.dpapi";
  EXPECT_EQ(file_fingerprint(file), "missing");
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before the
  // fingerprint reads it.
  std::ofstream(file) << "one";
  const std::string one = file_fingerprint(file);
  EXPECT_EQ(one.size(), 64u);
  // Opening truncates, so the file goes from three bytes to three other bytes: a fingerprint taken
  // from the size alone would fail here.
  std::ofstream(file) << "two";
  EXPECT_NE(file_fingerprint(file), one);
}

}  // namespace
}  // namespace zorvel::app
