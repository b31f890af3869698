#pragma once
// The main program: start-up, event loop and exit.
//
//   int main(int argc, char** argv) { return zorvel::app::main_entry(argc, argv); }
//
// End-to-end tests build the whole program in-process with `Application::start` (a
// QGuiApplication must exist), drive the window, then call `Application::exit`.

#include "startup/app_context.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zorvel::platform {
class SingleCopy;
}

namespace zorvel::app {

// "--list-audio-devices" appears as one of the arguments, exactly.
bool wants_device_list(int argc, const char* const* argv);

// The listing mode: one "ZORVEL_DEVICE ..." line per endpoint, or "ZORVEL_DEVICES {error}" on
// standard error. Touches no settings, file, window or worker. Always 0.
int list_audio_devices();

class Application {
 public:
  // Every start-up step up to the event loop: the window exists (not shown), every worker,
  // timer and callback is in place and the two last lines are written. The error is a fatal
  // stop's report ("window ...", "failed to spawn thread ...").
  static std::expected<std::unique_ptr<Application>, std::string> start(StartupOptions options = {});

  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  AppContext& context() noexcept { return *context_; }
  ui::MainWindow& window() noexcept { return *context_->window; }

  // The exit after the event loop: the venue session's and the two-way session's archive
  // records are finished, the timers stopped, the window released, and the workers released
  // within kExitReleaseLimit. False when some worker did not end in time (it is left running,
  // holding only what it owns). No worker waits for the sound server: the audio control thread
  // is shut down first and closes the streams once the server answers
  // (`AppContext::audio_left_running` when it had not by the limit).
  bool exit();

 private:
  Application();
  std::unique_ptr<AppContext> context_;
  bool exited_ = false;
};

// The whole program: listing mode, or start-up, event loop (ended by closing the window or by
// SIGINT, SIGTERM or SIGHUP) and exit. Returns the process status. A start on a settings folder
// that another running copy holds asks that copy to bring its window forward, writes one line on
// standard output and returns 0 before reading any of the user's files; when that copy does not
// answer, or the folder cannot be claimed, a small window says so first (copy_claim.hpp).
int main_entry(int argc, char** argv);

// The windowed program once the toolkit exists (a QGuiApplication and the interface event loop):
// the stop signals, the start-up, `started` (tests drive the window there), the event loop and
// the exit. Returns the process status; ends the process itself when a worker outlives the exit.
// `single_copy`: this copy's claim on its settings folder; later starts asking for the window
// bring it forward. A close of the window while a kept change still cannot be saved is refused
// once, with the save watch's word of what closing loses.
int run_program(StartupOptions options = {}, const std::function<void(Application&)>& started = {},
                platform::SingleCopy* single_copy = nullptr);

}  // namespace zorvel::app
