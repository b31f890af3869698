/*
 * Exercises the settings store against real files in a temporary folder. Loading repairs or
 * defaults what it finds and writes nothing; saving goes through a lock on the store, writes the
 * whole record to a temporary file named after the process, and renames it over settings.toml. The
 * tests plant obstacles at those names, such as a folder, a FIFO or a hard link, and check both
 * the file and the record in memory afterwards. The last two tests cover several threads sharing
 * one store and a process killed while saving.
 */
#include "settings/settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "settings/settings_toml.hpp"

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own root. `folder_` is only named here, not created, so a test can see
// whether the store makes it.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvel-settings-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and `pattern`
    // holds the real name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "Zorvel";
  }
  void TearDown() override {
    // The error_code overload does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path store_file() const { return folder_ / "settings.toml"; }
  void write_file(const std::string& text) {
    // An ofstream does not create missing folders, so this has to come first.
    fs::create_directories(folder_);
    std::ofstream(folder_ / "settings.toml", std::ios::binary) << text;
  }
  std::string read_file(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder_)) result.push_back(entry.path().filename());
    // directory_iterator gives no fixed order; sorting lets callers compare against a literal
    // list.
    std::sort(result.begin(), result.end());
    return result;
  }

  fs::path root_;
  fs::path folder_;
};

// Runs `body` with standard error sent to a file and returns what was written.
std::string capture_stderr(const std::function<void()>& body) {
  char path[] = "/tmp/zorvel-stderr-XXXXXX";
  const int fd = ::mkstemp(path);
  // Redirecting the descriptor itself catches output however it is written, through stdio,
  // iostreams or write. It applies to the whole process, so what other threads print meanwhile
  // lands in the file too. The duplicate kept here is what restores the original afterwards.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  body();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  ::unlink(path);
  return out.str();
}

TEST_F(SettingsStoreTest, LoadRepairs) {
  const std::string workspace_url = "https://WS-7.cn-beijing.maas.aliyuncs.com/api";
  struct Case {
    const char* name;
    // A missing file and an empty one differ: the first leaves `onboarding_complete` false, the
    // second counts as existing settings and makes it true.
    std::optional<std::string> file;  // none: no file at all
    std::function<void(const Settings&)> check;
  };
  // When `qwen_realtime_clone` is absent it is derived: a top-level `qwen_voice` or a non-empty
  // `selected_qwen_clone` turns it off, otherwise it is on. An explicit flag wins, and keys under
  // [venue] do not count. A value of the wrong kind drops the whole record, so a bad `dark_mode`
  // also loses the valid "Serena" beside it.
  const Case cases[] = {
      {"no file", std::nullopt, [](const Settings& s) {
         EXPECT_EQ(s, Settings{});
         EXPECT_FALSE(s.onboarding_complete);
         EXPECT_TRUE(s.qwen_realtime_clone);
       }},
      {"empty file", "", [](const Settings& s) {
         EXPECT_TRUE(s.onboarding_complete);
         EXPECT_TRUE(s.qwen_realtime_clone);
       }},
      {"only qwen_voice", "qwen_voice = \"Serena\"", [](const Settings& s) {
         EXPECT_TRUE(s.onboarding_complete);
         EXPECT_FALSE(s.qwen_realtime_clone);
         EXPECT_EQ(s.qwen_voice, "Serena");
       }},
      {"only a selected clone", "selected_qwen_clone = \"v\"", [](const Settings& s) {
         EXPECT_FALSE(s.qwen_realtime_clone);
       }},
      {"an empty selected clone", "selected_qwen_clone = \"\"", [](const Settings& s) {
         EXPECT_TRUE(s.qwen_realtime_clone);
       }},
      {"selected clone with the flag", "selected_qwen_clone = \"v\"\nqwen_realtime_clone = true",
       [](const Settings& s) { EXPECT_TRUE(s.qwen_realtime_clone); }},
      {"venue keys play no part", "[venue]\nqwen_voice = \"Serena\"", [](const Settings& s) {
         EXPECT_TRUE(s.qwen_realtime_clone);
         EXPECT_TRUE(s.venue.qwen_realtime_clone);
       }},
      {"onboarding key present keeps its value", "onboarding_complete = false", [](const Settings& s) {
         EXPECT_FALSE(s.onboarding_complete);
       }},
      {"wrong kind in dark_mode", "dark_mode = \"yes\"\nqwen_voice = \"Serena\"", [](const Settings& s) {
         EXPECT_EQ(s, Settings{});
       }},
      {"number in provider", "provider = 1", [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
      {"not UTF-8", "provider = \"\xff\"", [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
      {"pending receipt", "voice_creations = [{attempt_id = \"a\", started_at_ms = 1, name = \"n\", "
                          "target = {Doubao = {slot = {Prepaid = {speaker_id = \"S_1\"}}}}, outcome = \"Pending\"}, "
                          "{attempt_id = \"b\", started_at_ms = 1, name = \"n\", "
                          "target = {Doubao = {slot = {Prepaid = {speaker_id = \"S_1\"}}}}, outcome = \"Rejected\"}]",
       [](const Settings& s) {
         ASSERT_EQ(s.voice_creations.size(), 2u);
         // Only the pending outcome is rewritten on load; the rejected one comes through
         // unchanged.
         EXPECT_EQ(s.voice_creations[0].outcome, CreationOutcome(OutcomeUnknown{}));
         EXPECT_EQ(s.voice_creations[1].outcome, CreationOutcome(OutcomeRejected{}));
       }},
      {"workspace address", "qwen_workspace_id = \"" + workspace_url + "\"", [](const Settings& s) {
         // The id is the first label of the host, in lower case: WS-7 becomes ws-7.
         EXPECT_EQ(s.qwen_workspace_id, "ws-7");
         EXPECT_EQ(s.usable_qwen_workspace_id(), "ws-7");
       }},
      {"empty workspace", "qwen_workspace_id = \"\"", [](const Settings& s) {
         EXPECT_EQ(s.qwen_workspace_id, "");
         EXPECT_EQ(s.usable_qwen_workspace_id(), "");
       }},
      {"workspace that fails normalisation", "qwen_workspace_id = \"evil.example/x\"", [](const Settings& s) {
         // Text that cannot be normalised is kept as written but reported as nullopt by the
         // accessor, whereas an empty id stays usable as "".
         EXPECT_EQ(s.qwen_workspace_id, "evil.example/x");
         EXPECT_EQ(s.usable_qwen_workspace_id(), std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the file of one case would still be there for the next.
    fs::remove_all(folder_);
    if (c.file) write_file(*c.file);
    c.check(load_settings(folder_));
  }
}

TEST_F(SettingsStoreTest, PendingStaysInTheFileUntilTheNextSave) {
  write_file("voice_creations = [{attempt_id = \"a\", started_at_ms = 1, name = \"n\", "
             "target = {Doubao = {slot = {Prepaid = {speaker_id = \"S_1\"}}}}, outcome = \"Pending\"}]");
  SettingsStore store(folder_);
  // The store has already loaded the file by now, so this shows that the repair exists in memory
  // only.
  EXPECT_NE(read_file(store.file()).find("Pending"), std::string::npos);
  // The temporary lock lasts to the end of the statement, so the save runs under it and the store
  // is free again on the next line.
  ASSERT_TRUE(store.lock().save());
  const std::string saved = read_file(store.file());
  EXPECT_EQ(saved.find("Pending"), std::string::npos);
  EXPECT_NE(saved.find("outcome = \"Unknown\""), std::string::npos);
}

TEST_F(SettingsStoreTest, FirstSaveCreatesTheFolderAndWritesTheWholeRecord) {
  SettingsStore store(folder_);
  {
    // Edits through the lock change the store's own record, and holding it until after the save
    // keeps other handlers out in between.
    auto lock = store.lock();
    lock->dark_mode = true;
    ASSERT_TRUE(lock.save());
  }
  // A single name also shows that the temporary file did not stay behind.
  EXPECT_EQ(names(), std::vector<std::string>{"settings.toml"});
  Settings expected;
  expected.dark_mode = true;
  EXPECT_EQ(read_file(store.file()), serialize_settings(expected).value());
  EXPECT_EQ(load_settings(folder_), expected);
}

TEST_F(SettingsStoreTest, SavingACopyLeavesTheLockedRecordAlone) {
  SettingsStore store(folder_);
  auto lock = store.lock();
  Settings copy = lock.settings();
  copy.ui_language = "en";
  // Saving a copy writes the argument and leaves memory as it was, so file and record differ until
  // the caller assigns the copy back through `settings()`.
  ASSERT_TRUE(lock.save(copy));
  EXPECT_EQ(lock->ui_language, "zh");
  EXPECT_EQ(load_settings(folder_).ui_language, "en");
}

TEST_F(SettingsStoreTest, LeftoverTemporaryFileIsNeitherReadNorAnObstacle) {
  write_file("provider = \"qwen\"");
  // This is the very name a save from this process uses, which is why the process id is in it.
  const fs::path temp = folder_ / ("settings." + std::to_string(::getpid()) + ".tmp");
  // The text is longer than a short record, so reusing the file without truncating it would leave
  // garbage at the end.
  std::ofstream(temp) << "provider = \"openai\"\nand a lot of garbage that is longer than the record";
  EXPECT_EQ(load_settings(folder_).provider, "qwen");
  SettingsStore store(folder_);
  ASSERT_TRUE(store.lock().save());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(load_settings(folder_).provider, "qwen");
}

TEST_F(SettingsStoreTest, FailedSavesReturnTheErrorAndKeepFileAndRecord) {
  // A file where the settings folder should be.
  std::ofstream(root_ / "blocked") << "x";
  // The path names a regular file, so no folder can be created or used there.
  SettingsStore blocked(root_ / "blocked");
  auto folder_error = blocked.lock().save();
  ASSERT_FALSE(folder_error);
  EXPECT_NE(folder_error.error().find("settings folder"), std::string::npos) << folder_error.error();

  // A writer failure: nothing is touched.
  write_file("provider = \"qwen\"");
  SettingsStore store(folder_);
  auto lock = store.lock();
  // The byte 0xff is not valid UTF-8, so the record cannot be serialised and the save fails before
  // it reaches the disk.
  lock->mic_source = "uid:\xff";
  EXPECT_FALSE(lock.save());
  EXPECT_EQ(read_file(store.file()), "provider = \"qwen\"");
  // A failed save does not roll the record back. The bad value stays in memory and has to be
  // replaced before the next step can get as far as the rename.
  EXPECT_EQ(lock->mic_source, "uid:\xff");

  // A rename failure (a folder in place of settings.toml): the error names the step.
  lock->mic_source = "default";
  fs::remove(store.file());
  // A file cannot be renamed over a folder, so the save gets through writing its temporary file
  // and fails at the last step.
  fs::create_directories(store.file() / "x");
  auto rename_error = lock.save();
  ASSERT_FALSE(rename_error);
  EXPECT_NE(rename_error.error().find("rename"), std::string::npos) << rename_error.error();
}

TEST_F(SettingsStoreTest, UnreadableFileIsKeptBesideBeforeTheFirstSave) {
  const std::string broken = "[[doubao_clones]]\nname = \"my voice\"\n# usage_approved missing\n";
  write_file(broken);
  // The injected clock fixes the number at the end of the kept file's name, so the test can spell
  // that name out.
  SettingsStore store(folder_, [] { return std::int64_t{1700000000123}; });
  EXPECT_EQ(store.lock().settings(), Settings{});
  EXPECT_EQ(read_file(store.file()), broken);  // loading writes nothing

  const std::string log = capture_stderr([&] { ASSERT_TRUE(store.lock().save()); });
  const fs::path kept = folder_ / "settings.toml.unreadable-1700000000123";
  // The old bytes must be set aside before the new record takes the name, or the user's only copy
  // would be lost.
  EXPECT_EQ(read_file(kept), broken);
  EXPECT_EQ(read_file(store.file()), serialize_settings(Settings{}).value());
  EXPECT_TRUE(log.starts_with("ZORVEL_SETTINGS ")) << log;
  EXPECT_NE(log.find(kept.string()), std::string::npos) << log;

  // Only the first save keeps a copy.
  const std::string second = capture_stderr([&] { ASSERT_TRUE(store.lock().save()); });
  // Nothing on standard error and no second kept file: after the first save, settings.toml is the
  // store's own.
  EXPECT_EQ(second, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"settings.toml", "settings.toml.unreadable-1700000000123"}));
}

// A FIFO planted at settings.toml: loading neither waits for a writer nor reads it; the
// defaults are used, the reason is written on standard error, and the first save keeps the FIFO
// beside as it keeps any unreadable file.
TEST_F(SettingsStoreTest, AFifoAtTheSettingsFileIsRefusedWithoutWaitingAndKept) {
  fs::create_directories(folder_);
  ASSERT_EQ(::mkfifo(store_file().c_str(), 0600), 0);
  // Declared out here so that the store is built on the other thread but can still be used after
  // it ends.
  std::optional<SettingsStore> store;
  std::string log;
  // Loading runs on its own thread so that an open that blocks shows up as a timeout after five
  // seconds instead of hanging the test run.
  auto loading = std::async(std::launch::async, [&] {
    log = capture_stderr([&] { store.emplace(folder_, [] { return std::int64_t{1700000000123}; }); });
  });
  const bool returned = loading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Opening a FIFO for reading waits for a writer, so a brief writer releases it. Without this,
  // the wait on the next line would not return.
  if (!returned) ::close(::open(store_file().c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go on
  loading.wait();
  ASSERT_TRUE(returned) << "loading waited in open() on a FIFO";
  EXPECT_EQ(store->lock().settings(), Settings{});
  EXPECT_NE(log.find("ZORVEL_SETTINGS"), std::string::npos) << log;
  EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;

  ASSERT_TRUE(store->lock().save());
  // The FIFO itself now bears the kept name, so it was moved there and not read and copied.
  EXPECT_TRUE(fs::is_fifo(folder_ / "settings.toml.unreadable-1700000000123"));
  // symlink_status does not follow links, so a link to a regular file would not pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store_file())));
  EXPECT_EQ(load_settings(folder_), Settings{});
}

// A hard link planted at this process's temporary name, to a file elsewhere: the save creates
// its own temporary and never writes through the link.
TEST_F(SettingsStoreTest, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  write_file("provider = \"qwen\"\n");
  std::ofstream(root_ / "elsewhere") << "someone else's file";
  // Both names share one file, so opening the planted one and writing to it would change
  // `elsewhere` as well.
  fs::create_hard_link(root_ / "elsewhere", folder_ / ("settings." + std::to_string(::getpid()) + ".tmp"));
  SettingsStore store(folder_);
  ASSERT_TRUE(store.lock().save());
  EXPECT_EQ(read_file(root_ / "elsewhere"), "someone else's file");
  // A count of 1 shows that the planted name is gone and that settings.toml is not the linked file
  // either.
  EXPECT_EQ(fs::hard_link_count(root_ / "elsewhere"), 1u);
  EXPECT_EQ(load_settings(folder_).provider, "qwen");
}

// A failed save of the record keeps its change unsaved until a save succeeds; a failed save of
// a copy drops the copy's change and leaves nothing unsaved (nor counts as a failure), and a
// retry that fails again counts none either.
TEST_F(SettingsStoreTest, OnlyAFailedSaveOfTheRecordLeavesItUnsaved) {
  SettingsStore store(folder_);
  const fs::path blocker = folder_ / ("settings." + std::to_string(::getpid()) + ".tmp");
  // The folder is not empty, so it cannot simply be unlinked or replaced, and each save fails
  // until it is removed further down.
  fs::create_directories(blocker / "x");
  {
    auto lock = store.lock();
    Settings copy = lock.settings();
    copy.dark_mode = true;
    ASSERT_FALSE(lock.save(copy));
  }
  // The failed copy was never part of the record, so nothing is left waiting to be written.
  EXPECT_FALSE(store.unsaved());
  EXPECT_EQ(store.save_failures(), 0u);

  {
    auto lock = store.lock();
    lock->ui_language = "en";
    ASSERT_FALSE(lock.save());
  }
  // Here the record itself holds the change, so the store remembers that memory is ahead of the
  // file.
  EXPECT_TRUE(store.unsaved());
  EXPECT_EQ(store.save_failures(), 1u);
  ASSERT_FALSE(store.retry_unsaved());
  EXPECT_EQ(store.save_failures(), 1u);
  {
    auto lock = store.lock();
    Settings copy = lock.settings();
    copy.dark_mode = true;
    ASSERT_FALSE(lock.save(copy));
  }
  EXPECT_TRUE(store.unsaved()) << "the kept change still waits";
  EXPECT_EQ(store.save_failures(), 1u);

  fs::remove_all(blocker);
  {
    auto lock = store.lock();
    // The copy starts from the record and so already contains ui_language "en". Writing it
    // therefore stores the waiting change too, which clears the unsaved state.
    Settings copy = lock.settings();
    copy.dark_mode = true;
    ASSERT_TRUE(lock.save(copy));
    // Brings memory in line with what was just written.
    lock.settings() = copy;
  }
  EXPECT_FALSE(store.unsaved()) << "the copy held the kept change too";
  EXPECT_EQ(load_settings(folder_).ui_language, "en");
}

TEST_F(SettingsStoreTest, ReadableOrMissingFilesAreNotKept) {
  SettingsStore missing(folder_);
  ASSERT_TRUE(missing.lock().save());
  // An empty file parses, so it counts as readable and is simply overwritten.
  write_file("");
  SettingsStore empty(folder_);
  ASSERT_TRUE(empty.lock().save());
  EXPECT_EQ(names(), std::vector<std::string>{"settings.toml"});
}

TEST_F(SettingsStoreTest, ConcurrentHandlersNeverInterleaveTheirSaves) {
  SettingsStore store(folder_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        // The lock covers both the edit and the save. If it were released between them, another
        // thread's edit could end up in this thread's save.
        auto lock = store.lock();
        lock->listen_source = fmt::format("app:/t{}/{}", t, i);
        lock->voice_creations.push_back({fmt::format("{}-{}", t, i), 1, "n",
                                         DoubaoCreationTarget{DoubaoVoiceSlot::prepaid("S_1")},
                                         OutcomeRejected{}, false});
        // A failed assertion here returns from this thread's function only; the other threads
        // carry on.
        ASSERT_TRUE(lock.save());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load_settings(folder_), store.lock().settings());
  // 4 threads times 25 saves is 100 receipts. A save made from a stale record would have dropped
  // some.
  EXPECT_EQ(load_settings(folder_).voice_creations.size(), 100u);
}

// A child process saves two different records in turn and is killed at varying moments; the
// file always loads as one of the two.
TEST_F(SettingsStoreTest, KilledSaveLeavesTheOldOrTheNewFile) {
  Settings first;
  first.onboarding_complete = true;
  // The 200 extra receipts make the two files very different in length, so a partly written one
  // would match neither.
  Settings second = first;
  for (int i = 0; i < 200; ++i) {
    second.voice_creations.push_back({fmt::format("attempt-{}", i), 1, "name",
                                      DoubaoCreationTarget{DoubaoVoiceSlot::prepaid("S_1")},
                                      OutcomeRejected{}, false});
  }
  {
    SettingsStore store(folder_);
    auto lock = store.lock();
    // A complete file is in place before the first child starts, so even a very early kill leaves
    // something to load.
    lock.settings() = first;
    ASSERT_TRUE(lock.save());
  }
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens a store of its own and loops until it is killed. `_exit` skips the exit
      // handlers inherited from the parent, and status 3 reaches the parent as a normal exit,
      // which fails its WIFSIGNALED check.
      SettingsStore store(folder_);
      for (unsigned i = 0;; ++i) {
        auto lock = store.lock();
        lock.settings() = i % 2 ? first : second;
        if (!lock.save()) ::_exit(3);
      }
    }
    // The rounds last 30, 50, 70, 90 and 110 ms, so the kill lands at different points of a save.
    // The loop also insists on at least 10 loads, however slow the machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30 + 20 * round);
    int loads = 0;
    while (std::chrono::steady_clock::now() < until || loads < 10) {
      const SettingsLoad loaded = load_settings_file(folder_ / "settings.toml");
      // Reads race with the child's saves here, so this checks that a reader does not meet a
      // half-written file either.
      ASSERT_FALSE(loaded.unreadable_file);
      ASSERT_TRUE(loaded.settings == first || loaded.settings == second);
      ++loads;
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting for the child ensures it has ended before the file is read for the last time, and
    // leaves no zombie behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const SettingsLoad after = load_settings_file(folder_ / "settings.toml");
    EXPECT_FALSE(after.unreadable_file);
    EXPECT_TRUE(after.settings == first || after.settings == second);
  }
}

}  // namespace
}  // namespace zorvel::app
