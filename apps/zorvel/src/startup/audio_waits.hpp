#pragma once
// What start-up waits for on the sound server's side, in one place: the audio workers' first
// messages, the capture host's process list, and whether the sound server answers. The steps of
// wiring.cpp call these; they run on the interface thread.
//
// No wait here looks again and again: each one sleeps until something it waits for wakes it, a
// worker's first message (the worker's own notice, `first_message_notice`), the process list's
// end, a change of the sound server (`SoundServerCell::changes`: the answer watch, the audio
// control thread's judgement of a stop, a loss), or the moment the control thread's turn under way
// has waited inside the audio library for the answer limit (`SoundServerCell::turn_unanswered_in`,
// taken anew as each turn begins: the server then counts as not answering, which nothing else
// tells, as when PipeWire's pulse server leaves a stream's creation unanswered while its graph
// daemon is stopped).
//
// The audio workers' first messages are waited for `limit` in all (one second in the program),
// counting only the time spent waiting: the steps between the waits (the window, the interface)
// spend none of it. None is waited for while the sound server or the audio control thread does
// not answer (the worker's first pass then waits for them), and a wait ends as soon as the server
// stops answering. The limit is only how long the window may be held for a first pass held inside
// the audio library while the server still answers the watch (nothing else tells that); nothing
// is judged from it: a first message that comes later reaches the window all the same, since the
// route supervision takes as seen only what start-up showed (`ShownDeviceStates`,
// devices/route_supervision.hpp).
//
// The process list runs on a counted thread of its own while the interface loads; start-up waits
// for it while the server answers. A list left behind when the server stops answering finishes on
// that thread (the capture host gives up within seconds), and the exit waits for it within its
// limit (`wait_at_exit`).

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/base/watch.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

// How long start-up waits in all for the audio workers' first messages.
inline constexpr std::chrono::milliseconds kAudioFirstMessagesLimit{1000};

// What one wait for a worker's first message came to.
struct FirstMessageWait {
  bool told = false;                    // the first message came
  std::chrono::milliseconds waited{0};  // the time spent in this wait
  // The waits before had spent the whole limit: this one did not wait.
  bool limit_spent = false;
  // It ended (or did not begin) because the server or the audio control thread does not answer.
  bool server_silent = false;
};

// The line written when a worker's first message did not come while start-up waited for it.
void first_message_missing_line(std::string_view tag, std::string_view worker, const FirstMessageWait& wait);

class AudioWaits {
 public:
  using ProcessList = std::expected<audio::ListenSourceOptions, std::string>;

  // `audio`: the audio control thread, none when it could not start (nothing waits for the server
  // then). `clock`: the waits' clock; it must outlive this.
  AudioWaits(std::shared_ptr<audio::AudioController> audio, std::chrono::milliseconds limit,
             const base::Clock& clock = base::real_clock());
  AudioWaits(const AudioWaits&) = delete;
  AudioWaits& operator=(const AudioWaits&) = delete;

  // Whether the sound server answers now, as the audio control thread last saw it (true without a
  // control thread).
  bool server_answers() const;

  // What a worker runs on its own thread right after its first message: it wakes the wait.
  std::function<void()> first_message_notice() const;
  // Waits until `told()` (the worker's first message is out), at most what is left of the limit,
  // while the server and the audio control thread answer.
  FirstMessageWait wait_for_first_message(const std::function<bool()>& told);
  // What is left of the limit.
  std::chrono::milliseconds left() const noexcept { return left_; }

  // Starts `list` on the counted thread "zorvel-proclist". False when no thread could be started
  // (nothing runs then; the caller lists itself).
  bool start_process_list(std::function<ProcessList()> list,
                          const base::ThreadStart& start_thread = base::start_named_thread);
  bool process_list_started() const noexcept { return list_ != nullptr; }
  // The process list once it has come, waited for while the server answers; none when the server
  // does not answer (now or before the list comes: the list is left to finish on its thread) or
  // when no list was started. Taken once.
  std::optional<ProcessList> process_list_while_answering();

  // Released at the exit: waits until the process list's thread has ended.
  std::shared_ptr<void> wait_at_exit() const { return threads_.wait_on_release(); }

 private:
  struct ListSlot;

  // Whether the control thread and the server answer, so that a wait for them may go on.
  bool audio_answers() const;
  // Sleeps until woken (a worker's or the list's notice, a change of the server) or `deadline`.
  void sleep_until_woken(std::optional<base::Clock::time_point> deadline);

  std::shared_ptr<audio::AudioController> audio_;
  const base::Clock& clock_;
  std::chrono::milliseconds left_;
  base::WatchSender<std::uint64_t> wake_;
  base::WatchReceiver<std::uint64_t> woken_;
  base::WatchReceiver<std::uint64_t> server_changes_;
  base::WatchReceiver<std::uint64_t> turns_;
  base::WaitGroup threads_;
  std::shared_ptr<ListSlot> list_;
};

}  // namespace zorvel::app
