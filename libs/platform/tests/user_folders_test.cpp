// The per-user folders under the XDG rules, the process environment they are read from, and the
// folder key that names one folder however it is reached.

#include "zorvel/platform/user_folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

namespace zorvel::platform {
namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

// The returned function owns its copy of the map, so it stays valid after the argument is gone. A
// missing name gives nullopt and an empty value gives an empty text, so the tests can tell unset
// from empty.
EnvLookup lookup(Env env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

struct Kind {
  UserFolder kind;
  const char* variable;
};
// The order has to match the expected[] array of the table test below, which is paired with this
// one by index.
constexpr Kind kKinds[] = {
    {UserFolder::Config, "XDG_CONFIG_HOME"},
    {UserFolder::Data, "XDG_DATA_HOME"},
    {UserFolder::State, "XDG_STATE_HOME"},
    {UserFolder::Runtime, "XDG_RUNTIME_DIR"},
};

TEST(UserFolder, FollowsTheXdgRulesForEachKind) {
  using Folder = std::optional<fs::path>;
  const Folder none;
  struct Case {
    const char* name;
    Env env;  // "VAR" stands for the variable of the kind under test
    Folder config, data, state, runtime;
  };
  // With HOME=/h and a relative value, config falls back to /h/.config, while runtime gives
  // nothing because it has no fallback under HOME. Paths compare element by element, so "/v/"
  // differs from "/v" and the second row proves that the value is not normalised.
  const std::vector<Case> cases = {
      {"absolute value", {{"VAR", "/v"}, {"HOME", "/h"}}, "/v", "/v", "/v", "/v"},
      {"absolute value as written", {{"VAR", "/v/"}, {"HOME", "/h"}}, "/v/", "/v/", "/v/", "/v/"},
      {"relative value ignored", {{"VAR", "rel/v"}, {"HOME", "/h"}},
       "/h/.config", "/h/.local/share", "/h/.local/state", none},
      {"value relative to the working folder ignored", {{"VAR", "./v"}, {"HOME", "/h"}},
       "/h/.config", "/h/.local/share", "/h/.local/state", none},
      {"value starting with a tilde ignored", {{"VAR", "~/v"}, {"HOME", "/h"}},
       "/h/.config", "/h/.local/share", "/h/.local/state", none},
      {"empty value ignored", {{"VAR", ""}, {"HOME", "/h/"}},
       "/h/.config", "/h/.local/share", "/h/.local/state", none},
      {"unset value", {{"HOME", "/h"}}, "/h/.config", "/h/.local/share", "/h/.local/state", none},
      {"HOME missing", {}, none, none, none, none},
      {"HOME missing, absolute value", {{"VAR", "/v"}}, "/v", "/v", "/v", "/v"},
      {"HOME missing, relative value", {{"VAR", "v"}}, none, none, none, none},
      {"relative HOME ignored", {{"HOME", "h"}}, none, none, none, none},
      {"empty HOME ignored", {{"HOME", ""}}, none, none, none, none},
  };
  for (const Case& c : cases) {
    const Folder expected[] = {c.config, c.data, c.state, c.runtime};
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      SCOPED_TRACE(std::string(c.name) + ", " + kKinds[k].variable);
      Env env;
      // For the first row and k = 2 this builds {XDG_STATE_HOME=/v, HOME=/h}. The other three
      // variables stay unset, so a kind that read the wrong one would fail here.
      for (const auto& [name, value] : c.env) env[name == "VAR" ? kKinds[k].variable : name] = value;
      EXPECT_EQ(user_folder(kKinds[k].kind, lookup(env)), expected[k]);
    }
  }
}

// Every variable has a different value, so a mix-up shows in the result; the cache variable
// belongs to none of the four kinds and must never come through.
TEST(UserFolder, EachKindReadsItsOwnVariable) {
  const EnvLookup env = lookup({{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"},
                                {"XDG_RUNTIME_DIR", "/r"}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}});
  EXPECT_EQ(user_folder(UserFolder::Config, env), fs::path("/c"));
  EXPECT_EQ(user_folder(UserFolder::Data, env), fs::path("/d"));
  EXPECT_EQ(user_folder(UserFolder::State, env), fs::path("/s"));
  EXPECT_EQ(user_folder(UserFolder::Runtime, env), fs::path("/r"));
}

TEST(UserFolder, TheCallersHomeServesWhenTheVariableDoesNot) {
  const EnvLookup env = lookup({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}, {"XDG_RUNTIME_DIR", "rel"}});
  // The relative XDG_DATA_HOME is ignored, and the home given as third argument then replaces
  // HOME: the result lies under /account, not /h.
  EXPECT_EQ(user_folder(UserFolder::Data, env, fs::path("/account")), fs::path("/account/.local/share"));
  EXPECT_EQ(user_folder(UserFolder::Config, env, fs::path("")), fs::path(".config")) << "taken as given";
  // Passing nullopt differs from leaving the argument out: it switches the home fallback off
  // although HOME is set.
  EXPECT_EQ(user_folder(UserFolder::State, env, std::nullopt), std::nullopt) << "not HOME unless given";
  EXPECT_EQ(user_folder(UserFolder::Runtime, env, fs::path("/account")), std::nullopt);
  // A usable absolute variable still wins over the home the caller gives.
  EXPECT_EQ(user_folder(UserFolder::Config, lookup({{"XDG_CONFIG_HOME", "/c"}}), fs::path("/account")), fs::path("/c"));
}

// Sets variables of the process environment for one test and puts the old values back.
class ProcessEnvironment {
 public:
  void set(const char* name, const char* value) {
    // Has to run before the change, or the value saved would be the new one.
    remember(name);
    ::setenv(name, value, 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~ProcessEnvironment() {
    // A variable that was unset before is removed again rather than left empty, since the code
    // under test treats the two differently.
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  void remember(const char* name) {
    // Only the first change of a name is recorded. After unset, set to "" and set to "/x", the
    // saved value is still the one from before the test.
    if (saved_.contains(name)) return;
    const char* before = std::getenv(name);
    // Copies the text, because the pointer from getenv may become invalid with the next setenv or
    // unsetenv.
    saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
  }
  // nullopt means the variable was not set; an empty string means it was set to nothing.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ProcessEnvironmentLookup, ReadsTheEnvironmentAtEachLookup) {
  ProcessEnvironment process;
  process.unset("ZORVEL_USER_FOLDERS_TEST");
  // Made once, before the variable is set: the later expectations hold only if each call reads the
  // live environment instead of a snapshot.
  const EnvLookup env = process_environment();
  EXPECT_EQ(env("ZORVEL_USER_FOLDERS_TEST"), std::nullopt);
  process.set("ZORVEL_USER_FOLDERS_TEST", "");
  EXPECT_EQ(env("ZORVEL_USER_FOLDERS_TEST"), std::string()) << "set to the empty text is set";
  process.set("ZORVEL_USER_FOLDERS_TEST", "/x");
  EXPECT_EQ(env("ZORVEL_USER_FOLDERS_TEST"), std::string("/x"));
}

TEST(ProcessEnvironmentLookup, RelativeXdgFoldersLeaveTheProcessEnvironment) {
  struct Case {
    const char* name;
    const char* value;
    bool kept;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "rel/x", false},  {"XDG_DATA_HOME", "./data", false}, {"XDG_STATE_HOME", "", false},
      {"XDG_CACHE_HOME", "~/cache", false}, {"XDG_RUNTIME_DIR", "/run/user/7", true},
  };
  ProcessEnvironment process;
  // Going through the helper records all five old values before the call below removes some of
  // them, so the destructor can bring them back.
  for (const auto& c : cases) process.set(c.name, c.value);
  drop_relative_xdg_folders();
  for (const auto& c : cases) {
    const char* after = std::getenv(c.name);
    EXPECT_EQ(after != nullptr, c.kept) << c.name << "=" << c.value;
    if (c.kept && after) {
      EXPECT_STREQ(after, c.value) << c.name;
    }
  }
}

class FolderKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
    // and it holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "zorvel-folder-key-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing. Links are removed themselves,
    // not followed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_F(FolderKeyTest, OneFolderReachedSeveralWaysHasOneKey) {
  const fs::path folder = root_ / "home" / ".config" / "Zorvel";
  fs::create_directories(folder);
  fs::create_directories(root_ / "home" / "other");
  // Makes root_/link/.config/Zorvel a second route to the same folder, which a key built from the
  // plain path text would miss.
  fs::create_directory_symlink(root_ / "home", root_ / "link");
  const std::string key = folder_key(folder);
  ASSERT_EQ(key.size(), 32u);
  // isxdigit also accepts A-F, hence the second condition. all_of would pass on an empty key, but
  // the length check above has already ruled that out.
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); })) << key;
  const fs::path same[] = {
      folder / "",                                       // a trailing separator
      root_ / "home" / ".config" / "." / "Zorvel",       // "."
      root_ / "home" / "other" / ".." / ".config" / "Zorvel",  // ".."
      root_ / "link" / ".config" / "Zorvel",             // through a link
      root_ / "link" / ".config" / "Zorvel" / "",
  };
  for (const fs::path& path : same) EXPECT_EQ(folder_key(path), key) << path;
  // Guards against a key that is the same for everything.
  EXPECT_NE(folder_key(root_ / "home" / "other"), key);
}

// Neither of the two last path levels exists, so the key cannot depend on the folder being there;
// "." and a trailing separator must still make no difference.
TEST_F(FolderKeyTest, AFolderThatDoesNotExistYetHasItsKeyAndCreatesNothing) {
  const fs::path missing = root_ / "missing" / "Zorvel";
  EXPECT_EQ(folder_key(missing), folder_key(root_ / "missing" / "." / "Zorvel" / ""));
  EXPECT_NE(folder_key(missing), folder_key(root_ / "missing" / "Other"));
  // Checks the parent, so creating either level while computing the keys would be noticed.
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST(FolderKey, KeepsTheNameEarlierVersionsGave) {
  // The exit note of an earlier version is named by this key: a changed key would lose it.
  EXPECT_EQ(folder_key("/h/.config/Zorvel"), "9c313fe6207697d51f6e3809ad874712");
  // The trailing separator must not change the fixed key either.
  EXPECT_EQ(folder_key("/h/.config/Zorvel/"), "9c313fe6207697d51f6e3809ad874712");
}

}  // namespace
}  // namespace zorvel::platform
