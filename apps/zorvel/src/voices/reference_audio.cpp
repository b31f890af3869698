// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voices/reference_audio.hpp"
#include "voices/state_use.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QUrl>

#include <exception>
#include <utility>
#include <vector>

namespace zorvel::app {

namespace {

using AudioCode = ReferenceAudioErrorCode;

struct Flags {
  bool has_audio = false;   // a job runs
  bool has_result = false;  // a recording runs
  bool can_play = false;    // a preview plays
  bool has_file = false;    // a clip is held
};

// What a handler or tick writes into the window once the state is released, in this order.
struct Writes {
  std::optional<AudioCode> code;
  std::optional<std::string> script;
  std::optional<std::string> file_text;
  std::optional<std::string> detail_text;
  std::optional<float> level;
  std::optional<std::string> duration_text;
  std::optional<Flags> flags;
  std::optional<bool> dialog_open;
};

void write(ui::MainWindow& window, const Writes& w) {
  if (w.code) window.set_reference_state(static_cast<int>(*w.code));
  if (w.script) window.set_reference_script_text(qt_text(*w.script));
  if (w.file_text) window.set_reference_file_text(qt_text(*w.file_text));
  if (w.detail_text) window.set_reference_detail_text(qt_text(*w.detail_text));
  if (w.level) window.set_reference_level(*w.level);
  if (w.duration_text) window.set_reference_duration_text(qt_text(*w.duration_text));
  if (w.flags) {
    window.set_reference_has_audio(w.flags->has_audio);
    window.set_reference_has_result(w.flags->has_result);
    window.set_reference_can_play(w.flags->can_play);
    window.set_reference_has_file(w.flags->has_file);
  }
  if (w.dialog_open) window.set_reference_file_dialog_open(*w.dialog_open);
}

Flags flags_of(const ReferenceVoiceState& state) {
  return {state.job.has_value(), state.recording != nullptr, state.preview != nullptr, state.clip != nullptr};
}

// Starts a counted thread for a job or a disposal: the exit waits for it.
std::expected<void, std::string> start_thread(const ReferenceAudio& page, std::function<void()> body) {
  if (!page.io.start_thread) return base::start_counted_thread(page.threads, "reference-io", std::move(body));
  return base::start_counted_thread(page.threads, "reference-io", std::move(body),
                                    [start = page.io.start_thread](std::string_view, std::function<void()> work) {
                                      return start(std::move(work));
                                    });
}

// Drops a recording or a preview on a thread of its own: closing its stream waits for the audio
// control thread, which the interface thread never does.
void dispose(ReferenceAudio& page, std::shared_ptr<void> held) {
  if (!held) return;
  // The thread must own the only reference: one left here could be the last to go. With no
  // thread to hand it to, it is dropped here, the only place left.
  (void)start_thread(page, [held = std::move(held)]() mutable { held.reset(); });
}

void dispose_reply(ReferenceAudio& page, ReferenceJobReply& reply) {
  if (auto* started = std::get_if<ReferenceReplyRecordingStarted>(&reply)) dispose(page, std::move(started->session));
  if (auto* started = std::get_if<ReferenceReplyPreviewStarted>(&reply)) dispose(page, std::move(started->preview));
}

// Adds 1 to the generation, closes the page and releases what it held. A job whose thread runs
// stays recorded (its reply is dropped when it comes); a file dialog that is still open closes.
void reset(ReferenceAudio& page, Writes& writes) {
  auto& state = page.state;
  ++state.generation;
  state.active = false;
  state.clip.reset();
  state.clip_recorded = false;
  dispose(page, std::move(state.recording));
  dispose(page, std::move(state.preview));
  state.recording.reset();
  state.preview.reset();
  if (state.job && !state.job->reply) {
    state.job.reset();
    writes.dialog_open = false;
  }
}

enum class Action { Record, Preview, PickFile };

bool may_start(const ReferenceVoiceState& state, const ui::MainWindow& window, Action action) {
  if (!state.active || window.get_translating() || state.job) return false;
  switch (action) {
    case Action::Record: return state.preview == nullptr;
    case Action::Preview: return state.recording == nullptr;
    case Action::PickFile: return state.recording == nullptr && state.preview == nullptr;
  }
  return false;
}

// Checks a clip for the voice set: Doubao takes what the reader or recorder accepted.
std::optional<AudioCode> check_for(const audio::ReferenceClip& clip, bool for_doubao) {
  if (for_doubao) return std::nullopt;
  return qwen_reference_check(clip);
}

// The job bodies; each returns its one reply.
struct PickFileJob {
  std::filesystem::path file;
  bool for_doubao = false;
};
struct StartRecordingJob {
  std::string key;
};
struct FinishRecordingJob {
  std::shared_ptr<audio::RecordingSession> session;
  bool for_doubao = false;
};
struct PreviewJob {
  std::string preference;
  std::shared_ptr<const audio::ReferenceClip> clip;
};
using JobPayload = std::variant<PickFileJob, StartRecordingJob, FinishRecordingJob, PreviewJob>;

ReferenceJobReply run_job(const ReferenceAudioIo& io, JobPayload& payload) {
  if (auto* pick = std::get_if<PickFileJob>(&payload)) {
    auto clip = io.read_wav(pick->file);
    if (!clip) return ReferenceReplyFailure{static_cast<AudioCode>(static_cast<int>(clip.error()) + 1)};
    if (auto refused = check_for(*clip, pick->for_doubao)) return ReferenceReplyFailure{*refused};
    const std::string name = sanitize_file_name(QString::fromStdString(pick->file.filename().string()).toStdString());
    return ReferenceReplyFileClip{std::make_shared<const audio::ReferenceClip>(std::move(*clip)), name};
  }
  if (auto* start = std::get_if<StartRecordingJob>(&payload)) {
    auto session = io.start_recording(start->key);
    if (!session) return ReferenceReplyFailure{reference_check_failure(session.error())};
    return ReferenceReplyRecordingStarted{std::make_shared<audio::RecordingSession>(std::move(*session))};
  }
  if (auto* finish = std::get_if<FinishRecordingJob>(&payload)) {
    auto session = std::move(finish->session);
    auto clip = io.finish_recording(std::move(*session));
    session.reset();
    if (!clip) return ReferenceReplyFailure{reference_check_failure(clip.error())};
    if (auto refused = check_for(*clip, finish->for_doubao)) return ReferenceReplyFailure{*refused};
    return ReferenceReplyRecordedClip{std::make_shared<const audio::ReferenceClip>(std::move(*clip))};
  }
  auto& preview = std::get<PreviewJob>(payload);
  auto started = io.play_preview(preview.clip, preview.preference);
  if (!started) return ReferenceReplyFailure{AudioCode::SpeakerUnavailable};
  return ReferenceReplyPreviewStarted{std::make_shared<audio::ReferencePreview>(std::move(*started))};
}

void start_reference_job(ReferenceAudio& page, JobPayload payload, Writes& writes) {
  auto& state = page.state;
  if (state.job) {
    if (auto* finish = std::get_if<FinishRecordingJob>(&payload)) dispose(page, std::move(finish->session));
    return;
  }
  auto [sender, receiver] = base::channel<ReferenceJobReply>(1);
  // The thread holds the payload and the reply's sender; a payload that holds a recording is
  // released there as well.
  auto shared_payload = std::make_shared<JobPayload>(std::move(payload));
  auto body = [io = page.io, shared_payload = std::move(shared_payload), sender = std::move(sender)]() mutable {
    try {
      ReferenceJobReply reply = run_job(io, *shared_payload);
      shared_payload.reset();
      (void)sender.try_send(std::move(reply));
    } catch (...) {
      // No reply: the poll shows that the job ended without one.
    }
  };
  if (!start_thread(page, std::move(body))) {
    writes.code = AudioCode::JobFailed;
    return;
  }
  state.job = ReferenceJob{std::move(receiver), state.generation, state.for_doubao};
  writes.code = AudioCode::None;
  writes.flags = flags_of(state);
}

void accept_reference_clip(ReferenceAudio& page, std::shared_ptr<const audio::ReferenceClip> clip, std::string name,
                           bool recorded, Writes& writes) {
  auto& state = page.state;
  ++state.generation;
  writes.file_text = std::move(name);
  writes.detail_text = reference_detail_text(*clip);
  writes.code = AudioCode::None;
  state.clip = std::move(clip);
  state.clip_recorded = recorded;
  ++state.clip_identity;
}

// Runs `body(writes)` with the state in use, then writes what it gathered.
template <typename Body>
void with_state(ReferenceAudio& page, ui::MainWindow& window, Body body) {
  Writes writes;
  {
    StateUse use(page.state);
    if (!use) return;
    body(writes);
  }
  write(window, writes);
}


}  // namespace

ReferenceAudioErrorCode reference_check_failure(audio::ReferenceAudioError kind) {
  const int value = static_cast<int>(kind);
  if (value <= 7 || value == 13) return static_cast<AudioCode>(value + 1);
  if (value == 8) return AudioCode::NoMicrophone;
  return AudioCode::RecordingLost;
}

std::optional<ReferenceAudioErrorCode> qwen_reference_check(const audio::ReferenceClip& clip) {
  const std::uint64_t rate = clip.rate;
  if (rate < 24'000) return AudioCode::QwenRateTooLow;
  if (clip.samples < 3 * rate) return AudioCode::QwenTooShort;
  if (clip.samples > 60 * rate) return AudioCode::QwenTooLong;
  const std::uint64_t n = clip.bytes.size();
  if (22 + 4 * ((n + 2) / 3) >= 10'000'000) return AudioCode::QwenUploadTooLarge;
  return std::nullopt;
}

std::string sanitize_file_name(std::string_view name) {
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  QString kept;
  std::size_t count = 0;
  for (const char32_t c : text.toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    if (count == 160) break;
    kept += QString::fromUcs4(&c, 1);
    ++count;
  }
  return kept.toStdString();
}

std::string reference_detail_text(const audio::ReferenceClip& clip) {
  return fmt::format("{:.2f} s · {} Hz · PCM16 mono", static_cast<double>(clip.duration_ms) / 1000.0, clip.rate);
}

std::string reference_duration_text(std::uint64_t elapsed_ms) {
  return fmt::format("{:02}:{:02}", elapsed_ms / 60'000, (elapsed_ms / 1'000) % 60);
}

std::optional<std::string> device_key_at(const UiShared<DeviceChoices>& devices) {
  const auto choices = devices.borrow();
  const audio::MicOption* selected = choices->selected_mic();
  if (selected == nullptr) return std::nullopt;
  return microphone_endpoint_key(*selected);
}

std::string playback_preference(const UiShared<DeviceChoices>& devices) {
  const auto choices = devices.borrow();
  const audio::OutputOption* selected = choices->selected_output();
  return selected != nullptr && !selected->key.empty() ? selected->key : std::string("default");
}

ReferenceAudioIo default_reference_audio_io() {
  ReferenceAudioIo io;
  io.start_recording = [](std::string_view key) { return audio::start_reference_recording(key); };
  io.finish_recording = [](audio::RecordingSession session) {
    return audio::finish_reference_recording(std::move(session));
  };
  io.play_preview = [](std::shared_ptr<const audio::ReferenceClip> clip, std::string_view preference) {
    return audio::play_reference_preview(std::move(clip), preference);
  };
  io.read_wav = [](const std::filesystem::path& file) { return audio::read_reference_wav(file); };
  return io;
}

ReferenceAudio::ReferenceAudio(UiShared<DeviceChoices> devices_in, ReferenceAudioIo io_in)
    : devices(std::move(devices_in)), io(std::move(io_in)) {
  const ReferenceAudioIo defaults = default_reference_audio_io();
  if (!io.start_recording) io.start_recording = defaults.start_recording;
  if (!io.finish_recording) io.finish_recording = defaults.finish_recording;
  if (!io.play_preview) io.play_preview = defaults.play_preview;
  if (!io.read_wav) io.read_wav = defaults.read_wav;
}

std::shared_ptr<const audio::ReferenceClip> ReferenceAudio::take_reference_clip(bool for_doubao) {
  if (!state.active || state.for_doubao != for_doubao || state.job || state.recording || state.preview) return nullptr;
  return state.clip;
}

std::optional<FinishedReferenceClip> ReferenceAudio::finished_clip(bool for_doubao) {
  if (state.for_doubao != for_doubao || !state.clip || state.script.empty()) return std::nullopt;
  return FinishedReferenceClip{state.clip_identity, state.clip_recorded, state.script, state.english};
}

void on_open_reference_recorder(ReferenceAudio& page, ui::MainWindow& window) {
  const bool doubao = window.get_voice_tools_doubao();
  const bool english = window.get_english_ui();
  with_state(page, window, [&](Writes& writes) {
    auto& state = page.state;
    reset(page, writes);
    state.active = true;
    state.for_doubao = doubao;
    state.english = english;
    state.script = std::string(english ? kReferenceScriptEn : kReferenceScriptZh);
    writes.script = state.script;
    writes.code = AudioCode::None;
    writes.file_text = std::string();
    writes.detail_text = std::string();
    writes.level = 0.0f;
    writes.duration_text = reference_duration_text(0);
    writes.flags = flags_of(state);
  });
}

void on_reference_record_toggle(ReferenceAudio& page, ui::MainWindow& window) {
  with_state(page, window, [&](Writes& writes) {
    auto& state = page.state;
    if (!may_start(state, window, Action::Record)) return;
    if (state.recording) {
      auto session = std::move(state.recording);
      start_reference_job(page, FinishRecordingJob{std::move(session), state.for_doubao}, writes);
      writes.flags = flags_of(state);
      return;
    }
    auto key = device_key_at(page.devices);
    if (!key) {
      writes.code = AudioCode::NoMicrophone;
      return;
    }
    start_reference_job(page, StartRecordingJob{std::move(*key)}, writes);
  });
}

void on_reference_playback(ReferenceAudio& page, ui::MainWindow& window) {
  with_state(page, window, [&](Writes& writes) {
    auto& state = page.state;
    if (!may_start(state, window, Action::Preview)) return;
    if (state.preview) {
      dispose(page, std::move(state.preview));
      state.preview.reset();
      writes.flags = flags_of(state);
      return;
    }
    if (!state.clip) return;
    start_reference_job(page, PreviewJob{playback_preference(page.devices), state.clip}, writes);
  });
}

void on_export_reference_audio(ReferenceAudio& page, ui::MainWindow& window) {
  with_state(page, window, [&](Writes& writes) {
    auto& state = page.state;
    if (!may_start(state, window, Action::PickFile)) return;
    // The dialog is the interface's; the job counts as running until its answer came.
    state.job = ReferenceJob{std::nullopt, state.generation, state.for_doubao};
    writes.code = AudioCode::None;
    writes.flags = flags_of(state);
    writes.dialog_open = true;
  });
}

void on_reference_file_chosen(ReferenceAudio& page, ui::MainWindow& window, const QString& file) {
  with_state(page, window, [&](Writes& writes) {
    auto& state = page.state;
    if (!state.job || state.job->reply) return;  // no dialog of ours is open
    const ReferenceJob dialog = std::move(*state.job);
    state.job.reset();
    writes.dialog_open = false;
    if (dialog.generation == state.generation && state.active && !file.isEmpty()) {
      const QUrl url(file);
      const QString local = url.isLocalFile() ? url.toLocalFile() : file;
      const std::filesystem::path path(local.toStdString());
      start_reference_job(page, PickFileJob{path, dialog.for_doubao}, writes);
    }
    writes.flags = flags_of(state);
  });
}

void on_reference_stop(ReferenceAudio& page, ui::MainWindow& window) {
  with_state(page, window, [&](Writes& writes) {
    reset(page, writes);
    writes.flags = flags_of(page.state);
  });
}

void poll_reference_io(ReferenceAudio& page, ui::MainWindow& window) {
  const bool page_open = window.get_reference_audio_open();
  const bool translating = window.get_translating();
  with_state(page, window, [&](Writes& writes) {
    auto& state = page.state;
    if (state.active && (!page_open || translating)) {
      reset(page, writes);
      writes.flags = flags_of(state);
    }

    if (state.job && state.job->reply) {
      auto received = state.job->reply->try_receive();
      if (received || received.error() != base::ReceiveError::Empty) {
        ReferenceJobReply reply = received ? std::move(*received) : ReferenceJobReply{ReferenceReplyFailure{}};
        const std::uint64_t started = state.job->generation;
        state.job.reset();
        if (started == state.generation && state.active) {
          std::visit(
              [&](auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, ReferenceReplyFailure>) {
                  writes.code = r.code;
                } else if constexpr (std::is_same_v<R, ReferenceReplyFileClip>) {
                  accept_reference_clip(page, std::move(r.clip), std::move(r.name), false, writes);
                } else if constexpr (std::is_same_v<R, ReferenceReplyRecordedClip>) {
                  accept_reference_clip(page, std::move(r.clip), std::string(), true, writes);
                } else if constexpr (std::is_same_v<R, ReferenceReplyRecordingStarted>) {
                  dispose(page, std::move(state.recording));
                  state.recording = std::move(r.session);
                } else if constexpr (std::is_same_v<R, ReferenceReplyPreviewStarted>) {
                  dispose(page, std::move(state.preview));
                  state.preview = std::move(r.preview);
                }
              },
              reply);
        } else {
          dispose_reply(page, reply);
        }
        writes.flags = flags_of(state);
      }
    }

    if (state.recording) {
      const audio::RecordingStatus status = state.recording->status();
      writes.level = status.level;
      writes.duration_text = reference_duration_text(status.elapsed_ms);
      if (status.error) {
        dispose(page, std::move(state.recording));
        state.recording.reset();
        writes.code = reference_check_failure(*status.error);
        writes.flags = flags_of(state);
      } else if (status.limit_reached) {
        auto session = std::move(state.recording);
        state.recording.reset();
        start_reference_job(page, FinishRecordingJob{std::move(session), state.for_doubao}, writes);
        writes.flags = flags_of(state);
      }
    }

    if (state.preview) {
      const audio::PreviewStatus status = state.preview->status();
      if (!status.playing) {
        dispose(page, std::move(state.preview));
        state.preview.reset();
        if (status.result) writes.code = AudioCode::PreviewInterrupted;
        writes.flags = flags_of(state);
      }
    }
  });
}

std::shared_ptr<void> ReferenceAudioInstall::release_at_exit() const {
  auto held = page;
  return base::run_at_release([held] {
    // The interface thread has stopped: what the page held is released here, then the job and
    // disposal threads are waited for.
    held->state.recording.reset();
    held->state.preview.reset();
    held->threads.wait();
  });
}

ReferenceAudioInstall install_reference_callbacks(ui::MainWindow& window, UiShared<DeviceChoices> devices,
                                                  ReferenceAudioIo io, std::chrono::milliseconds poll_period) {
  auto page = std::make_shared<ReferenceAudio>(std::move(devices), std::move(io));
  const auto handle = window.as_weak();
  const auto handler = [handle, page](void (*body)(ReferenceAudio&, ui::MainWindow&)) {
    return [handle, page, body] {
      if (auto window = handle.upgrade()) body(*page, *window);
    };
  };
  window.on_open_reference_recorder(handler(&on_open_reference_recorder));
  window.on_reference_stop(handler(&on_reference_stop));
  window.on_export_reference_audio(handler(&on_export_reference_audio));
  window.on_reference_record_toggle(handler(&on_reference_record_toggle));
  window.on_reference_playback(handler(&on_reference_playback));
  window.on_reference_file_chosen([handle, page](const QString& file) {
    if (auto window = handle.upgrade()) on_reference_file_chosen(*page, *window, file);
  });
  auto timer = ui::UiTimer::start_repeating(handle, poll_period,
                                            [page](ui::MainWindow& w) { poll_reference_io(*page, w); });
  return ReferenceAudioInstall{std::move(page), std::move(timer)};
}

}  // namespace zorvel::app
