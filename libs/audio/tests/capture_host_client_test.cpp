/*
 * Tests the client side of the capture host: finding the program, listing processes, decoding its
 * PCM, reading its event lines and running whole captures. The parsers get fixed inputs, the pipe
 * readers get bytes written by the test, and the full runs start a fake host with a named
 * behaviour. What the readers do is seen through a recording sender and a fixture whose links
 * collect stop requests and notices under a mutex. The fixture's request counter starts equal to
 * the context's number, and bumping it makes the capture outdated, after which the readers must
 * report nothing.
 */
#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include "fake_capture_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace zorvel::audio {
namespace {

// The meeting-bus row as this build platform labels it.
const char* const kBusLabel = languages::for_build_platform(languages::kMeetingBusRecommendedLabel).data();

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The Listen slot as the readers see it: records every block, answers with `answer`.
class RecordingSender final : public ListenBlockSender {
 public:
  // Counts a call and wakes waiters even when the answer is Stale, so a test can wait for an
  // attempt that stores nothing. A block answered Full is still stored. The notify comes before
  // the store, but a waiter goes on only once the mutex is free, so it finds the block in place.
  ListenSendResult try_send(ListenBlock block, std::optional<base::Clock::time_point>,
                            const base::Generation* generation, std::uint64_t started_at) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    changed_.notify_all();
    if (generation != nullptr && !generation->is_current(started_at)) return ListenSendResult::Stale;
    blocks_.push_back(std::move(block));
    return answer;
  }
  // The count is the total since construction, so a test that has waited for 1 call waits for 2
  // next.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_ >= count; });
  }
  // Returns a copy, so a test can look at the blocks while a reader thread may still add to them.
  std::vector<ListenBlock> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  // Atomic, so a test may set it without taking the mutex.
  std::atomic<ListenSendResult> answer{ListenSendResult::Sent};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_ = 0;
  std::vector<ListenBlock> blocks_;
};

// A capture context whose links record what the readers report.
struct ContextFixture {
  std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
  std::shared_ptr<base::Generation> counter = std::make_shared<base::Generation>(5);
  std::shared_ptr<std::atomic<bool>> interrupted = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint64_t> stops;
  std::vector<std::pair<CaptureNotice, std::uint64_t>> notices;

  // The links capture this, so the fixture must outlive each reader that uses the context. The
  // counter and the flag are shared, so a bump made later still reaches a running reader.
  CaptureContext context() {
    CaptureContext c;
    c.request_counter = counter;
    c.request_number = 5;
    c.interrupted = interrupted;
    c.links.sender = sender;
    c.links.stop_listen_if_current = [this](const base::Generation& g, std::uint64_t n) {
      std::lock_guard lock(mutex);
      // A stop with an outdated number leaves no entry, so the list holds just the stops that
      // would have taken effect.
      if (g.is_current(n)) stops.push_back(n);
      changed.notify_all();
    };
    c.links.post_notice = [this](CaptureNotice notice, std::uint64_t n) {
      std::lock_guard lock(mutex);
      notices.emplace_back(notice, n);
      changed.notify_all();
    };
    return c;
  }
  // Takes the mutex that the links take, and counts notices since construction.
  bool wait_for_notices(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return notices.size() >= count; });
  }
};

// Lets a test choose the bytes a reader gets. The reader meets the end of the stream only when the
// write end is closed, so the tests reset write_end before they join a reader or run one on their
// own thread.
struct Pipe {
  platform::FileDescriptor read_end, write_end;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps both ends out of child processes; an inherited write end would hold the
    // stream open after the test closed its own.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = platform::FileDescriptor(fds[0]);
    write_end = platform::FileDescriptor(fds[1]);
  }
  void write(std::string_view bytes) { ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), bytes.size()); }
};

// In the third case the reads are 34 12 78, then 56 ff, then ff. The first gives 0x1234 and keeps
// 78, which joins 56 as 0x5678; the ff left over joins the last ff as -1. The fourth case shows
// that an empty read must leave a waiting byte alone.
TEST(PcmDecoding, PairsBytesLittleEndianAndCarriesAnOddByteAcrossReads) {
  struct Case {
    std::vector<std::vector<std::uint8_t>> reads;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {{{0x00, 0x80, 0xff, 0x7f}}, {-1.0f, 32767.0f / 32768}},
      {{{0x01}, {0x00}}, {1.0f / 32768}},
      {{{0x34, 0x12, 0x78}, {0x56, 0xff}, {0xff}}, {0x1234 / 32768.0f, 0x5678 / 32768.0f, -1.0f / 32768}},
      {{{0x05}, {}, {0x00, 0x02, 0x00}}, {5.0f / 32768, 2.0f / 32768}},
  };
  for (const auto& c : cases) {
    // One carry serves all reads of a case, as it would for one stream, and the next case starts
    // with a clean one.
    PcmCarry carry;
    std::vector<float> all;
    for (const auto& read : c.reads) {
      auto samples = decode_pcm16_bytes(read, carry);
      all.insert(all.end(), samples.begin(), samples.end());
    }
    // Exact comparison works because a 16-bit value divided by 32768, a power of two, has an exact
    // float.
    EXPECT_EQ(all, c.expected);
    // The bytes of each case add up to an even number, so none may be left waiting.
    EXPECT_FALSE(carry.has_byte);
  }
}

// The line is searched as text and not parsed as JSON: a space or a quote after the colon gives
// nothing, while 16000x still gives 16000 from the first key. The number must fit 32 bits, so
// 4294967295 is taken and 4294967296 is refused.
TEST(PcmDecoding, SampleRateIsTheDigitsRightAfterTheKey) {
  const std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>> cases = {
      {R"({"channels":1,"event":"format","sampleRate":44100})", 44100},
      {R"({"sampleRate":4294967295})", 4294967295u},
      {R"({"sampleRate":4294967296})", std::nullopt},
      {R"({"sampleRate": 48000})", std::nullopt},
      {R"({"sampleRate":"48000"})", std::nullopt},
      {R"({"sampleRate":16000x,"sampleRate":8000})", 16000},
      {"ZORVEL_CAPTURE statistics", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(announced_sample_rate(line), expected) << line;
}

TEST(CaptureHostPath, EnvironmentThenBesideTheProgramThenAboveDeps) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const auto root = std::filesystem::temp_directory_path() / ("zorvel-host-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "app" / "deps");
  const auto program = root / "app" / "deps" / "zorvel";

  // A path from the environment is returned as given, even when no file is there.
  EXPECT_EQ(capture_helper_path_from("/missing/host", program), "/missing/host");
  EXPECT_EQ(capture_helper_path_from(std::nullopt, std::nullopt), std::filesystem::path());
  // Nowhere: the path beside the program, missing as it is.
  EXPECT_EQ(capture_helper_path_from(std::nullopt, program), root / "app" / "deps" / kCaptureHostFileName);
  // The files appear in reverse order of preference: the one above deps is found while it is
  // alone, and the one beside the program then takes its place.
  std::ofstream(root / "app" / kCaptureHostFileName).put('x');
  EXPECT_EQ(capture_helper_path_from(std::nullopt, program), root / "app" / kCaptureHostFileName);
  std::ofstream(root / "app" / "deps" / kCaptureHostFileName).put('x');
  EXPECT_EQ(capture_helper_path_from(std::nullopt, program), root / "app" / "deps" / kCaptureHostFileName);
  std::filesystem::remove_all(root);
}

TEST(ProcessList, RowsBecomeSortedApplicationsAfterTheLeadingRows) {
  testing::FakeCaptureHost host("list");
  // Neither listed process has the pid 1000 given as the program's own, so both stay. The last
  // argument asks for the meeting-bus row.
  auto options = list_audio_processes(host.path(), 1000, true);
  ASSERT_TRUE(options) << options.error();
  EXPECT_THAT(host.recorded_arguments(), ElementsAre("--list"));
  std::vector<std::string> labels;
  for (const auto& row : options->rows) labels.push_back(listen_source_label(row));
  // The editor stands before Player, which a plain byte order of the labels would reverse.
  EXPECT_THAT(labels, ElementsAre("关闭", kBusLabel, "系统声音（所有应用）", "editor (43)",
                                  "Player (42)"));
  // The indices follow the sorted rows: Player at 4 has a start time, and the editor at 3 was
  // listed without one.
  EXPECT_EQ(std::get<ListenSourceApp>(options->rows[4]).start_time, 7u);
  EXPECT_EQ(std::get<ListenSourceApp>(options->rows[3]).start_time, std::nullopt);

  // The program's own process is never offered.
  auto own = list_audio_processes(host.path(), 42, false);
  ASSERT_TRUE(own) << own.error();
  // With 42 as the own pid Player is gone, and without the bus row the off and system rows leave
  // the editor at index 2.
  ASSERT_EQ(own->rows.size(), 3u);
  EXPECT_EQ(listen_source_label(own->rows[2]), "editor (43)");
}

TEST(ProcessList, FailuresOfTheListRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"exit3", "audio process list exited exit code: 3"},
      {"list-big", "audio process list exceeds size limit"},
      {"list-big-hang", "audio process list exceeds size limit"},
  };
  for (const auto& [behaviour, text] : cases) {
    testing::FakeCaptureHost host(behaviour);
    auto options = list_audio_processes(host.path(), 1, false);
    ASSERT_FALSE(options) << behaviour;
    EXPECT_EQ(options.error(), text) << behaviour;
  }
  testing::FakeCaptureHost bad("bad-json");
  auto parsed = list_audio_processes(bad.path(), 1, false);
  ASSERT_FALSE(parsed);
  EXPECT_THAT(parsed.error(), HasSubstr("parse error"));

  // A host that cannot be started gives the start error, with the text and the name of the errno,
  // instead of an error about the list.
  auto missing = list_audio_processes("/nonexistent/zorvel_audio_host", 1, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "start process: No such file or directory (ENOENT)");
}

TEST(ProcessList, AHostThatNeverEndsTimesOutAtFiveSeconds) {
  testing::FakeCaptureHost host("hang");
  base::ManualClock clock;
  const auto start = clock.now();
  // The listing blocks on the manual clock, which only the loop below moves, so it needs a thread
  // of its own.
  auto result = std::async(std::launch::async, [&] { return list_audio_processes(host.path(), 1, false, clock); });
  int advances = 0;
  while (result.wait_for(0ms) != std::future_status::ready) {
    // Time moves only when the listing is waiting on the clock. Stepping without that check could
    // run ahead of it and count more than the 5 steps expected below. The 50 ms limit brings the
    // loop back to notice a finished result when no new wait comes.
    if (clock.wait_for_pending(1, 50ms)) {
      clock.advance(1s);
      ++advances;
    }
  }
  auto options = result.get();
  ASSERT_FALSE(options);
  EXPECT_EQ(options.error(), "audio process list timed out");
  EXPECT_EQ(advances, 5);  // still waiting at 4 s, failed at 5 s
  EXPECT_EQ(clock.now() - start, 5s);
}

TEST(ProcessRows, OptionalStartTimeAndRequiredFields) {
  auto rows = parse_process_rows(R"([{"id":"pid:1","label":"a","exe":"/a","active":false}])");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].start_time, std::nullopt);
  // Faults in the list itself fail the whole parse: here an object in place of the array, next an
  // array that is never closed.
  EXPECT_FALSE(parse_process_rows(R"({"id":"pid:1"})"));
  EXPECT_FALSE(parse_process_rows(R"([{"id":"pid:1","label":"a","exe":"/a","active":true})"));
  EXPECT_FALSE(parse_process_rows("[\"a\xff\"\xfe]"));  // bytes outside UTF-8 in the structure itself
}

// One row the client cannot use costs only that row: the host refuses a capture request for
// a pid of 0 or below or a start time of 0, and a path with bytes outside UTF-8 cannot be read
// (nor repeated).
TEST(ProcessRows, AnUnreadableRowIsLeftOutOnItsOwn) {
  const std::string good = R"({"id":"pid:7","label":"app","exe":"/opt/app","active":false,"start_time":12})";
  const struct {
    const char* what;
    std::string row;
  } cases[] = {
      {"no active", R"({"id":"pid:1","label":"a","exe":"/a"})"},
      {"negative start time", R"({"id":"pid:1","label":"a","exe":"/a","active":true,"start_time":-1})"},
      {"start time 0", R"({"id":"pid:1","label":"a","exe":"/a","active":true,"start_time":0})"},
      {"fractional start time", R"({"id":"pid:1","label":"a","exe":"/a","active":true,"start_time":1.5})"},
      {"pid 0", R"({"id":"pid:0","label":"a","exe":"/a","active":true,"start_time":5})"},
      {"negative pid", R"({"id":"pid:-5","label":"a","exe":"/a","active":true,"start_time":5})"},
      {"id not a pid", R"({"id":"window:5","label":"a","exe":"/a","active":true})"},
      {"label a number", R"({"id":"pid:1","label":3,"exe":"/a","active":true})"},
      {"not an object", R"("pid:1")"},
      {"raw Latin-1 path", "{\"id\":\"pid:1\",\"label\":\"player\",\"exe\":\"/opt/caf\xe9/player\",\"active\":false}"},
      {"raw Latin-1 label", "{\"id\":\"pid:1\",\"label\":\"caf\xe9\",\"exe\":\"/opt/x\",\"active\":false}"},
  };
  for (const auto& c : cases) {
    // The good row comes after the bad one, so the test proves that reading goes on past it.
    auto rows = parse_process_rows("[" + c.row + "," + good + "]");
    ASSERT_TRUE(rows) << c.what << ": " << rows.error();
    ASSERT_EQ(rows->size(), 1u) << c.what;
    EXPECT_EQ((*rows)[0].id, "pid:7") << c.what;
    EXPECT_EQ((*rows)[0].start_time, 12u) << c.what;
  }
  // A real U+FFFD in a clean list is a character like any other.
  auto replacement = parse_process_rows(R"([{"id":"pid:3","label":"\ufffd","exe":"/\ufffd","active":false}])");
  ASSERT_TRUE(replacement);
  EXPECT_EQ(replacement->size(), 1u);
}

TEST(HelperEventLines, SplitsLinesAndDropsAnOverlongOneWithoutGrowing) {
  HelperEventLines lines;
  // A line ends at the line feed, and a carriage return before it is removed. The unfinished piece
  // is kept and completed by the next push.
  EXPECT_THAT(lines.push("{\"a\":1}\r\n{\"b\""), ElementsAre("{\"a\":1}"));
  // An empty line comes out as an empty string and is not skipped.
  EXPECT_THAT(lines.push(":2}\n\n"), ElementsAre("{\"b\":2}", ""));
  EXPECT_TRUE(lines.push("part").empty());
  EXPECT_THAT(lines.push("ial\r\n"), ElementsAre("partial"));

  // A line of 2 MB without a line feed, fed as a reader gets it: dropped whole, then reading
  // goes on with the next line.
  const std::string chunk(8192, 'x');
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(lines.push(chunk).empty());
  // The tail still belongs to the overlong line, so it is dropped up to its line feed, and only
  // the line after it comes out.
  EXPECT_THAT(lines.push("tail\n{\"sampleRate\":8000}\n"), ElementsAre("{\"sampleRate\":8000}"));

  // A line right at the limit still counts.
  const std::string longest(kHelperEventLineLimit, 'y');
  // The limit does not include the line feed, so this line fills it exactly and comes back whole.
  EXPECT_THAT(lines.push(longest + "\n"), ElementsAre(longest));
  // One byte more drops the line, but the z after its line feed starts a new one, which has to
  // survive until the next push ends it.
  EXPECT_TRUE(lines.push(longest + "y\nz").empty());
  EXPECT_THAT(lines.push("\n"), ElementsAre("z"));
}

TEST(HelperEventLines, WhatALineSays) {
  const HelperEventLine error = read_helper_event_line(R"({"code":"capture_failed","event":"error","message":"x"})");
  EXPECT_TRUE(error.utf8);
  EXPECT_TRUE(error.error);
  EXPECT_EQ(error.sample_rate, std::nullopt);
  EXPECT_EQ(read_helper_event_line(R"({"event":"format","sampleRate":44100})").sample_rate, 44100u);
  // The text names an error event, yet a single 0xff byte is enough for the line not to count as
  // UTF-8.
  EXPECT_FALSE(read_helper_event_line("\"event\":\"error\"\xff").utf8);
  // What the host says of its recordings' delivery, and lines that say nothing of it.
  const struct {
    const char* line;
    std::optional<bool> delivering;
  } deliveries[] = {
      {R"({"event":"stalled"})", false},
      {R"({"event":"delivering"})", true},
      {R"({"event":"format","sampleRate":48000})", std::nullopt},
      {R"({"code":"capture_failed","event":"error","message":"stalled"})", std::nullopt},
  };
  for (const auto& d : deliveries) EXPECT_EQ(read_helper_event_line(d.line).delivering, d.delivering) << d.line;
}

TEST(HelperReaders, AnnouncedRateReachesTheFollowingBlocksAndAnErrorLineStopsListen) {
  ContextFixture fixture;
  const CaptureContext context = fixture.context();
  // The cell through which the two readers meet: the event reader stores an announced rate, and
  // the PCM reader puts the current one on each block.
  auto rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  Pipe events, pcm;
  // Each thread owns its read end but borrows the context, which has to live until both are
  // joined.
  std::thread event_reader([fd = std::move(events.read_end), &context, rate]() mutable {
    read_helper_events(std::move(fd), context, rate);
  });
  std::thread pcm_reader([fd = std::move(pcm.read_end), &context, rate]() mutable {
    read_helper_pcm(std::move(fd), context, rate, 3);
  });

  pcm.write(std::string("\x01\x00", 2));
  // The two pipes have no order between them, so the first block must be sent before the new rate
  // is written, or it could already carry 44100.
  ASSERT_TRUE(fixture.sender->wait_for_calls(1));
  events.write("{\"event\":\"format\",\"sampleRate\":44100}\r\n");
  // Storing the rate wakes nobody, so the test polls, for about 1 s at most (500 times 2 ms).
  for (int i = 0; i < 500 && rate->load() != 44100; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(rate->load(), 44100u);
  pcm.write(std::string("\x02\x00", 2));
  ASSERT_TRUE(fixture.sender->wait_for_calls(2));
  const auto blocks = fixture.sender->blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].sample_rate, 48000u);
  EXPECT_EQ(blocks[1].sample_rate, 44100u);
  EXPECT_EQ(blocks[1].source_tag, 3);
  EXPECT_EQ(blocks[1].channels, 1);

  events.write(R"({"code":"capture_failed","event":"error","message":"x"})" "\n");
  // The flag and the stop are checked right after this wait, so the reader has to set both before
  // it posts the notice.
  ASSERT_TRUE(fixture.wait_for_notices(1));
  EXPECT_TRUE(fixture.interrupted->load());
  {
    std::lock_guard lock(fixture.mutex);
    EXPECT_THAT(fixture.stops, ElementsAre(5u));
    EXPECT_EQ(fixture.notices[0].first, CaptureNotice::Failed);
  }
  // The end of the PCM stream while current: the interrupted notice as well.
  pcm.write_end.reset();
  pcm_reader.join();
  ASSERT_TRUE(fixture.wait_for_notices(2));
  EXPECT_EQ(fixture.notices[1], std::make_pair(CaptureNotice::Interrupted, std::uint64_t{5}));
  events.write_end.reset();
  event_reader.join();
}

// With a report in the context, the host's word goes to its owner, and so does the end of its
// PCM: the owner decides what follows (a host that ended by itself is started anew), so the
// reader stops nothing and posts nothing.
TEST(HelperReaders, WithAReportTheHostsWordAndTheEndOfItsPcmGoToTheOwner) {
  ContextFixture fixture;
  CaptureContext context = fixture.context();
  context.report = std::make_shared<HostReport>();
  auto rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  Pipe events, pcm;
  // The few bytes fit in the pipe's buffer, so the test can write and close first, then run the
  // reader on its own thread until the stream ends.
  events.write(R"({"event":"delivering"})" "\n");
  events.write_end.reset();
  read_helper_events(std::move(events.read_end), context, rate);
  EXPECT_FALSE(context.report->announced.load()) << "no format line yet";
  EXPECT_EQ(context.report->delivery.load(), HostDelivery::Delivering);

  // The first reader took its pipe with it, so more events need a new one. The report in the
  // context carries on across both.
  Pipe more_events;
  more_events.write(R"({"backend":"fake","event":"format","sampleRate":48000})" "\n" R"({"event":"stalled"})" "\n");
  more_events.write_end.reset();
  read_helper_events(std::move(more_events.read_end), context, rate);
  EXPECT_TRUE(context.report->announced.load());
  EXPECT_EQ(context.report->delivery.load(), HostDelivery::Stalled);

  pcm.write(std::string("\x01\x00", 2));
  pcm.write_end.reset();
  read_helper_pcm(std::move(pcm.read_end), context, rate, 3);
  EXPECT_TRUE(context.report->ended.load());
  // The capture is still current, so it is the report alone that keeps this end of the PCM from
  // being handled as an interruption.
  EXPECT_FALSE(fixture.interrupted->load());
  EXPECT_TRUE(fixture.stops.empty());
  EXPECT_TRUE(fixture.notices.empty());
}

TEST(HelperReaders, NothingIsReportedOnceTheCaptureIsNoLongerCurrent) {
  ContextFixture fixture;
  const CaptureContext context = fixture.context();
  auto rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  Pipe events, pcm;
  // The number is outdated before either reader runs, while the data waits in the pipes. Both must
  // still read to the end, but a block, an error line and the end of the PCM may have no effect.
  fixture.counter->bump();
  pcm.write(std::string("\x01\x00\x02\x00", 4));
  pcm.write_end.reset();
  events.write(R"({"event":"error"})" "\n");
  events.write_end.reset();
  read_helper_pcm(std::move(pcm.read_end), context, rate, 2);
  read_helper_events(std::move(events.read_end), context, rate);
  EXPECT_TRUE(fixture.sender->blocks().empty());
  EXPECT_TRUE(fixture.notices.empty());
  EXPECT_TRUE(fixture.stops.empty());
  EXPECT_FALSE(fixture.interrupted->load());
}

TEST(HelperReaders, FullSlotDropsAreLoggedAtPowersOfTwo) {
  ContextFixture fixture;
  fixture.sender->answer = ListenSendResult::Full;
  const CaptureContext context = fixture.context();
  auto rate = std::make_shared<std::atomic<std::uint32_t>>(0);
  Pipe pcm;
  ::testing::internal::CaptureStderr();
  std::thread reader([fd = std::move(pcm.read_end), &context, rate]() mutable {
    read_helper_pcm(std::move(fd), context, rate, 2);
  });
  // Waiting for each call keeps the writes apart. Two writes taken in one read would make one
  // block, and so one drop in place of two.
  for (std::size_t i = 1; i <= 5; ++i) {
    pcm.write(std::string(2, '\0'));
    ASSERT_TRUE(fixture.sender->wait_for_calls(i));
  }
  fixture.counter->bump();  // no interrupted notice at the end
  pcm.write_end.reset();
  reader.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Drops 3 and 5 raise the count without a line, so a slot that stays full does not flood the
  // log.
  EXPECT_EQ(err,
            "ZORVEL_TAP capture_queue_dropped_chunks=1\n"
            "ZORVEL_TAP capture_queue_dropped_chunks=2\n"
            "ZORVEL_TAP capture_queue_dropped_chunks=4\n");
  EXPECT_EQ(fixture.sender->blocks().front().sample_rate, 1u);  // a rate of 0 is raised to 1
}

// The PCM reader counts as a capture of the sound server while it reads, and its blocks that carry
// sound count as the captures' deliveries; its silence (what the host writes while its recordings
// get nothing, as from a stopped server) does not.
TEST(HelperReaders, TheHostsSoundCountsAsDeliveriesOfTheSoundServerAndItsSilenceDoesNot) {
  const struct {
    const char* what;
    std::string pcm;  // one read
    std::uint64_t counted;
  } cases[] = {
      {"sound", std::string("\x00\x00\x01\x00\x00\x00", 6), 3},
      {"silence", std::string(6, '\0'), 0},
  };
  // Sound is judged over the whole block: the samples 0, 1, 0 hold one value that is not zero, so
  // all 3 frames count, while three zeros count none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ContextFixture fixture;
    CaptureContext context = fixture.context();
    auto cell = std::make_shared<SoundServerCell>();
    context.deliveries = cell;
    auto rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
    Pipe pcm;
    std::thread reader([fd = std::move(pcm.read_end), &context, rate]() mutable {
      read_helper_pcm(std::move(fd), context, rate, 2);
    });
    pcm.write(c.pcm);
    ASSERT_TRUE(fixture.sender->wait_for_calls(1));
    // The reader may still be inside the send at this point, so these checks rely on the counts
    // being raised before the block is handed over.
    EXPECT_EQ(cell->streams().captures_open, 1u) << "a capture while it reads";
    EXPECT_EQ(cell->streams().captures_begun, 1u) << "one recording begun";
    EXPECT_EQ(cell->streams().capture_frames, c.counted);
    fixture.counter->bump();
    pcm.write_end.reset();
    reader.join();
    EXPECT_EQ(cell->streams().captures_open, 0u) << "none once it ended";
  }
}

TEST(CaptureHost, FakeHostRunCarriesOddPiecesAtTheAnnouncedRateAndReportsItsError) {
  testing::FakeCaptureHost host("capture");
  ContextFixture fixture;
  ListenSourceApp app{.start_time = 99, .exe = "/usr/bin/player", .label = "Player", .pid = 42};
  auto child = start_capture_host(host.path(), app, 1000, fixture.context());
  ASSERT_TRUE(child) << child.error();
  // The interrupted notice comes at the end of the PCM, so once both notices are in, no further
  // block can follow and the samples can be compared.
  ASSERT_TRUE(fixture.wait_for_notices(2));
  EXPECT_THAT(host.recorded_arguments(), ElementsAre("--target", "pid:42", "--exclude-pids", "1000", "--expected-exe",
                                                     "/usr/bin/player", "--expected-start", "99"));
  std::vector<float> samples;
  for (const auto& block : fixture.sender->blocks()) {
    EXPECT_EQ(block.sample_rate, 44100u);
    EXPECT_EQ(block.source_tag, 2);
    // Where one block ends depends on how the reads fell, so only the joined samples are compared.
    samples.insert(samples.end(), block.samples.begin(), block.samples.end());
  }
  std::vector<float> expected;
  for (auto s : testing::fake_capture_samples()) expected.push_back(s / 32768.0f);
  EXPECT_EQ(samples, expected);
  EXPECT_TRUE(fixture.interrupted->load());
  {
    std::lock_guard lock(fixture.mutex);
    std::vector<CaptureNotice> kinds;
    for (auto& n : fixture.notices) kinds.push_back(n.first);
    // The notices come from two reader threads, so either may be first.
    EXPECT_THAT(kinds, ::testing::UnorderedElementsAre(CaptureNotice::Failed, CaptureNotice::Interrupted));
  }
  ::testing::internal::CaptureStderr();
  // The host has already ended by itself, so stop() only reaps it, and the logged status is the
  // host's own exit code and not a kill.
  child->stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fmt::format("ZORVEL_TAP_CHILD reaped pid={} status=Ok(exit code: 1)\n", child->pid()));
}

TEST(CaptureHost, StoppingARunningCaptureKillsAndReapsItQuietly) {
  testing::FakeCaptureHost host("capture-forever");
  ContextFixture fixture;
  auto child = start_capture_host(host.path(), ListenSourceSystem{}, 1000, fixture.context());
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(fixture.sender->wait_for_calls(2));
  // The whole system's sound carries tag 3, where the capture of one application above carried 2.
  EXPECT_EQ(fixture.sender->blocks().front().source_tag, 3);
  EXPECT_THAT(host.recorded_arguments(), ElementsAre("--target", "system", "--exclude-pids", "1000"));
  fixture.counter->bump();  // a newer request, as the source control does before stopping
  ::testing::internal::CaptureStderr();
  const pid_t pid = child->pid();
  child->stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fmt::format("ZORVEL_TAP_CHILD reaped pid={} status=Ok(signal: 9 (SIGKILL))\n", pid));
  EXPECT_FALSE(child->running());
  std::this_thread::sleep_for(100ms);  // readers see the end of their pipes
  // The kill ends the pipes just as a host ending by itself would. The number bumped before stop()
  // is what keeps the readers from reporting it.
  EXPECT_TRUE(fixture.notices.empty());
  EXPECT_FALSE(fixture.interrupted->load());
}

TEST(CaptureHost, StartFailures) {
  ContextFixture fixture;
  testing::FakeCaptureHost host("capture-forever");
  // With start_time left unset the pid alone does not identify the process, since pids are reused,
  // so the request is refused.
  auto no_identity = start_capture_host(host.path(), ListenSourceApp{.exe = "/a", .label = "a", .pid = 7}, 1,
                                        fixture.context());
  ASSERT_FALSE(no_identity);
  EXPECT_EQ(no_identity.error(), "Windows process identity is missing; refresh the list");
  EXPECT_TRUE(host.recorded_arguments().empty());  // nothing was started

  auto missing = start_capture_host("/nonexistent/host", ListenSourceSystem{}, 1, fixture.context());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "start process: No such file or directory (ENOENT)");
  // Off names nothing to capture, so starting it is an error and not an empty success.
  EXPECT_FALSE(start_capture_host(host.path(), ListenSourceOff{}, 1, fixture.context()));
}

}  // namespace
}  // namespace zorvel::audio
