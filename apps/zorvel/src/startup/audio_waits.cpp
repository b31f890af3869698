#include "startup/audio_waits.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/select.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace zorvel::app {

void first_message_missing_line(std::string_view tag, std::string_view worker, const FirstMessageWait& wait) {
  if (wait.limit_spent) {
    base::diag_err("{} {} did not report: start-up's wait for the audio workers' first messages was spent; start-up "
                   "goes on without waiting",
                   tag, worker);
  } else if (wait.server_silent) {
    base::diag_err("{} {} did not report within {} ms: the sound server does not answer; start-up goes on without "
                   "waiting",
                   tag, worker, wait.waited.count());
  } else {
    base::diag_err("{} {} did not report within {} ms; start-up goes on without waiting", tag, worker,
                   wait.waited.count());
  }
}

struct AudioWaits::ListSlot {
  std::mutex mutex;
  std::optional<ProcessList> listed;
};

AudioWaits::AudioWaits(std::shared_ptr<audio::AudioController> audio, std::chrono::milliseconds limit,
                       const base::Clock& clock)
    : audio_(std::move(audio)), clock_(clock), left_(std::max(limit, std::chrono::milliseconds(0))) {
  auto [wake, woken] = base::watch<std::uint64_t>(0);
  wake_ = std::move(wake);
  woken_ = std::move(woken);
  if (audio_) {
    server_changes_ = audio_->sound_server_cell()->changes();
    turns_ = audio_->sound_server_cell()->turns();
  }
}

bool AudioWaits::server_answers() const {
  if (!audio_) return true;
  const audio::SoundServerState server = audio_->sound_server();
  return server.reachable && server.answering && !server.paused;
}

bool AudioWaits::audio_answers() const {
  // The control thread's own "not answering" moves only with a listing of the interface thread,
  // which is the thread that waits here: it cannot change during a wait.
  return !audio_ || (audio_->answering() && server_answers());
}

void AudioWaits::sleep_until_woken(std::optional<base::Clock::time_point> deadline) {
  // A turn of the control thread held inside the audio library (an opening or a listing the server
  // leaves unanswered) becomes a server that does not answer once it has waited for the answer
  // limit, and nothing tells that moment: the sleep ends then too, and at the beginning of each turn,
  // which is timed from then. The turns are timed on the control thread's clock, which is the
  // waits' in the program.
  if (audio_) {
    if (const auto held_in = audio_->sound_server_cell()->turn_unanswered_in()) {
      const base::Clock::time_point held_at = clock_.now() + *held_in;
      if (!deadline || held_at < *deadline) deadline = held_at;
    }
  }
  base::Selector selector;
  (void)selector.select_blocking_until(clock_, deadline, woken_, server_changes_, turns_);
}

std::function<void()> AudioWaits::first_message_notice() const {
  return [wake = wake_]() mutable { wake.modify([](std::uint64_t& count) { ++count; }); };
}

FirstMessageWait AudioWaits::wait_for_first_message(const std::function<bool()>& told) {
  FirstMessageWait wait;
  const base::Clock::time_point begun = clock_.now();
  const base::Clock::time_point deadline = begun + left_;
  for (;;) {
    if (told()) {
      wait.told = true;
      break;
    }
    if (!audio_answers()) {
      wait.server_silent = true;
      break;
    }
    if (clock_.now() >= deadline) {
      wait.limit_spent = left_ <= std::chrono::milliseconds(0);
      break;
    }
    sleep_until_woken(deadline);
  }
  // A wait that ran out is told as the limit it had (the clock's last step may overshoot it).
  wait.waited = std::min(left_, std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - begun));
  left_ -= wait.waited;
  return wait;
}

bool AudioWaits::start_process_list(std::function<ProcessList()> list, const base::ThreadStart& start_thread) {
  auto slot = std::make_shared<ListSlot>();
  auto started = base::start_counted_thread(
      threads_, "proclist",
      [slot, wake = wake_, list = std::move(list)]() mutable {
        ProcessList listed = list();
        {
          std::lock_guard lock(slot->mutex);
          slot->listed = std::move(listed);
        }
        wake.modify([](std::uint64_t& count) { ++count; });
      },
      start_thread);
  if (!started) {
    base::diag_err("ZORVEL_SOURCES the process list cannot run beside the window: {}", started.error());
    return false;
  }
  list_ = std::move(slot);
  return true;
}

std::optional<AudioWaits::ProcessList> AudioWaits::process_list_while_answering() {
  const std::shared_ptr<ListSlot> slot = std::exchange(list_, nullptr);
  if (!slot) return std::nullopt;
  for (;;) {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->listed) return std::move(*slot->listed);
    }
    if (!server_answers()) {
      base::diag_err("ZORVEL_SOURCES the sound server does not answer: the window does not wait for the process list");
      return std::nullopt;
    }
    sleep_until_woken(std::nullopt);
  }
}

}  // namespace zorvel::app
