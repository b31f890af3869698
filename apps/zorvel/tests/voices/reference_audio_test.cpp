// The reference-audio page without audio devices: the Qwen checks, the page's codes and texts,
// and file choice through the page's handlers and poll on the real window facade (the dialog's
// answer arrives as reference_file_chosen; the QML dialog itself is an end-to-end test).

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "reference_test_support.hpp"
#include "voice_test_support.hpp"

#include <QUrl>

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/fake_backend.hpp"

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app::testing {
namespace {

using Code = ReferenceAudioErrorCode;
using E = audio::ReferenceAudioError;

// Builds a clip from its figures alone. Samples and byte count are independent, so a case can
// change the upload size without changing the length. `rate` must not be zero, and `duration_ms`
// is rounded down: 71,999 samples at 24,000 Hz give 2,999 ms.
audio::ReferenceClip sized_clip(std::uint32_t rate, std::uint64_t samples, std::size_t bytes) {
  audio::ReferenceClip clip;
  clip.rate = rate;
  clip.samples = samples;
  clip.duration_ms = samples * 1000 / rate;
  clip.bytes.assign(bytes, 0);
  return clip;
}

// Each limit is tested at its last accepted value and one step beyond. One sample over 60 s still
// gives a `duration_ms` of 60,000, so the check has to count samples to refuse it.
TEST(ReferenceChecks, QwenChecksInOrder) {
  struct Case {
    const char* name;
    audio::ReferenceClip clip;
    std::optional<Code> expected;
  };
  // Byte counts are a 44-byte header plus 2 bytes a sample: 3 s at 24 kHz is 72,000 samples, so
  // 144,044 bytes. The two size cases use 96 kHz because 60 s at 24 kHz comes to only 2,880,044
  // bytes; at 96 kHz their 3,749,969 samples last about 39 s, so the length passes and the size
  // alone decides. One more byte starts a new group of three, and the encoded length grows by 4.
  const std::vector<Case> cases = {
      {"16 kHz", sized_clip(16'000, 16'000 * 10, 320'044), Code::QwenRateTooLow},
      {"16 kHz and too short: the rate first", sized_clip(16'000, 100, 244), Code::QwenRateTooLow},
      {"under 3 s", sized_clip(24'000, 3 * 24'000 - 1, 144'042), Code::QwenTooShort},
      {"exactly 3 s", sized_clip(24'000, 3 * 24'000, 144'044), std::nullopt},
      {"exactly 60 s", sized_clip(24'000, 60 * 24'000, 2'880'044), std::nullopt},
      {"over 60 s", sized_clip(24'000, 60 * 24'000 + 1, 2'880'046), Code::QwenTooLong},
      // 22 + 4 × ceil(n / 3): 9,999,998 passes, 10,000,002 does not.
      {"7,499,982 bytes", sized_clip(96'000, (7'499'982 - 44) / 2, 7'499'982), std::nullopt},
      {"7,499,983 bytes", sized_clip(96'000, (7'499'982 - 44) / 2, 7'499'983), Code::QwenUploadTooLarge},
  };
  for (const auto& c : cases) EXPECT_EQ(qwen_reference_check(c.clip), c.expected) << c.name;
}

// Several library failures share one page code: the four that concern a broken capture or its
// processing all become `RecordingLost`, so the page can't tell them apart.
TEST(ReferenceChecks, FailureKindsBecomePageCodes) {
  const std::vector<std::pair<E, Code>> cases = {
      {E::Unreadable, Code::Unreadable},         {E::TooLarge, Code::TooLarge},
      {E::InvalidWav, Code::InvalidWav},         {E::UnsupportedFormat, Code::UnsupportedFormat},
      {E::Silent, Code::Silent},                 {E::MicrophoneUnavailable, Code::NoMicrophone},
      {E::RecordingInterrupted, Code::RecordingLost}, {E::AudioLost, Code::RecordingLost},
      {E::InvalidCapture, Code::RecordingLost},  {E::ProcessingFailed, Code::RecordingLost},
  };
  for (const auto& [kind, code] : cases) EXPECT_EQ(reference_check_failure(kind), code) << audio::reference_audio_error_name(kind);
}

TEST(ReferenceTexts, FileNamesDetailsAndDurations) {
  // A tab and 200 other characters (wide ones too): the first 160 of them, no tab.
  std::string name = "\t";
  std::string expected;
  // The wide character takes three bytes in UTF-8 and "a" takes one, so the expected 160
  // characters are 320 bytes: the limit counts characters, not bytes. The leading tab must go
  // before counting, or only 159 of the others would remain.
  for (int i = 0; i < 200; ++i) {
    const std::string c = i % 2 == 0 ? "音" : "a";
    name += c;
    if (i < 160) expected += c;
  }
  EXPECT_EQ(sanitize_file_name(name), expected);
  EXPECT_EQ(sanitize_file_name("a\u0085b\u007fc\u009f.wav"), "abc.wav");

  // 84,000 samples at 24,000 Hz are 3.5 s, shown with two decimals.
  EXPECT_EQ(reference_detail_text(sized_clip(24'000, 84'000, 168'044)), "3.50 s · 24000 Hz · PCM16 mono");
  EXPECT_EQ(reference_duration_text(0), "00:00");
  // Part seconds are dropped, not rounded: 61,999 ms is 61 s. Minutes run on past 59 instead of
  // turning into hours.
  EXPECT_EQ(reference_duration_text(61'999), "01:01");
  EXPECT_EQ(reference_duration_text(3'600'000), "60:00");
}

// A file reader that can be held inside the job until the test lets it go.
struct HeldReader {
  // Guards `hold` and `entered`, which the job's thread and the test thread share.
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = true;
  int entered = 0;
  std::expected<audio::ReferenceClip, E> read(const std::filesystem::path& file) {
    {
      std::unique_lock lock(mutex);
      // Announced before the wait, so `wait_entered` returns while the job is still inside the
      // read. The lock is dropped before the file itself is read.
      ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return !hold; });
    }
    return audio::read_reference_wav(file);
  }
  bool wait_entered() {
    std::unique_lock lock(mutex);
    // True once a read has begun, false when none does within the patience limit, so a job that
    // never starts fails the test instead of hanging it.
    return changed.wait_for(lock, zorvel::testing::kPatience, [&] { return entered > 0; });
  }
  // Opens the reader for good: `hold` is never set again, so later reads pass straight through.
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

class ReferencePageTest : public VoiceWindowTest {
 protected:
  void SetUp() override {
    VoiceWindowTest::SetUp();
    // Both tones last 4 s, above Qwen's 3 s minimum, so the sample rate is the one thing that
    // separates an accepted file from a refused one.
    write_tone_wav(root / "tone-16k.wav", 16'000, 4.0);
    write_tone_wav(root / "tone-24k.wav", 24'000, 4.0);
    DeviceChoices choices;
    choices.mic_rows = {audio::MicOff{}, audio::MicDevice{"ZorvelMicrophone", "Mic"}};
    // Selects the off row: these tests need no microphone, and one that does sets the index
    // itself.
    choices.mic_index = 0;
    *devices.borrow() = choices;
  }
  void TearDown() override {
    // The reader must be let go before the wait: a job still held inside `read` would never end,
    // and `wait` would not return.
    if (reader) reader->release();
    if (page.page) page.page->threads.wait();
    VoiceWindowTest::TearDown();
  }

  void install(ReferenceAudioIo io = {}) {
    // Wraps the io so that `threads_started` counts the jobs. A count that stays at 0 is how the
    // tests show that a press started nothing.
    page = install_reference_callbacks(*window, devices, counting_io(threads_started, std::move(io)),
                                       std::chrono::hours(1));
  }
  void install_held_reader() {
    reader = std::make_shared<HeldReader>();
    ReferenceAudioIo io;
    // The lambda keeps its own share of the reader, so a job can go on using it whatever happens
    // to the fixture's pointer.
    io.read_wav = [reader = reader](const std::filesystem::path& file) { return reader->read(file); };
    install(std::move(io));
  }
  void open_page(bool doubao) {
    window->set_voice_tools_doubao(doubao);
    window->set_reference_audio_open(true);
    window->invoke_open_reference_recorder();
  }
  // Opens the dialog and answers it with `file` (empty: dismissed).
  void choose(const std::string& file) {
    // Works only on a page with no job running, since the dialog does not open otherwise; callers
    // `settle` before choosing again. A failed assertion here leaves this helper, not the test.
    window->invoke_export_reference_audio();
    ASSERT_TRUE(window->get_reference_file_dialog_open());
    window->set_reference_file_dialog_open(false);  // the dialog closes itself before it answers
    window->invoke_reference_file_chosen(QString::fromStdString(file));
  }
  bool settle() {
    // Polls until the running job's reply has been taken in. It does not tell success from
    // refusal.
    return poll_until(page, *window, [&] { return !window->get_reference_has_audio(); });
  }

  UiShared<DeviceChoices> devices;
  std::shared_ptr<std::atomic<int>> threads_started = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<HeldReader> reader;
  ReferenceAudioInstall page;
};

TEST_F(ReferencePageTest, OpeningShowsTheScriptOfTheInterfaceLanguage) {
  install();
  // Stale values from an imagined earlier visit, which opening the page has to clear.
  window->set_reference_state(9);
  window->set_reference_duration_text(QStringLiteral("01:02"));
  window->set_english_ui(true);
  open_page(false);
  EXPECT_EQ(utf8(window->get_reference_script_text()), kReferenceScriptEn);
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(utf8(window->get_reference_duration_text()), "00:00");
  EXPECT_EQ(flags_of(*window), kIdle);
  window->set_english_ui(false);
  // The script is checked after a second opening, the moment at which the page picks it for the
  // current language.
  open_page(false);
  EXPECT_EQ(utf8(window->get_reference_script_text()), kReferenceScriptZh);
}

TEST_F(ReferencePageTest, ChosenFileIsCheckedForTheVoiceSet) {
  install();
  const std::string wav16 = (root / "tone-16k.wav").string();
  const std::string wav24 = (root / "tone-24k.wav").string();

  // Doubao takes a 16 kHz clip.
  open_page(true);
  // This choice is passed as a file URL and the later ones as plain paths; the page accepts both
  // and shows the bare file name.
  choose(QUrl::fromLocalFile(QString::fromStdString(wav16)).toString().toStdString());
  EXPECT_EQ(flags_of(*window), kWorking);
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kReady);
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(utf8(window->get_reference_file_text()), "tone-16k.wav");
  EXPECT_EQ(utf8(window->get_reference_detail_text()), "4.00 s · 16000 Hz · PCM16 mono");
  ASSERT_NE(page.page->take_reference_clip(true), nullptr);
  // Taking the clip a second time still returns it, so taking does not remove it from the page.
  EXPECT_EQ(page.page->take_reference_clip(true)->rate, 16'000u);
  EXPECT_EQ(page.page->take_reference_clip(false), nullptr) << "not for the other voice set";

  // Qwen refuses it with 6 and keeps the clip it held.
  open_page(false);
  choose(wav24);
  ASSERT_TRUE(settle());
  ASSERT_EQ(flags_of(*window), kReady);
  // The clip pointer and the identity are noted before the refused choice, so the checks after it
  // can prove that the page kept the same clip and didn't build a new one.
  const auto held = page.page->take_reference_clip(false);
  const auto finished = page.page->finished_clip(false);
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(finished->recorded);
  choose(wav16);
  ASSERT_TRUE(settle());
  EXPECT_EQ(window->get_reference_state(), static_cast<int>(Code::QwenRateTooLow));
  EXPECT_EQ(flags_of(*window), kReady);
  EXPECT_EQ(utf8(window->get_reference_file_text()), "tone-24k.wav");
  EXPECT_EQ(page.page->take_reference_clip(false), held);
  EXPECT_EQ(page.page->finished_clip(false)->identity, finished->identity);

  // A file that cannot be read.
  choose((root / "missing.wav").string());
  // The missing file is found out by the job, so the code appears only after its reply has been
  // polled.
  ASSERT_TRUE(settle());
  EXPECT_EQ(window->get_reference_state(), static_cast<int>(Code::Unreadable));
}

TEST_F(ReferencePageTest, DismissingTheDialogChangesOnlyTheFlags) {
  install();
  open_page(false);
  window->invoke_export_reference_audio();
  EXPECT_TRUE(window->get_reference_file_dialog_open());
  EXPECT_EQ(flags_of(*window), kWorking);
  // Nothing else starts while the dialog is open.
  window->invoke_reference_record_toggle();
  window->invoke_export_reference_audio();
  EXPECT_EQ(*threads_started, 0);
  window->set_reference_file_dialog_open(false);
  // An empty answer means the dialog was dismissed. The page goes back to idle without writing an
  // error code.
  window->invoke_reference_file_chosen(QString());
  EXPECT_EQ(flags_of(*window), kIdle);
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(window->get_reference_file_text(), QString());
  EXPECT_EQ(*threads_started, 0);
  // An answer nobody asked for is ignored.
  window->invoke_reference_file_chosen(QString::fromStdString((root / "tone-24k.wav").string()));
  EXPECT_EQ(*threads_started, 0);
}

TEST_F(ReferencePageTest, ClosingThePageDuringTheDialogOrTheReadDropsTheAnswer) {
  install_held_reader();
  const std::string wav = (root / "tone-24k.wav").string();

  // During the dialog: the next tick closes the page and the dialog; the answer is dropped.
  open_page(false);
  window->invoke_export_reference_audio();
  // Clearing the flag alone does not run a handler; the page notices the closing at its next poll.
  window->set_reference_audio_open(false);
  page.poll(*window);
  EXPECT_FALSE(window->get_reference_file_dialog_open());
  EXPECT_EQ(flags_of(*window), kIdle);
  window->invoke_reference_file_chosen(QString::fromStdString(wav));
  EXPECT_EQ(*threads_started, 0);

  // During the read: the reply comes after the reset and is dropped.
  open_page(false);
  choose(wav);
  // The job must be inside the read before the page closes, otherwise the reply might not be the
  // late one this case is about.
  ASSERT_TRUE(reader->wait_entered());
  window->set_reference_audio_open(false);
  page.poll(*window);
  reader->release();
  // The late reply has to be polled before the checks; they would otherwise look at the page
  // before it had a chance to take the clip wrongly.
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kIdle);
  EXPECT_EQ(window->get_reference_file_text(), QString());
  EXPECT_EQ(page.page->finished_clip(false), std::nullopt);
}

TEST_F(ReferencePageTest, AJobOfAnEarlierOpeningBlocksNewWorkUntilItsReplyIsDropped) {
  install_held_reader();
  open_page(false);
  choose((root / "tone-24k.wav").string());
  ASSERT_TRUE(reader->wait_entered());
  // The count is noted after the first job has started, so the later comparison shows that none of
  // the three presses added another.
  const int started = *threads_started;
  // Reopening resets the page but cannot cancel a read in progress, so the working flags stay
  // until that job's reply arrives.
  open_page(false);
  EXPECT_EQ(flags_of(*window), kWorking) << "the earlier job still counts";
  window->invoke_export_reference_audio();
  window->invoke_reference_record_toggle();
  window->invoke_reference_playback();
  EXPECT_FALSE(window->get_reference_file_dialog_open());
  EXPECT_EQ(*threads_started, started);
  reader->release();
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kIdle) << "its clip was dropped";
  // Once the old reply is dropped, the same press that was refused above opens the dialog.
  window->invoke_export_reference_audio();
  EXPECT_TRUE(window->get_reference_file_dialog_open());
}

TEST_F(ReferencePageTest, RecordingWithoutAUsableMicrophoneWritesNineAndStartsNothing) {
  install();
  open_page(false);
  struct Case {
    const char* name;
    std::size_t index;
  };
  // The list has two rows, so index 7 lies outside it and must be treated like the off row, not
  // read. Both are refused in the handler, so no poll is needed before the checks.
  for (const Case& c : {Case{"the off row", 0}, Case{"past the list", 7}}) {
    devices.borrow()->mic_index = c.index;
    // Cleared for each case, so a code left by the case before can't make this one pass.
    window->set_reference_state(0);
    window->invoke_reference_record_toggle();
    EXPECT_EQ(window->get_reference_state(), static_cast<int>(Code::NoMicrophone)) << c.name;
    EXPECT_EQ(flags_of(*window), kIdle) << c.name;
  }
  // While translating, nothing at all.
  devices.borrow()->mic_index = 1;
  window->set_translating(true);
  window->set_reference_state(0);
  window->invoke_reference_record_toggle();
  EXPECT_EQ(window->get_reference_state(), 0);
  EXPECT_EQ(*threads_started, 0);
}

TEST_F(ReferencePageTest, TheSelectedDevicesGiveTheKeys) {
  DeviceChoices choices;
  choices.mic_rows = {audio::MicOff{}, audio::MicDevice{"mic-1", "Mic"}, audio::MicMissingById{"gone"}};
  choices.output_rows = {{"default", "系统默认"}, {"uid:speakers", "Speakers"}};
  choices.mic_index = 1;
  choices.output_index = 1;
  *devices.borrow() = choices;
  // The microphone row holds a bare id and the key adds "uid:" to it, while an output row already
  // stores its full key, which is returned unchanged.
  EXPECT_EQ(device_key_at(devices), "uid:mic-1");
  EXPECT_EQ(playback_preference(devices), "uid:speakers");
  // Row 2 is a remembered microphone that is absent, and output 5 is past the two rows. The
  // results differ on purpose of use: a recording gets no key, while a preview falls back to the
  // default output.
  devices.borrow()->mic_index = 2;
  devices.borrow()->output_index = 5;
  EXPECT_EQ(device_key_at(devices), std::nullopt) << "a device that is not there";
  EXPECT_EQ(playback_preference(devices), "default");
}

TEST_F(ReferencePageTest, TheCreationFormSeesAFinishedClipOnlyWhenNothingRuns) {
  install_held_reader();
  // Released at once, so the read runs through without being held.
  reader->release();
  open_page(false);
  choose((root / "tone-24k.wav").string());
  // Holds even if the thread has already finished reading: the page takes the clip in only when it
  // is polled, and nothing has polled it yet.
  EXPECT_EQ(page.page->take_reference_clip(false), nullptr) << "a job runs";
  ASSERT_TRUE(settle());
  EXPECT_NE(page.page->take_reference_clip(false), nullptr);
  window->invoke_reference_stop();
  EXPECT_EQ(page.page->take_reference_clip(false), nullptr) << "closed";
}


// The page over a fake audio library whose control thread the test can hold busy.
class ReferenceBusyAudioTest : public ReferencePageTest {
 protected:
  void SetUp() override {
    ReferencePageTest::SetUp();
    system->add_device(audio::DeviceDirection::Input, {.id = "mic", .label = "Desk Mic", .channels = 1, .rate = 48000});
    system->add_device(audio::DeviceDirection::Output, {.id = "spk", .label = "Speakers", .channels = 2, .rate = 48000});
    // Runs inside a device listing on the control thread. While `holding` is set it reports that
    // it got there and blocks, which keeps that thread from other requests. The 5 s cap ends the
    // wait even if a test never releases it.
    system->on_enumerate([this] {
      std::unique_lock lock(hold_mutex);
      if (!holding) return;
      entered = true;
      hold_changed.notify_all();
      hold_changed.wait_for(lock, std::chrono::seconds(5), [&] { return !holding; });
    });
    auto started = audio::start_audio_control_thread(system->factory(), {.diagnostics = false});
    ASSERT_TRUE(started) << started.error();
    controller = *started;
    DeviceChoices choices;
    choices.mic_rows = {audio::MicOff{}, audio::MicDevice{"mic", "Desk Mic"}};
    choices.mic_index = 1;
    choices.output_rows = {{"uid:spk", "Speakers"}};
    *devices.borrow() = choices;
    ReferenceAudioIo io;
    // Both io functions go to the fake-backed controller, so recordings and previews have to pass
    // through the control thread that `hold` blocks.
    io.start_recording = [c = controller](std::string_view key) { return audio::start_reference_recording(*c, key); };
    io.play_preview = [c = controller](std::shared_ptr<const audio::ReferenceClip> clip, std::string_view preference) {
      return audio::play_reference_preview(*c, std::move(clip), preference);
    };
    install(std::move(io));
  }
  void TearDown() override {
    // The order matters: the control thread is freed first, then the listing thread can finish and
    // be joined, and only then can the base wait for page jobs that may need the control thread.
    release();
    if (busy.joinable()) busy.join();
    ReferencePageTest::TearDown();
  }

  // Keeps the control thread inside a device listing until release() (at most 5 s).
  void hold() {
    {
      std::lock_guard lock(hold_mutex);
      holding = true;
      entered = false;
    }
    // Assigning to a thread that is still joinable would terminate the process, so the one from an
    // earlier hold is joined first.
    if (busy.joinable()) busy.join();
    busy = std::thread([c = controller] { (void)c->list_devices(audio::DeviceDirection::Input, audio::ListingWait::ForAnswer); });
    std::unique_lock lock(hold_mutex);
    // Returns only when the control thread is known to be inside the hook; before that, a request
    // could still slip past and the timing checks would prove little.
    ASSERT_TRUE(hold_changed.wait_for(lock, zorvel::testing::kPatience, [&] { return entered; }));
  }
  void release() {
    std::lock_guard lock(hold_mutex);
    holding = false;
    hold_changed.notify_all();
  }

  // Runs `action` and fails when it took longer than a handler may.
  void quickly(const char* name, const std::function<void()>& action) {
    const auto started = std::chrono::steady_clock::now();
    action();
    // A handler that waited for the held control thread would be stuck for up to 5 s, so 250 ms
    // separates the two cases clearly and still leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250)) << name;
  }

  std::shared_ptr<audio::FakeAudioSystem> system = std::make_shared<audio::FakeAudioSystem>();
  std::shared_ptr<audio::AudioController> controller;
  std::mutex hold_mutex;
  std::condition_variable hold_changed;
  // `holding` and `entered` are read and written under `hold_mutex`, by both the control thread
  // and the test.
  bool holding = false;
  bool entered = false;
  std::thread busy;
};

TEST_F(ReferenceBusyAudioTest, HandlersAndTicksNeverWaitForTheAudioControlThread) {
  const std::string wav = (root / "tone-24k.wav").string();
  open_page(true);
  window->invoke_reference_record_toggle();
  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kRecording; }));

  hold();
  quickly("tick while recording", [&] { page.poll(*window); });
  quickly("closing drops the recording", [&] { window->invoke_reference_stop(); });
  EXPECT_EQ(flags_of(*window), kIdle);
  quickly("reopening", [&] { open_page(true); });
  quickly("choosing a file", [&] { choose(wav); });
  // At most 20 timed ticks, about 100 ms of sleep; `settle` covers a slower read. Reading a file
  // needs no control thread, so this job finishes while the hold lasts.
  for (int i = 0; i < 20 && window->get_reference_has_audio(); ++i) {
    quickly("tick while reading", [&] { page.poll(*window); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(settle());
  ASSERT_EQ(flags_of(*window), kReady);
  quickly("starting a preview", [&] { window->invoke_reference_playback(); });
  EXPECT_EQ(flags_of(*window), kWorkingWithClip);
  quickly("tick while the preview job waits", [&] { page.poll(*window); });
  // This press must be ignored because the preview job is pending; the previewing flags reached
  // after the release show that the job was left alone.
  quickly("record while a job runs", [&] { window->invoke_reference_record_toggle(); });
  release();

  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kPreviewing; }));
  hold();
  quickly("stopping the preview", [&] { window->invoke_reference_playback(); });
  // The page is ready at once, although the control thread that would close the stream is still
  // held.
  EXPECT_EQ(flags_of(*window), kReady);
  quickly("recording starts its job", [&] { window->invoke_reference_record_toggle(); });
  EXPECT_EQ(flags_of(*window), kWorkingWithClip);
  // The recording job can't be called back, so its recording may come into being after the page
  // has closed; the page then has to drop it when the reply arrives.
  quickly("closing with a job waiting", [&] { window->invoke_reference_stop(); });
  release();
  ASSERT_TRUE(settle());
  EXPECT_EQ(flags_of(*window), kIdle) << "the recording of the closed page was dropped";
  // Streams are counted after the last page thread has ended, since such a thread may still be
  // closing one.
  page.page->threads.wait();
  EXPECT_EQ(system->live_streams(), 0u) << "every stream the page opened was closed";
}

// At exit the page's work is released on the exit thread, never on the interface thread: a job
// still waiting for the audio control thread is waited for there, so no reference thread
// outlives the release and every stream is closed when it returns.
TEST_F(ReferenceBusyAudioTest, TheExitReleaseWaitsForAJobHeldByTheAudioControlThread) {
  open_page(true);
  window->invoke_reference_record_toggle();
  ASSERT_TRUE(poll_until(page, *window, [&] { return flags_of(*window) == kRecording; }));
  hold();
  quickly("stopping starts the finishing job", [&] { window->invoke_reference_record_toggle(); });
  ASSERT_EQ(flags_of(*window), kWorking);
  // Exactly one job is left, the finishing one, and it is stuck behind the held control thread;
  // this is what the exit has to wait for.
  ASSERT_EQ(page.page->threads.running(), 1u);

  std::shared_ptr<void> guard = page.release_at_exit();
  // Starts at a value the final check rejects, so the check passes only if the exit thread really
  // stored a count of 0.
  std::size_t running_after_release = 99;
  std::promise<void> exited;
  auto exit_done = exited.get_future();
  std::thread exiting([&] {
    // Dropping the last reference runs the release on this thread. The count is taken straight
    // after it, before `exited` is signalled.
    guard.reset();
    running_after_release = page.page->threads.running();
    exited.set_value();
  });
  // A timeout is the expected result: the exit must still be blocked while the job is held.
  EXPECT_EQ(exit_done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the exit waits while the job is held";
  release();
  const bool finished = exit_done.wait_for(zorvel::testing::kPatience) == std::future_status::ready;
  // The thread uses locals by reference, so it is joined before any assertion can leave the test;
  // that is why the result is stored first and asserted afterwards.
  exiting.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(running_after_release, 0u) << "no reference thread outlives the exit release";
  EXPECT_EQ(system->live_streams(), 0u);
}

}  // namespace
}  // namespace zorvel::app::testing
