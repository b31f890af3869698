#pragma once
// The reference-audio page: recording the reading script from the selected microphone, choosing
// a WAV file, checking the clip for the voice set it is meant for, and previewing it on the
// translated-speech output. Voice creation takes the finished clip (ReferenceClipSource).
//
// Every slow step runs on a short-lived thread "zorvel-reference-io" that sends exactly one
// reply; a 100 ms interface timer (`poll_reference_io`) takes the reply without waiting, follows
// the running recording and preview, and fills the page's properties. A reply carries the
// generation that was current when its job started; resetting the page, reopening it or
// accepting a clip raises the generation, and an older reply is dropped. At most one job runs;
// a job of an earlier opening still counts until its reply has arrived and been dropped.
//
// The interface thread never waits: dropping a recording or a preview closes its stream through
// the audio control thread (and joins the preview thread), so such drops are handed to a thread
// of their own. The file dialog is the interface's: `export_reference_audio` opens it through
// `reference_file_dialog_open`, and `reference_file_chosen` brings the answer (a file, or the
// empty text when dismissed); the file is read and checked on a job thread.
//
// Interface thread only. The page state belongs to that thread; a handler or tick that finds it
// in use (a window write re-entering through a change handler) does nothing, and the state is
// never in use while the window is written.
//
//   auto reference = install_reference_callbacks(*window, device_choices);  // keep for the
//                                                                           // program's life

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "devices/device_choices.hpp"
#include "voices/reference_clip_source.hpp"
#include "voices/voice_creation.hpp"
#include "zorvel/audio/reference_preview.hpp"
#include "zorvel/audio/reference_recording.hpp"
#include "zorvel/audio/wav.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

namespace zorvel::app {

// `reference_state`.
enum class ReferenceAudioErrorCode : int {
  None = 0,
  Unreadable = 1,          // the file cannot be read
  TooLarge = 2,            // 10,000,000 bytes or more
  InvalidWav = 3,          // not a valid or complete WAV
  UnsupportedFormat = 4,   // not mono 16-bit PCM
  Silent = 5,              // the audio is silent
  QwenRateTooLow = 6,      // Qwen: below 24,000 Hz
  QwenTooShort = 7,        // Qwen: shorter than 3 s
  QwenTooLong = 8,         // Qwen: longer than 60 s
  NoMicrophone = 9,        // no usable microphone selected, or it cannot be opened
  RecordingLost = 10,      // the recording lost audio or the device changed
  SpeakerUnavailable = 11, // the preview's speaker cannot be opened
  PreviewInterrupted = 12, // the preview was interrupted
  JobFailed = 13,          // the audio job cannot start, or it ended without a reply
  QwenUploadTooLarge = 14, // Qwen: the clip's data URI would reach 10,000,000 bytes
};

inline constexpr std::string_view kReferenceScriptZh =
    "大家好，今天我们一起讨论项目的进展。请用清晰自然的语气表达想法，遇到不同意见时认真倾听。"
    "我希望通过实时翻译，让交流更加顺畅，也让每一个声音都能被理解。";
inline constexpr std::string_view kReferenceScriptEn =
    "Hello everyone. Today we are discussing the progress of our project. Please speak clearly and naturally, "
    "share your ideas, and listen carefully to different opinions. I hope real-time translation makes our "
    "conversations smoother and helps every voice be understood.";

// The page's code for a failure of the recorder or the reader: kinds 0 to 7 and 13 give the
// kind + 1, kind 8 (microphone) gives 9, kinds 9 to 12 (recording lost) give 10.
ReferenceAudioErrorCode reference_check_failure(audio::ReferenceAudioError kind);

// What a clip for a Qwen voice must also pass, first failure first: at least 24,000 Hz, 3 to 60
// seconds, and a data URI ("data:audio/wav;base64," + base64 of the file) below 10,000,000 bytes.
std::optional<ReferenceAudioErrorCode> qwen_reference_check(const audio::ReferenceClip& clip);

// A file name as the page shows it: without characters below U+0020 or from U+007F to U+009F,
// at most the first 160 remaining characters.
std::string sanitize_file_name(std::string_view name);

// "2.35 s · 24000 Hz · PCM16 mono".
std::string reference_detail_text(const audio::ReferenceClip& clip);
// "mm:ss" of an elapsed time (minutes may grow past 99).
std::string reference_duration_text(std::uint64_t elapsed_ms);

// The selection key of the selected microphone ("uid:" + its uid), or none when nothing usable
// is selected (an index past the list, a row that is no present device).
std::optional<std::string> device_key_at(const UiShared<DeviceChoices>& devices);
// The translated-speech output's selection key ("default" or "uid:" + id); "default" when none
// is selected.
std::string playback_preference(const UiShared<DeviceChoices>& devices);

// The audio operations the jobs run; the defaults use the process-wide audio controller.
struct ReferenceAudioIo {
  std::function<std::expected<audio::RecordingSession, audio::ReferenceAudioError>(std::string_view key)>
      start_recording;
  std::function<std::expected<audio::ReferenceClip, audio::ReferenceAudioError>(audio::RecordingSession)>
      finish_recording;
  std::function<std::expected<audio::ReferencePreview, audio::PreviewError>(std::shared_ptr<const audio::ReferenceClip>,
                                                                           std::string_view preference)>
      play_preview;
  std::function<std::expected<audio::ReferenceClip, audio::ReferenceAudioError>(const std::filesystem::path&)> read_wav;
  // Starts a job (or a disposal) thread; base::start_named_thread("reference-io", ...) when empty.
  std::function<std::expected<std::thread, std::string>(std::function<void()>)> start_thread;
};
ReferenceAudioIo default_reference_audio_io();

// What one job sends back.
struct ReferenceReplyFileClip {
  std::shared_ptr<const audio::ReferenceClip> clip;
  std::string name;
};
struct ReferenceReplyRecordingStarted {
  std::shared_ptr<audio::RecordingSession> session;
};
struct ReferenceReplyRecordedClip {
  std::shared_ptr<const audio::ReferenceClip> clip;
};
struct ReferenceReplyPreviewStarted {
  std::shared_ptr<audio::ReferencePreview> preview;
};
struct ReferenceReplyDismissed {};
struct ReferenceReplyFailure {
  ReferenceAudioErrorCode code = ReferenceAudioErrorCode::JobFailed;
};
using ReferenceJobReply =
    std::variant<ReferenceReplyFileClip, ReferenceReplyRecordingStarted, ReferenceReplyRecordedClip,
                 ReferenceReplyPreviewStarted, ReferenceReplyDismissed, ReferenceReplyFailure>;

// The one running job. A pick-file job has no reply channel while its dialog is open.
struct ReferenceJob {
  std::optional<base::Receiver<ReferenceJobReply>> reply;
  std::uint64_t generation = 0;
  bool for_doubao = false;  // the voice set a pick-file job checks for
};

struct ReferenceVoiceState {
  std::optional<ReferenceJob> job;
  std::string script;
  std::shared_ptr<audio::RecordingSession> recording;
  std::shared_ptr<audio::ReferencePreview> preview;
  std::shared_ptr<const audio::ReferenceClip> clip;
  bool clip_recorded = false;
  std::uint64_t clip_identity = 0;  // raised for every accepted clip
  std::uint64_t generation = 0;
  bool active = false;
  bool for_doubao = false;
  bool english = false;
  bool in_use = false;
};

// The page's state and the seams its jobs use; also the clip source of voice creation.
class ReferenceAudio final : public ReferenceClipSource {
 public:
  ReferenceAudio(UiShared<DeviceChoices> devices, ReferenceAudioIo io);

  std::shared_ptr<const audio::ReferenceClip> take_reference_clip(bool for_doubao) override;
  std::optional<FinishedReferenceClip> finished_clip(bool for_doubao) override;

  UiShared<DeviceChoices> devices;
  ReferenceAudioIo io;
  ReferenceVoiceState state;
  // Job and disposal threads still running (waited for at exit, within the exit's limit).
  base::WaitGroup threads;
};

void on_open_reference_recorder(ReferenceAudio& page, ui::MainWindow& window);
void on_reference_record_toggle(ReferenceAudio& page, ui::MainWindow& window);
void on_reference_playback(ReferenceAudio& page, ui::MainWindow& window);
void on_export_reference_audio(ReferenceAudio& page, ui::MainWindow& window);
// The file dialog's answer: a local path or file URL, or the empty text when dismissed.
void on_reference_file_chosen(ReferenceAudio& page, ui::MainWindow& window, const QString& file);
void on_reference_stop(ReferenceAudio& page, ui::MainWindow& window);

// One tick of the 100 ms poll.
void poll_reference_io(ReferenceAudio& page, ui::MainWindow& window);

// The running page code: its state and its poll timer.
struct ReferenceAudioInstall {
  std::shared_ptr<ReferenceAudio> page;
  ui::UiTimer timer;
  void poll(ui::MainWindow& window) const { poll_reference_io(*page, window); }
  // For the exit's release list: dropping it releases the recording and the preview on the
  // exit thread and waits until no job thread runs.
  std::shared_ptr<void> release_at_exit() const;
};

// Creates the page state and installs open_reference_recorder, reference_stop,
// export_reference_audio, reference_file_chosen, reference_record_toggle (with the shared
// input-device list) and reference_playback (with the shared output choice); starts the poll.
// Interface thread.
ReferenceAudioInstall install_reference_callbacks(ui::MainWindow& window, UiShared<DeviceChoices> devices,
                                                  ReferenceAudioIo io = default_reference_audio_io(),
                                                  std::chrono::milliseconds poll_period = std::chrono::milliseconds(100));

}  // namespace zorvel::app
