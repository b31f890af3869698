#include "settings/credentials.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SecretStore;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Collects everything written to standard output and standard error while it lives.
class OutputCapture {
 public:
  OutputCapture() {
    std::string pattern = (fs::temp_directory_path() / "zorvel-output-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    path_ = pattern;
    ::fflush(stdout);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~OutputCapture() {
    finish();
    fs::remove(path_);
  }
  std::string finish() {
    if (saved_out_ >= 0) {
      ::fflush(stdout);
      ::dup2(saved_out_, STDOUT_FILENO);
      ::dup2(saved_err_, STDERR_FILENO);
      ::close(saved_out_);
      ::close(saved_err_);
      saved_out_ = saved_err_ = -1;
    }
    return read_file(path_);
  }

 private:
  fs::path path_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvel-credentials-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The settings folder and the user's key folder both live in the test's own folder.
  CredentialsFile file_in(const fs::path& settings, const std::string& user = "user") const {
    CredentialsFile file;
    file.folder = settings;
    file.secrets = SecretStore(root_ / ("keys-" + user));
    return file;
  }
  CredentialsFile file() const { return file_in(root_ / "Zorvel"); }

  // Writes `text` into the credentials file, protected with the file's own key.
  void plant(const CredentialsFile& file, std::string_view text) const {
    fs::create_directories(file.folder);
    const auto blob = file.secrets->protect(bytes(text));
    ASSERT_TRUE(blob);
    write_file(file.path(), std::string(blob->begin(), blob->end()));
  }

  fs::path root_;
};

TEST(CredentialsToml, WritesPresentKeysInFieldOrder) {
  struct Case {
    Credentials record;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{.qwen = "sk-q"}, "qwen = \"sk-q\"\n"},
      {{.doubao = "", .openai = "o"}, "doubao = \"\"\nopenai = \"o\"\n"},
      {{.doubao = "d", .gemini = "g", .openai = "o", .qwen = "q"},
       "doubao = \"d\"\ngemini = \"g\"\nopenai = \"o\"\nqwen = \"q\"\n"},
  };
  for (const auto& c : cases) {
    const auto text = credentials_to_toml(c.record);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(credentials_from_toml(*text), c.record) << c.text;
  }
}

TEST(CredentialsToml, AnyKeyTextReadsBackUnchanged) {
  for (const std::string key : {"quote\" back\\slash", "tab\tnew\nline\r\x01\x1f\x7f", "密钥　ideographic",
                                "'''literal'''", "\"\"\"", "emoji 🙂 end"}) {
    const Credentials record{.gemini = key};
    const auto text = credentials_to_toml(record);
    ASSERT_TRUE(text) << key;
    const auto back = credentials_from_toml(*text);
    ASSERT_TRUE(back) << *text << back.error().message;
    EXPECT_EQ(*back, record);
  }
  // A key that is not UTF-8 would make the file unreadable: it is never written.
  const auto bad = credentials_to_toml({.doubao = std::string("ok\xff")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find("\xff"), std::string::npos);
}

TEST(CredentialsToml, Reading) {
  struct Case {
    std::string text;
    std::optional<Credentials> expected;  // nullopt: fails
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"", Credentials{}, ""},
      {"qwen = 'q'\ndoubao = \"d\"\n", Credentials{.doubao = "d", .qwen = "q"}, ""},
      {"\xEF\xBB\xBFgemini = \"g\"", Credentials{.gemini = "g"}, ""},
      {"extra = 5\nopenai = \"o\"\n[nested]\nqwen = 1\n[[list]]\nx = 1\n", Credentials{.openai = "o"}, ""},
      {"doubao = 5\n", std::nullopt,
       "TOML parse error at line 1, column 10: invalid type: integer, expected a string for key `doubao`"},
      {"gemini = \"g\"\n\nqwen = { a = \"b\" }\n", std::nullopt, "line 3, column 8: invalid type: map"},
      {"openai = [\"o\"]", std::nullopt, "invalid type: sequence, expected a string"},
      {"doubao = \"a\"\ndoubao = \"b\"\n", std::nullopt, "TOML parse error at line 2"},
      {"doubao = \"unterminated\n", std::nullopt, "TOML parse error at line 1"},
      {"qwen = \"ok\"\n\xC3\x28", std::nullopt, "stream did not contain valid UTF-8 (byte 12)"},
      {"qwen = \"\xED\xA0\x80\"", std::nullopt, "valid UTF-8"},
  };
  for (const auto& c : cases) {
    const auto result = credentials_from_toml(c.text);
    if (c.expected) {
      ASSERT_TRUE(result) << c.text << ": " << result.error().message;
      EXPECT_EQ(*result, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error().kind, CredentialsErrorKind::InvalidData) << c.text;
      EXPECT_NE(result.error().message.find(c.message_part), std::string::npos) << result.error().message;
    }
  }
}

TEST_F(CredentialsTest, SaveAndLoadRoundTrip) {
  const CredentialsFile f = file_in(root_ / "a" / "b" / "Zorvel");
  // First start: nothing there yet, not even the folder.
  const auto first = load_credentials(f);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, Credentials{});
  EXPECT_FALSE(fs::exists(root_ / "a"));

  const Credentials record{.doubao = "sk-doubao-1", .qwen = "sk-qwen-2"};
  const auto saved = save_credentials(f, record);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(names_in(f.folder), std::vector<std::string>{"credentials.dpapi"});
  struct stat info {};
  ASSERT_EQ(::stat(f.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string on_disk = read_file(f.path());
  EXPECT_EQ(on_disk.find("sk-doubao-1"), std::string::npos);
  EXPECT_EQ(on_disk.find("doubao"), std::string::npos);

  const auto back = load_credentials(f);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, record);

  // Clearing the last key is an ordinary save of an empty record.
  ASSERT_TRUE(save_credentials(f, Credentials{}));
  EXPECT_EQ(load_credentials(f), Credentials{});
}

TEST_F(CredentialsTest, ExtraKeyIsReadAndDroppedByTheNextSave) {
  const CredentialsFile f = file();
  plant(f, "gemini = \"g\"\nlegacy = \"old\"\n");
  auto record = load_credentials(f);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, Credentials{.gemini = "g"});
  ASSERT_TRUE(save_credentials(f, *record));
  const auto text = f.secrets->unprotect(bytes(read_file(f.path())));
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "gemini = \"g\"\n");
}

TEST_F(CredentialsTest, TemporaryFileIsNamedByProcessAndTimeAndCreatedExclusively) {
  CredentialsFile f = file();
  const auto instant = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  f.now = [instant] { return instant; };
  const std::string temp = "credentials." + std::to_string(::getpid()) + ".1700000000123456789.tmp";
  EXPECT_EQ(credentials_temp_name(instant), temp);

  ASSERT_TRUE(save_credentials(f, {.openai = "first"}));
  const std::string before = read_file(f.path());

  // A file already holding the temporary name fails the save; both files keep their bytes.
  write_file(f.folder / temp, "someone else's");
  const auto clash = save_credentials(f, {.openai = "second"});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, CredentialsErrorKind::Io);
  EXPECT_EQ(read_file(f.path()), before);
  EXPECT_EQ(read_file(f.folder / temp), "someone else's");

  // A clock before 1970 fails before anything is written.
  fs::remove(f.folder / temp);
  f.now = [] { return std::chrono::system_clock::time_point(-std::chrono::seconds(1)); };
  const auto early = save_credentials(f, {.openai = "third"});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "system clock is set before 1970");
  EXPECT_EQ(names_in(f.folder), std::vector<std::string>{"credentials.dpapi"});
  EXPECT_EQ(read_file(f.path()), before);
}

TEST_F(CredentialsTest, OnlyANonexistentFileCountsAsMissing) {
  struct Case {
    const char* what;
    std::function<CredentialsFile()> arrange;
    std::optional<CredentialsErrorKind> error;  // nullopt: loads as empty
  };
  const std::vector<Case> cases = {
      {"missing file", [&] { fs::create_directories(root_ / "m1"); return file_in(root_ / "m1"); }, std::nullopt},
      {"missing folder", [&] { return file_in(root_ / "m2" / "deeper"); }, std::nullopt},
      {"folder in its place",
       [&] {
         fs::create_directories(root_ / "d1" / "credentials.dpapi");
         return file_in(root_ / "d1");
       },
       CredentialsErrorKind::Io},
      {"settings folder is a file",
       [&] {
         write_file(root_ / "f1", "x");
         return file_in(root_ / "f1");
       },
       CredentialsErrorKind::Io},
      {"named pipe",
       [&] {
         fs::create_directories(root_ / "p1");
         EXPECT_EQ(::mkfifo((root_ / "p1" / "credentials.dpapi").c_str(), 0600), 0);
         return file_in(root_ / "p1");
       },
       CredentialsErrorKind::Io},
      {"plain TOML, never protected",
       [&] {
         fs::create_directories(root_ / "t1");
         write_file(root_ / "t1" / "credentials.dpapi", "doubao = \"d\"\n");
         return file_in(root_ / "t1");
       },
       CredentialsErrorKind::Protection},
      {"another user's file",
       [&] {
         const auto theirs = file_in(root_ / "u1", "other");
         EXPECT_TRUE(save_credentials(theirs, {.doubao = "d"}));
         return file_in(root_ / "u1");
       },
       CredentialsErrorKind::Protection},
      {"protected text that is not a record",
       [&] {
         const auto f = file_in(root_ / "r1");
         plant(f, "doubao = 7\n");
         return f;
       },
       CredentialsErrorKind::InvalidData},
  };
  for (const auto& c : cases) {
    const auto f = c.arrange();
    const auto result = load_credentials(f);
    if (!c.error) {
      ASSERT_TRUE(result) << c.what << ": " << result.error().message;
      EXPECT_EQ(*result, Credentials{}) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().kind, *c.error) << c.what << ": " << result.error().message;
    }
  }
}

TEST_F(CredentialsTest, AnotherUsersFileIsUnreadableForTheRunAndNeverOverwritten) {
  const CredentialsFile theirs = file_in(root_ / "Zorvel", "other");
  ASSERT_TRUE(save_credentials(theirs, {.gemini = "their-gemini-key"}));
  const std::string before = read_file(theirs.path());
  ASSERT_TRUE(file().secrets->protect(bytes("this user has a key of its own")));

  OutputCapture capture;
  const auto stored = StoredCredentials::load_at_startup(file());
  std::vector<KeySaveResult> results;
  for (int provider = 0; provider < 4; ++provider) {
    results.push_back(stored->set_key(provider, "new-key-" + std::to_string(provider)));
    results.push_back(stored->set_key(provider, std::nullopt));
  }
  const std::string output = capture.finish();

  EXPECT_FALSE(stored->readable());
  EXPECT_EQ(output,
            "ZORVEL_CREDENTIALS file unreadable: "
            "the protected data was made with another key or has been altered\n");
  for (const auto& result : results) EXPECT_EQ(result.outcome, KeySaveOutcome::Refused);
  EXPECT_EQ(stored->snapshot(), Credentials{});
  EXPECT_EQ(read_file(theirs.path()), before);
  EXPECT_EQ(names_in(root_ / "Zorvel"), std::vector<std::string>{"credentials.dpapi"});
}

TEST_F(CredentialsTest, KeyInADamagedFileNeverReachesOutput) {
  const std::string planted = "sk-PLANTED-0123456789abcdef";
  const std::vector<std::string> damaged = {
      "doubao = \"" + planted + "\n",                       // unterminated string
      "doubao = \"" + planted + "\"\ndoubao = \"x\"\n",     // key defined twice
      "\"" + planted + "\" = 1\n\"" + planted + "\" = 2\n",  // the key as a repeated key name
      planted + "\n",                                       // bare text
      "gemini = [\"" + planted + "\"]\n",                   // wrong kind holding the key
      "qwen = { value = \"" + planted + "\" }\n",
      "openai = 1234567890123\n",                           // a key that looks like a number
      "qwen = \"" + planted + "\xff\"\n",                   // invalid UTF-8 after the key
      "openai = \"" + planted + "\" junk\n",
  };
  int n = 0;
  for (const auto& text : damaged) {
    const CredentialsFile f = file_in(root_ / ("case" + std::to_string(n++)));
    plant(f, text);
    OutputCapture capture;
    const auto stored = StoredCredentials::load_at_startup(f);
    const std::string output = capture.finish();
    EXPECT_FALSE(stored->readable()) << text;
    EXPECT_TRUE(output.starts_with("ZORVEL_CREDENTIALS file unreadable: TOML parse error at line ") ||
                output.starts_with("ZORVEL_CREDENTIALS file unreadable: stream did not contain valid UTF-8"))
        << output;
    EXPECT_EQ(output.find("PLANTED"), std::string::npos) << output;
    EXPECT_EQ(output.find("1234567890123"), std::string::npos) << output;
  }
  // Unprotected bytes holding the key are refused before they are ever read as text.
  const CredentialsFile raw = file_in(root_ / "raw");
  fs::create_directories(raw.folder);
  write_file(raw.path(), "doubao = \"" + planted + "\"\n");
  OutputCapture capture;
  EXPECT_FALSE(StoredCredentials::load_at_startup(raw)->readable());
  EXPECT_EQ(capture.finish().find("PLANTED"), std::string::npos);
}

TEST_F(CredentialsTest, KeySavesChangeMemoryAndFile) {
  const CredentialsFile f = file();
  OutputCapture quiet;
  const auto stored = StoredCredentials::load_at_startup(f);
  EXPECT_EQ(quiet.finish(), "");
  ASSERT_TRUE(stored->readable());

  EXPECT_EQ(stored->set_key(3, "sk-qwen").outcome, KeySaveOutcome::Saved);
  EXPECT_EQ(stored->set_key(1, "AIza").outcome, KeySaveOutcome::Saved);
  EXPECT_EQ(stored->set_key(3, std::nullopt).outcome, KeySaveOutcome::Saved);
  EXPECT_EQ(stored->set_key(4, "nowhere").outcome, KeySaveOutcome::UnknownProvider);
  EXPECT_EQ(stored->set_key(-1, "nowhere").outcome, KeySaveOutcome::UnknownProvider);
  EXPECT_EQ(stored->snapshot(), Credentials{.gemini = "AIza"});
  EXPECT_EQ(load_credentials(f), Credentials{.gemini = "AIza"});

  // A save that cannot happen keeps the change in memory only.
  const CredentialsFile blocked = file_in(root_ / "blocked" / "Zorvel");
  write_file(root_ / "blocked", "a file where the folder should be");
  StoredCredentials unsaved(blocked, {}, true);
  const auto result = unsaved.set_key(0, "sk-d");
  EXPECT_EQ(result.outcome, KeySaveOutcome::SaveFailed);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind, CredentialsErrorKind::Io);
  EXPECT_EQ(unsaved.snapshot(), Credentials{.doubao = "sk-d"});
}

TEST_F(CredentialsTest, ConcurrentSavesNeverInterleave) {
  CredentialsFile f = file();
  // The clock is read once inside every save: each save lingers there for a millisecond, asleep
  // on a condition that a second save arriving meanwhile ends at once (an overlap). Asleep, not
  // spinning: busy threads on the same processors cannot starve it.
  std::mutex lock;
  std::condition_variable arrived;
  int saving = 0;
  bool overlapped = false;
  f.now = [&] {
    std::unique_lock held(lock);
    if (++saving > 1) {
      overlapped = true;
      arrived.notify_all();
    }
    arrived.wait_for(held, 1ms, [&] { return overlapped; });
    --saving;
    return std::chrono::system_clock::now();
  };
  const auto stored = StoredCredentials::load_at_startup(f);
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int provider = 0; provider < 4; ++provider) {
    threads.emplace_back([&, provider] {
      for (int i = 0; i < kRounds; ++i) {
        const auto r = stored->set_key(provider, fmt::format("key-{}-{}", provider, i));
        if (r.outcome != KeySaveOutcome::Saved) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(overlapped);

  // Every save wrote the whole record as it stood after its own change: the file ends with
  // every provider's last key, as memory does, and no temporary file is left.
  const Credentials expected{.doubao = "key-0-39", .gemini = "key-1-39", .openai = "key-2-39", .qwen = "key-3-39"};
  EXPECT_EQ(stored->snapshot(), expected);
  EXPECT_EQ(load_credentials(f), expected);
  EXPECT_EQ(names_in(f.folder), std::vector<std::string>{"credentials.dpapi"});
}

TEST(CredentialsLines, ShowPresenceOnly) {
  EXPECT_EQ(credentials_presence_line({.doubao = true, .qwen = false, .qwen_workspace = true, .gemini = false}),
            "ZORVEL_CREDENTIALS doubao=true qwen=false qwen_workspace=true gemini=false");
  EXPECT_EQ(credentials_unreadable_line({CredentialsErrorKind::Io, "cannot open x: Permission denied"}),
            "ZORVEL_CREDENTIALS file unreadable: cannot open x: Permission denied");
}

}  // namespace
}  // namespace zorvel::app
