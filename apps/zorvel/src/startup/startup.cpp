#include "startup/startup.hpp"

#include "startup/wiring.hpp"

#include "account/account_screen.hpp"
#include "common/job_runner.hpp"
#include "startup/copy_claim.hpp"
#include "startup/exit_release.hpp"
#include "startup/kept_changes.hpp"
#include "startup/save_watch.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/startup_trace.hpp"
#include "zorvel/platform/console_signals.hpp"
#include "zorvel/platform/single_copy.hpp"
#include "zorvel/ui/main_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zorvel::app {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one start-up step and notes how long it took.
template <typename Step>
decltype(auto) timed(AppContext& ctx, std::string_view name, Step&& step) {
  struct Note {
    AppContext& ctx;
    std::string_view name;
    Clock::time_point begun = Clock::now();
    ~Note() {
      ctx.step_times.emplace_back(name, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun));
      base::startup_mark(name);
    }
  };
  if (ctx.options.before_step) ctx.options.before_step(name, ctx);
  const Note note{ctx, name};
  return std::forward<Step>(step)(ctx);
}

// Refuses a close of the window while the save watch says closing would lose a kept change
// (once; the second close goes ahead).
class CloseGuard : public QObject {
 public:
  CloseGuard(std::shared_ptr<SaveWatch> watch, ui::MainWindowHandle window)
      : watch_(std::move(watch)), window_(std::move(window)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || ending_) return QObject::eventFilter(watched, event);
    auto window = window_.upgrade();
    if (!window || watch_->closing(*window)) return false;
    event->ignore();
    return true;
  }

 public:
  // A stop signal ends the program without asking: the exit writes what it can, and says what it
  // cannot.
  void let_close() noexcept { ending_ = true; }

 private:
  std::shared_ptr<SaveWatch> watch_;
  ui::MainWindowHandle window_;
  bool ending_ = false;
};

// Brings the window forward for a later start on the same folder.
void bring_forward(QQuickWindow& window) {
  if (window.windowStates() & Qt::WindowMinimized) window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.requestActivate();
  base::diag_out("ZORVEL_WINDOW brought forward for another start");
}

}  // namespace

bool wants_device_list(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--list-audio-devices") return true;
  }
  return false;
}

int list_audio_devices() {
  auto endpoints = audio::list_audio_endpoints();
  if (!endpoints) {
    base::diag_err("ZORVEL_DEVICES {}", endpoints.error());
    return 0;
  }
  for (const audio::AudioDeviceInfo& device : *endpoints) base::diag_out("{}", audio::device_line(device));
  return 0;
}

Application::Application() : context_(std::make_unique<AppContext>()) {}

Application::~Application() { (void)exit(); }

std::expected<std::unique_ptr<Application>, std::string> Application::start(StartupOptions options) {
  std::unique_ptr<Application> app(new Application());
  AppContext& ctx = *app->context_;
  ctx.options = std::move(options);
  const Clock::time_point begun = Clock::now();

  // Preparing.
  auto folder = settings_dir(ctx.options.env);
  if (!folder) return std::unexpected(folder.error());
  ctx.settings_folder = *folder;
  timed(ctx, "settings", load_settings_step);
  timed(ctx, "route registry", route_registry_step);
  timed(ctx, "credentials", load_credentials_step);
  timed(ctx, "interface line", interface_line_step);
  timed(ctx, "device lists", list_devices_step);
  timed(ctx, "own virtual devices", own_virtual_devices_step);
  timed(ctx, "capture host", capture_host_step);
  timed(ctx, "session commands", session_commands_step);
  timed(ctx, "virtual microphone", virtual_mic_monitor_step);
  timed(ctx, "output monitor", output_monitor_step);

  // Wiring.
  timed(ctx, "window", create_window_step);
  timed(ctx, "window basics", window_basics_step);
  timed(ctx, "small callbacks", install_small_callbacks_step);
  timed(ctx, "archive", load_session_archive_step);
  timed(ctx, "history callbacks", install_history_callbacks_step);
  timed(ctx, "initial selections", initial_selections_step);
  if (auto loaded = timed(ctx, "interface", load_interface_step); !loaded) return std::unexpected(loaded.error());
  timed(ctx, "engine channels", engine_channels_step);
  timed(ctx, "audio choices", build_audio_choices_step);
  timed(ctx, "microphone monitor", microphone_monitor_step);
  timed(ctx, "source control", source_control_step);
  timed(ctx, "source state", source_state_step);
  timed(ctx, "device choices", show_device_choices_step);
  timed(ctx, "shared cells", shared_cells_step);
  timed(ctx, "route timers", route_timers_step);
  timed(ctx, "route readiness", route_readiness_step);
  timed(ctx, "access mode", access_mode_step);
  timed(ctx, "meeting languages", meeting_languages_step);
  timed(ctx, "account client", account_client_step);
  timed(ctx, "provider keys", provider_keys_step);
  timed(ctx, "account job", startup_account_job_step);
  timed(ctx, "save watch", save_watch_step);
  timed(ctx, "account timers", account_timers_step);
  timed(ctx, "credential notice", credential_notice_step);
  timed(ctx, "settings callbacks", install_settings_callbacks_step);
  timed(ctx, "voice callbacks", install_voice_callbacks_step);
  timed(ctx, "key saving callbacks", install_key_saving_step);
  timed(ctx, "venue controller", install_venue_controller_step);
  timed(ctx, "device selection callbacks", install_device_selection_step);
  timed(ctx, "audio catalogue", audio_catalog_step);
  timed(ctx, "device refresh", device_refresh_timer_step);
  timed(ctx, "session control callbacks", install_session_control_step);
  timed(ctx, "account callbacks", install_account_callbacks_step);
  if (auto started = timed(ctx, "engine thread", engine_thread_step); !started) {
    return std::unexpected(started.error());
  }
  final_lines_step(ctx);
  archive_load_step(ctx);
  ctx.startup_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
  return app;
}

bool Application::exit() {
  if (exited_) return true;
  exited_ = true;
  AppContext& ctx = *context_;
  // The records first: the venue session's, then the two-way session's.
  if (ctx.finish_venue_on_exit) {
    if (auto finished = ctx.finish_venue_on_exit(); !finished) {
      base::diag_err("ZORVEL_ARCHIVE venue finish on exit failed: {}", finished.error());
    }
  }
  if (ctx.finish_archive_on_exit) {
    if (auto finished = ctx.finish_archive_on_exit(); !finished) {
      base::diag_err("ZORVEL_ARCHIVE finish on exit failed: {}", finished.error());
    }
  }
  // What is kept in memory and not yet written: one more try, what still fails noted as lost.
  if (ctx.kept_changes) ctx.kept_changes->at_exit();
  // The release: timers first, then the window with every handler it holds, then the workers.
  ctx.timers.clear();
  if (ctx.account_screen) ctx.account_screen->stop_browser_waits();
  ctx.window.reset();
  auto workers = std::make_unique<ExitWorkers>();
  workers->engine = std::move(ctx.engine_thread);
  auto take = [](auto& from, auto& to) {
    if (from) to.emplace(std::move(*from));
    from.reset();
  };
  take(ctx.audio_catalog, workers->catalog);
  take(ctx.source_control, workers->source_control);
  take(ctx.microphone, workers->microphone);
  take(ctx.virtual_mic, workers->virtual_mic);
  take(ctx.output, workers->output);
  workers->subsystems = std::move(ctx.release_at_exit);
  // The archive's writer thread ends with the archive's last owner.
  workers->archive = {std::move(ctx.archive), std::move(ctx.meeting_captions), std::move(ctx.engine_archive)};
  workers->account_jobs = wait_for_jobs_at_exit();
  // The sound server may be slow or not answer at all (a starved or stopped server): no worker
  // waits for it. The audio control thread answers nothing more, and closes the streams once
  // the server lets it.
  const auto begun = Clock::now();
  if (ctx.audio) ctx.audio->shut_down();
  const auto released = release_within(std::move(workers), kExitReleaseLimit);
  if (!released) {
    base::diag_err("ZORVEL_EXIT workers {}", released.error());
    return false;
  }
  // What is left of the limit goes to the streams' close; a control thread still waiting for the
  // server after it keeps the process from running its static destructors (run_program).
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
  const auto left = std::max(std::chrono::milliseconds(0), kExitReleaseLimit - spent);
  if (ctx.audio && !ctx.audio->wait_ended(left)) {
    ctx.audio_left_running = true;
    base::diag_err("ZORVEL_EXIT the sound server did not answer within {} ms; its streams close when it does",
                   kExitReleaseLimit.count());
  }
  return true;
}

int run_program(StartupOptions options, const std::function<void(Application&)>& started,
                platform::SingleCopy* single_copy) {
  // SIGINT, SIGTERM and SIGHUP end the event loop like closing the window, without the close's
  // question (the toolkit closes the windows on quitting).
  std::unique_ptr<QSocketNotifier> stop_notifier;
  std::unique_ptr<CloseGuard> close_guard;
  if (auto installed = platform::install_console_stop_handler(); !installed) {
    base::diag_err("ZORVEL_EXIT stop signals not handled: {}", installed.error());
  } else {
    stop_notifier = std::make_unique<QSocketNotifier>(platform::console_stop_fd(), QSocketNotifier::Read);
    QObject::connect(stop_notifier.get(), &QSocketNotifier::activated, [&close_guard, &stop_notifier] {
      stop_notifier->setEnabled(false);  // the descriptor stays readable
      if (close_guard) close_guard->let_close();
      QCoreApplication::quit();
    });
  }

  auto app = Application::start(std::move(options));
  if (!app) {
    base::diag_err("{}", app.error());
    return 1;
  }
  // Closing the window while a kept change still cannot be saved asks first.
  QQuickWindow* shown = (*app)->window().quick_window();
  if (shown != nullptr && (*app)->context().save_watch) {
    close_guard = std::make_unique<CloseGuard>((*app)->context().save_watch, (*app)->context().handle);
    shown->installEventFilter(close_guard.get());
  }
  // A later start on the same folder asks for the window.
  std::unique_ptr<QSocketNotifier> forward_notifier;
  if (single_copy != nullptr && single_copy->listen_fd() >= 0 && shown != nullptr) {
    forward_notifier = std::make_unique<QSocketNotifier>(single_copy->listen_fd(), QSocketNotifier::Read);
    QObject::connect(forward_notifier.get(), &QSocketNotifier::activated, shown, [single_copy, shown] {
      if (single_copy->take_requests() > 0) bring_forward(*shown);
    });
  }
  if (started) started(**app);
  if (QQuickWindow* quick = (*app)->window().quick_window(); quick != nullptr && base::startup_trace_enabled()) {
    QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [] { base::startup_mark("first frame swapped"); },
                     Qt::SingleShotConnection);
  }
  base::startup_mark("event loop");
  if (auto ran = ui::run_main_window((*app)->window()); !ran) {
    base::diag_err("event loop: {}", ran.error().toStdString());
    return 1;
  }
  stop_notifier.reset();
  forward_notifier.reset();
  if (shown != nullptr && close_guard) shown->removeEventFilter(close_guard.get());
  close_guard.reset();
  const bool released = (*app)->exit();
  const bool audio_left_running = (*app)->context().audio_left_running;
  app->reset();
  std::fflush(stdout);
  std::fflush(stderr);
  // A worker that did not end in time keeps running: end the process without running the
  // static destructors it may still use.
  if (!released || audio_left_running) std::_Exit(0);
  return 0;
}

int main_entry(int argc, char** argv) {
  base::startup_mark("main");
  drop_relative_xdg_folders();
  if (wants_device_list(argc, argv)) return list_audio_devices();

  // One running copy per settings folder, settled before any of the user's files is read. The
  // toolkit is made only once a window is to be shown (a notice, or the main window).
  std::optional<QGuiApplication> qt;
  auto make_toolkit = [&qt, &argc, argv] {
    if (qt) return;
    qt.emplace(argc, argv);
    base::startup_mark("QGuiApplication");
    QGuiApplication::setApplicationName(QStringLiteral("Zorvel"));
  };
  CopyClaim settled = settle_single_copy(start_copy_claim_inputs(make_toolkit));
  if (settled.end_status) return *settled.end_status;

  make_toolkit();
  ui::UiEventLoop event_loop;
  return run_program({}, {}, settled.claim ? &*settled.claim : nullptr);
}

}  // namespace zorvel::app
