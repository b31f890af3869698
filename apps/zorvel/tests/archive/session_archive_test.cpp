/*
 * Runs the session archive on real files in a temporary folder and checks what ends up on disk, in
 * the view and in SubRip exports. In the fixture, time moves only through advance, and a write may
 * still be pending when an archive call returns, so tests call flush before they read a file. The
 * usual path is a begin, sync_captions with a snapshot of the rows, finish_active, flush, then
 * file_of or read_text. Failures are provoked by putting a directory or a plain file where the
 * archive needs something else.
 */
#include "archive/session_archive.hpp"
#include "archive/subrip_export.hpp"

#include "archive_test_support.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::TempFolder;
using testing::utc;
using testing::write_text;

constexpr auto kFlushLimit = std::chrono::milliseconds(20'000);

// A temporary archive folder, a manual steady clock, a settable UTC clock and the reported
// write failures.
class SessionArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  // The old archive is released before the folder is loaded again, so tests call this after
  // placing files by hand to have them read as after a restart. Both callbacks take the fixture's
  // mutex, which is not recursive: a test must not hold it while calling into the archive, as a
  // begin asks for the time.
  void open() {
    archive.reset();
    ArchiveOptions options;
    options.steady = &clock;
    options.utc_now = [this] {
      std::lock_guard lock(mutex);
      return now;
    };
    options.on_write_failure = [this](const WriteFailure& failure) {
      std::lock_guard lock(mutex);
      failures.push_back(failure);
    };
    auto loaded = load_archive(folder.path(), std::move(options));
    ASSERT_TRUE(loaded);
    archive = *loaded;
  }

  // Moves both clocks by the same amount, so that caption offsets and start and end times agree.
  // The steady clock goes first, without the mutex, which leaves utc_now free to run meanwhile;
  // for that moment it still gives the earlier time.
  void advance(std::chrono::milliseconds d) {
    clock.advance(d);
    std::lock_guard lock(mutex);
    now += d;
  }

  // Reads the record from disk, past the archive's own memory, so a check on it shows what was
  // really written. Empty for a missing file, for a directory standing at that path and for text
  // that does not parse.
  std::optional<Session> file_of(const std::string& id) {
    const auto path = folder / (id + ".json");
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    auto session = parse_session(read_text(path));
    if (!session) return std::nullopt;
    return *session;
  }

  void flush() { EXPECT_EQ(archive->flush(kFlushLimit), std::nullopt); }

  static std::vector<CaptionListRow> rows(std::initializer_list<const char*> originals) {
    std::vector<CaptionListRow> result;
    for (const char* original : originals) result.push_back({original, std::string("t-") + original, true});
    return result;
  }

  TempFolder folder;
  base::ManualClock clock;
  std::mutex mutex;
  UtcNanoseconds now = utc(2025, 3, 14, 8, 15, 2, 417);
  std::vector<WriteFailure> failures;
  // Declared last so that it is destroyed first: until then the archive holds a pointer to clock
  // and callbacks that use mutex, now and failures.
  std::shared_ptr<SessionArchive> archive;
};

TEST_F(SessionArchiveTest, BeginWritesTheNewSessionAndMakesItActive) {
  const std::string id = archive->begin_meeting("豆包同声传译", "中文 ⇄ English", "zh", "en");
  EXPECT_TRUE(id.starts_with("20250314T081502.417Z-"));
  EXPECT_EQ(archive->active_id(), id);
  EXPECT_EQ(archive->active_mode(), "meeting");
  flush();
  auto file = file_of(id);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->provider, "豆包同声传译");
  EXPECT_EQ(file->started_at, now);
  EXPECT_FALSE(file->ended_at);
  EXPECT_TRUE(file->captions.empty());
}

// In milliseconds since the begin: the copy made at 1900 is written at 2000, and the one made at
// 2000 is written at 4000. The elapsed time recorded is that of the copy which first held the
// caption, 1900 and 2000, not that of the write.
TEST_F(SessionArchiveTest, CaptionCopiesAreWrittenAtMostEveryTwoWholeSeconds) {
  const std::string id = archive->begin_meeting("p", "d", "zh", "en");
  flush();
  advance(1900ms);
  ASSERT_TRUE(archive->sync_captions(id, rows({"a"})));
  flush();
  EXPECT_TRUE(file_of(id)->captions.empty()) << "1.9 s after the begin nothing is written";
  advance(100ms);
  flush();
  ASSERT_EQ(file_of(id)->captions, std::vector<Caption>({Caption{true, "a", "t-a", 1900}}))
      << "2.0 s after the begin it is";
  ASSERT_TRUE(archive->sync_captions(id, rows({"a", "b"})));
  advance(1999ms);
  flush();
  EXPECT_EQ(file_of(id)->captions.size(), 1u) << "1.999 s after that write are not two whole seconds";
  advance(1ms);
  flush();
  const auto written = file_of(id)->captions;
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].elapsed_ms, 2000u);
}

// A change that comes within two seconds of the last write waits for nothing but those two
// seconds: no further caption and no stop is needed for it to reach the disk (a program killed
// later keeps it). The spacing counts from that write for the next change.
TEST_F(SessionArchiveTest, AHeldBackChangeIsWrittenWhenTheTwoSecondsAreOver) {
  using Rows = std::vector<CaptionListRow>;
  const std::string id = archive->begin_meeting("p", "d", "zh", "en");
  advance(2500ms);
  archive->sync_captions(id, rows({"a"}));
  flush();
  ASSERT_EQ(file_of(id)->captions.size(), 1u) << "2.5 s after the begin the copy is written at once";

  // Caption b first appears at 3000 and gets its translation at 3500, both after the write at
  // 2500. One write at 4500 carries the latest text with 3000 as the elapsed time: a further
  // change neither restarts the wait nor moves the offset.
  advance(500ms);
  archive->sync_captions(id, Rows{{"a", "t-a", true}, {"b", "", false}});
  advance(500ms);
  archive->sync_captions(id, Rows{{"a", "t-a", true}, {"b", "t-b", false}});
  advance(900ms);
  flush();
  EXPECT_EQ(file_of(id)->captions.size(), 1u) << "1.9 s after the last write nothing more is written";
  advance(100ms);
  flush();
  auto written = file_of(id)->captions;
  ASSERT_EQ(written.size(), 2u) << "2.0 s after the last write the held-back captions are";
  EXPECT_EQ(written[1], (Caption{false, "b", "t-b", 3000}));

  advance(1000ms);
  archive->sync_captions(id, Rows{{"a", "t-a", true}, {"b", "t-b", false}, {"c", "t-c", true}});
  advance(900ms);
  flush();
  EXPECT_EQ(file_of(id)->captions.size(), 2u) << "the next change waits for two seconds after that write";
  advance(100ms);
  flush();
  EXPECT_EQ(file_of(id)->captions.size(), 3u);

  // A finish before the two seconds are over writes the change itself; nothing follows it.
  advance(1000ms);
  archive->sync_captions(id, Rows{{"a", "t-a", true}, {"b", "t-b", false}, {"c", "t-c", true}, {"d", "t-d", false}});
  ASSERT_TRUE(archive->finish_active());
  flush();
  // The finish comes at 7500, one second after the write at 6500, when d would otherwise be due at
  // 8500. The text is kept to show that passing that moment changes nothing in the file.
  const auto finished = read_text(folder / (id + ".json"));
  EXPECT_EQ(file_of(id)->captions.size(), 4u);
  advance(5000ms);
  flush();
  EXPECT_EQ(read_text(folder / (id + ".json")), finished);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(failures.empty());
}

TEST_F(SessionArchiveTest, AShrinkingSnapshotCutsCaptionsAndKeepsTheirFirstElapsedTime) {
  const std::string id = archive->begin_meeting("p", "d", "zh", "en");
  advance(1000ms);
  archive->sync_captions(id, rows({"1", "2", "3", "4", "5"}));
  advance(2000ms);
  // Each copy is a whole snapshot: rows beyond its end are dropped, so 4 and 5 go. Rows are
  // matched by position, hence the second keeps elapsed 1000 although its text changed at 3000.
  archive->sync_captions(id, rows({"1", "2 changed", "3"}));
  archive->finish_active();
  flush();
  const auto captions = file_of(id)->captions;
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[1], (Caption{true, "2 changed", "t-2 changed", 1000}));
  EXPECT_EQ(captions[2].elapsed_ms, 1000u);
}

TEST_F(SessionArchiveTest, AVenueBeginFinishesTheMeetingSessionFirst) {
  const std::string meeting = archive->begin_meeting("p", "中文 ⇄ English", "zh", "en");
  archive->sync_captions(meeting, rows({"a"}));
  advance(5000ms);
  const std::string venue = archive->begin_venue("Zorvel 服务", "AUTO", "en");
  flush();
  auto finished = file_of(meeting);
  ASSERT_TRUE(finished);
  // The end is the moment of the venue begin; the clock has not moved since, so it must equal now.
  EXPECT_EQ(finished->ended_at, now);
  EXPECT_EQ(finished->captions.size(), 1u);
  auto started = file_of(venue);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->mode, "venue");
  EXPECT_EQ(started->direction, "AUTO → en");
  EXPECT_EQ(archive->active_id(), venue);
  EXPECT_FALSE(archive->finish_active_unless_venue()) << "the engine leaves a venue session alone";
  EXPECT_EQ(archive->active_id(), venue);
}

// The end of the old session cannot be written (a folder stands where its file should be):
// the new session begins anyway, its captions never reach the old one, and the old file gets
// its end once the disk recovers.
TEST_F(SessionArchiveTest, AFailedFinalWriteNeverMixesSessionsAndIsRetriedLater) {
  const std::string old_id = archive->begin_meeting("p", "d", "zh", "en");
  archive->sync_captions(old_id, rows({"old"}));
  flush();
  const auto old_path = folder / (old_id + ".json");
  std::filesystem::remove(old_path);
  // A directory with something in it at the record's path makes the write of the old session's end
  // fail. The file already there has to go first to make room for it.
  std::filesystem::create_directories(old_path / "blocker");

  advance(3000ms);
  const std::string new_id = archive->begin_meeting("p", "d", "zh", "en");
  EXPECT_EQ(archive->active_id(), new_id);
  EXPECT_TRUE(archive->flush(kFlushLimit).has_value()) << "the old session's end could not be written";
  {
    // The lock ends with this block, because the archive calls below may run callbacks that take
    // the same mutex.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front().reason, WriteReason::Finish);
    EXPECT_EQ(failures.front().session_id, old_id);
  }
  EXPECT_FALSE(archive->sync_captions(old_id, rows({"new"}))) << "a copy for another session lands nowhere";
  EXPECT_TRUE(archive->sync_captions(new_id, rows({"new"})));

  std::filesystem::remove_all(old_path);
  advance(3000ms);  // the copy held back since the begin is written, and the old session's end retried with it
  archive->sync_captions(new_id, rows({"new", "newer"}));
  advance(2000ms);
  flush();
  auto old_file = file_of(old_id);
  ASSERT_TRUE(old_file);
  ASSERT_TRUE(old_file->ended_at);
  ASSERT_EQ(old_file->captions.size(), 1u);
  EXPECT_EQ(old_file->captions[0].original, "old");
  EXPECT_EQ(file_of(new_id)->captions.size(), 2u);
}

TEST_F(SessionArchiveTest, DeleteRefusesTheActiveAndUnknownSessionsAndAcceptsAVanishedFile) {
  const std::string kept = archive->begin_meeting("p", "d", "zh", "en");
  // The caption matters: a finish without any would remove the session and leave no entry to
  // delete.
  archive->sync_captions(kept, rows({"a"}));
  archive->finish_active();
  const std::string active = archive->begin_meeting("p", "d", "zh", "en");
  flush();

  EXPECT_EQ(archive->delete_session(active).error(),
            (ArchiveError{ArchiveErrorKind::PermissionDenied, "不能删除进行中的会话"}));
  EXPECT_TRUE(file_of(active));
  EXPECT_EQ(archive->delete_session("nope").error(), (ArchiveError{ArchiveErrorKind::NotFound, "会话不存在"}));

  // With the file gone behind the archive's back, the delete still has to drop the entry, or the
  // view would go on listing a session that has no record.
  std::filesystem::remove(folder / (kept + ".json"));
  EXPECT_TRUE(archive->delete_session(kept));
  EXPECT_EQ(archive->view().find(kept), nullptr);
}

TEST_F(SessionArchiveTest, FinishingWithoutCaptionsRemovesTheSessionButLoadingLeavesOldOnesAlone) {
  const std::string id = archive->begin_meeting("p", "d", "zh", "en");
  flush();
  ASSERT_TRUE(file_of(id));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(archive->finish_active());
  // The flush comes before the capture ends, since the removal and its log line may still be
  // pending when finish_active returns.
  flush();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(folder / (id + ".json")));
  EXPECT_EQ(archive->view().find(id), nullptr);
  EXPECT_NE(log.find("ZORVEL_ARCHIVE removed session without captions " + id), std::string::npos) << log;
  EXPECT_FALSE(archive->finish_active()) << "a second finish does nothing";

  // A record with neither an end nor captions, as a program stopped in mid-session can leave.
  // Loading must list it, and finishing another empty session must remove only that other one.
  const std::string left = R"({"id": "left", "started_at": "2025-03-14T08:15:02Z", "ended_at": null, )"
                           R"("provider": "p", "direction": "d", "captions": []})";
  write_text(folder / "left.json", left);
  open();
  EXPECT_NE(archive->view().find("left"), nullptr);
  archive->begin_meeting("p", "d", "zh", "en");
  archive->finish_active();
  flush();
  EXPECT_EQ(read_text(folder / "left.json"), left);
}

TEST_F(SessionArchiveTest, DeletingDuringAnUnfinishedRetryLeavesNoFile) {
  const std::string old_id = archive->begin_meeting("p", "d", "zh", "en");
  archive->sync_captions(old_id, rows({"old"}));
  flush();
  const auto old_path = folder / (old_id + ".json");
  std::filesystem::remove(old_path);
  std::filesystem::create_directories(old_path / "blocker");
  // This begin finishes the old session, whose final write fails on the directory and stays due
  // for a retry.
  archive->begin_meeting("p", "d", "zh", "en");
  archive->flush(kFlushLimit);
  // With the path clear again a retry would succeed, so the delete has to cancel it. Finishing the
  // second session and flushing give the archive further work, and so a chance to bring the old
  // file back, before the check.
  std::filesystem::remove_all(old_path);
  ASSERT_TRUE(archive->delete_session(old_id));
  archive->finish_active();
  flush();
  EXPECT_FALSE(std::filesystem::exists(old_path));
}

// A damaged or hand-edited file can hold megabytes in one caption. What is read keeps the
// first kCaptionTextLimit characters of each text (cut between user-perceived characters,
// ending in "…");
// the file keeps it whole through everything the program does with the session, and its export
// holds the whole text.
TEST_F(SessionArchiveTest, ALongCaptionTextIsCutWhenReadAndKeptWholeOnDisk) {
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  constexpr std::size_t kLimit = kCaptionTextLimit;
  struct Case {
    const char* name;
    std::string text;
    std::string read;  // what the archive holds
  };
  // The limit counts characters, not bytes, and the "…" comes on top of it: limit + 1 letters
  // become limit letters plus the mark. The flag is two code points after limit - 1 letters, so a
  // cut at the limit would split it and moves back to limit - 1. The family is five code points
  // joined into one visible character; after limit - 2 letters it is dropped whole in the same
  // way.
  const std::vector<Case> cases = {
      {"short", "hello", "hello"},
      {"ASCII one over the limit", repeat("a", kLimit + 1), repeat("a", kLimit) + "…"},
      {"Chinese at the limit (three times as many bytes)", repeat("字", kLimit), repeat("字", kLimit)},
      {"Chinese far over the limit", repeat("字", 4 * kLimit), repeat("字", kLimit) + "…"},
      {"four-byte characters over the limit", repeat("😀", kLimit + 7), repeat("😀", kLimit) + "…"},
      {"a flag across the limit", repeat("a", kLimit - 1) + "\U0001F1E9\U0001F1EA", repeat("a", kLimit - 1) + "…"},
      {"a family across the limit", repeat("a", kLimit - 2) + "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       repeat("a", kLimit - 2) + "…"},
  };
  Session stored;
  stored.mode = "meeting";
  stored.id = "20250101T000000.000Z-long";
  stored.started_at = utc(2025, 1, 1, 0, 0, 0);
  stored.ended_at = utc(2025, 1, 1, 0, 5, 0);
  stored.provider = "p";
  stored.direction = "中文 ⇄ English";
  for (const Case& c : cases) stored.captions.push_back({true, c.text, c.text, 0});
  const auto path = folder / (stored.id + ".json");
  // These exact bytes are compared at the end; a single caption written back in its cut form would
  // change them.
  const std::string on_disk = serialize_session(stored);
  write_text(path, on_disk);
  open();

  {
    auto view = archive->view();
    const ArchivedSession* entry = view.find(stored.id);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->session.captions.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(entry->session.captions[i].original, cases[i].read) << cases[i].name;
      EXPECT_EQ(entry->session.captions[i].translation, cases[i].read) << cases[i].name;
    }
  }

  // Another session begun, captioned and finished, the archive written and closed: the long
  // session's file is as it was.
  const std::string other = archive->begin_meeting("p", "d", "zh", "en");
  archive->sync_captions(other, rows({"a"}));
  advance(3000ms);
  archive->finish_active();
  flush();
  auto exported = archive->export_session(stored.id, folder / "Downloads");
  ASSERT_TRUE(exported) << exported.error().text;
  // The view holds the cut texts, so only an export that goes back to the record can match the
  // session as it was stored.
  EXPECT_EQ(read_text(*exported), subrip_text(stored)) << "the export holds the whole texts";
  open();
  EXPECT_EQ(read_text(path), on_disk);
}

TEST_F(SessionArchiveTest, ExportWritesTheSubRipFileAndReplacesAnEarlierOne) {
  const std::string id = archive->begin_meeting("p", "d", "zh", "en");
  archive->sync_captions(id, rows({"a"}));
  const auto downloads = folder / "home/Downloads";
  auto first = archive->export_session(id, downloads);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(*first, downloads / ("Zorvel-" + id + ".srt"));
  // The clock stands still, so this copy falls within the two seconds after the begin, yet the
  // second export must hold b without any flush.
  archive->sync_captions(id, rows({"a", "b"}));
  auto second = archive->export_session(id, downloads);
  ASSERT_TRUE(second);
  // Both captions have elapsed 0. The first still lasts one second, though the next starts at the
  // same moment, and the last one is shown for five.
  EXPECT_EQ(read_text(*second), "1\n00:00:00,000 --> 00:00:01,000\n[我] a\nt-a\n\n"
                                "2\n00:00:00,000 --> 00:00:05,000\n[我] b\nt-b\n\n");
  EXPECT_EQ(archive->export_session("nope", downloads).error().text, "会话不存在");
  write_text(folder / "not-a-folder", "");
  EXPECT_FALSE(archive->export_session(id, folder / "not-a-folder"));
}

// Two copies of the program on one folder export one session into one folder at the same
// moment: each export succeeds, the file holds one whole export, and no temporary is left.
TEST_F(SessionArchiveTest, ExportsAtTheSameMomentPublishOnlyWholeFiles) {
  const std::string id = archive->begin_meeting("p", "d", "zh", "en");
  std::vector<CaptionListRow> many;
  // 800 characters of text in each of 4000 rows make an export of over 3 MB, which gives the two
  // writers time to overlap.
  for (int i = 0; i < 4000; ++i) many.push_back({std::string(400, 'a' + i % 26), std::string(400, 'z'), i % 2 == 0});
  archive->sync_captions(id, 0, many, many.size());
  archive->finish_active();
  flush();
  const std::string expected = subrip_text(archive->view().find(id)->session);
  std::shared_ptr<SessionArchive> copies[2];
  for (auto& copy : copies) {
    ArchiveOptions options;
    options.steady = &clock;
    options.utc_now = [this] {
      std::lock_guard lock(mutex);
      return now;
    };
    auto loaded = load_archive(folder.path(), std::move(options));
    ASSERT_TRUE(loaded);
    copy = *loaded;
  }
  const auto downloads = folder / "Downloads";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::latch start(2);
    std::expected<std::filesystem::path, ArchiveError> results[2];
    std::thread other([&] {
      start.arrive_and_wait();
      results[1] = copies[1]->export_session(id, downloads);
    });
    start.arrive_and_wait();
    results[0] = copies[0]->export_session(id, downloads);
    // The join comes before the ASSERT: a failed one returns from the test, and destroying a
    // std::thread that is still joinable ends the program. It also makes results[1] ready to read.
    other.join();
    for (const auto& result : results) ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(read_text(*results[0]), expected);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(downloads)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Zorvel-" + id + ".srt"});
  }
}

TEST_F(SessionArchiveTest, SessionsBegunWhileLoadingMergeWithTheLoadedOnes) {
  write_text(folder / "earlier.json",
             R"({"id": "earlier", "started_at": "2024-01-01T00:00:00Z", "provider": "p", "direction": "d", )"
             R"("captions": [{"mine": true, "original": "a", "translation": "b", "elapsed_ms": 0}]})");
  ArchiveOptions options;
  options.steady = &clock;
  // open_archive hands out a usable archive before the folder is read; start_loading sets that off
  // and wait_loaded waits for it. The order begin, flush, load is the point here: the load meets a
  // file whose session the archive already holds.
  auto opened = open_archive(folder.path(), std::move(options));
  ASSERT_TRUE(opened);
  auto loading = *opened;
  const std::string id = loading->begin_meeting("p", "d", "zh", "en");
  // Its file is on disk when the load lists the folder; it is not loaded a second time.
  ASSERT_EQ(loading->flush(kFlushLimit), std::nullopt);
  ASSERT_TRUE(std::filesystem::exists(folder / (id + ".json")));
  loading->start_loading();
  ASSERT_TRUE(loading->wait_loaded(kFlushLimit));
  auto view = loading->view();
  ASSERT_EQ(view.sessions().size(), 2u);
  EXPECT_EQ(view.sessions()[0].session.id, id);
  EXPECT_EQ(view.sessions()[1].session.id, "earlier");
}

// Meeting transcripts are the user's alone, whatever the umask: the folder is made 0700 (one an
// earlier version left open to others is narrowed), records are written 0600, and a record left
// readable by others is narrowed when it is loaded. Nothing of the record changes.
TEST(ArchivePrivacy, TheFolderAndItsRecordsAreTheOwnersAlone) {
  struct Umask {
    // With 022 a new folder would by default come out as 0755 and a file as 0644, so the narrower
    // modes below must come from the archive. The umask belongs to the whole process; the
    // destructor puts it back even when an ASSERT leaves the test early.
    mode_t saved = ::umask(022);
    ~Umask() { ::umask(saved); }
  } umask_022;
  auto mode_of = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  };
  using std::filesystem::perms;
  TempFolder home;
  const auto fresh = home / "fresh" / "sessions";
  auto created = load_archive(fresh);
  ASSERT_TRUE(created);
  EXPECT_EQ(mode_of(fresh), perms::owner_all);
  const std::string id = (*created)->begin_meeting("p", "d", "zh", "en");
  ASSERT_EQ((*created)->flush(kFlushLimit), std::nullopt);
  EXPECT_EQ(mode_of(fresh / (id + ".json")), perms::owner_read | perms::owner_write);

  const auto earlier = home / "earlier";
  std::filesystem::create_directory(earlier);
  // Folder 0755 and record 0644 are set explicitly, the record's after its text is written, so
  // both surely start out readable by others.
  std::filesystem::permissions(earlier, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                            perms::others_exec);
  const std::string text =
      R"({"id": "old", "started_at": "2024-01-01T00:00:00Z", "provider": "p", "direction": "d", "captions": []})";
  write_text(earlier / "old.json", text);
  std::filesystem::permissions(earlier / "old.json", perms::owner_read | perms::owner_write | perms::group_read |
                                                         perms::others_read);
  auto loaded = load_archive(earlier);
  ASSERT_TRUE(loaded);
  EXPECT_NE((*loaded)->view().find("old"), nullptr);
  EXPECT_EQ(mode_of(earlier), perms::owner_all);
  EXPECT_EQ(mode_of(earlier / "old.json"), perms::owner_read | perms::owner_write);
  EXPECT_EQ(read_text(earlier / "old.json"), text);
}

}  // namespace
}  // namespace zorvel::app
