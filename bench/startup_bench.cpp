// Start-up of the whole program, measured in-process: from the process's own start to the first
// frame of the main window (once, cold), then the start-up to the first frame again and again in
// the same process (warm), with the time of every start-up step.
//
// Needs an audio server (the private test session will do) and a private home; for example:
//   scripts/pulse-session.sh start && eval "$(scripts/pulse-session.sh env)"
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/release/bench/zorvel_startup_bench
// The settings, keys and archive live in a temporary folder made by the benchmark. Two options
// of its own, for looking at the window the real start-up shows:
//   --settings=FILE       start from this settings.toml (language, theme, provider ...)
//   --first-frame=FILE    save the cold start's first frame as a PNG

#include "startup/startup.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QImage>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

Q_IMPORT_QML_PLUGIN(Zorvel_UiPlugin)

namespace {

using namespace zorvel;
using Micros = std::chrono::microseconds;

// Time since this process started (its start time in /proc against the boot-time clock).
Micros since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double ticks = std::stod(field);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double boot_seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return Micros(static_cast<long long>((boot_seconds - ticks / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1e6));
}

// Starts the program, shows its window and waits for the first frame; then exits it. The time
// from the call to the first frame, and the start-up's step times.
Micros cpu_time(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return Micros(static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
}

struct Run {
  Micros to_first_frame{0};
  Micros process_to_first_frame{0};  // from the process's own start
  // Processor time up to the first frame: the interface thread's, and every thread's of the
  // process (on a loaded machine these move far less than the wall-clock times).
  Micros thread_cpu{0};
  Micros process_cpu{0};
  Micros startup{0};
  std::vector<std::pair<std::string, Micros>> steps;
  bool ok = false;
};

std::string first_frame_file;  // --first-frame=

Run start_and_show() {
  Run run;
  const auto begun = std::chrono::steady_clock::now();
  auto app = app::Application::start();
  if (!app) {
    std::fprintf(stderr, "start-up failed: %s\n", app.error().c_str());
    return run;
  }
  QQuickWindow* window = (*app)->window().quick_window();
  QEventLoop loop;
  QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  window->show();
  loop.exec();
  run.to_first_frame = std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - begun);
  run.process_to_first_frame = since_process_start();
  run.thread_cpu = cpu_time(CLOCK_THREAD_CPUTIME_ID);
  run.process_cpu = cpu_time(CLOCK_PROCESS_CPUTIME_ID);
  if (!first_frame_file.empty()) {
    window->grabWindow().save(QString::fromStdString(first_frame_file));
    first_frame_file.clear();
  }
  run.startup = (*app)->context().startup_time;
  for (const auto& [name, took] : (*app)->context().step_times) run.steps.emplace_back(std::string(name), took);
  window->hide();
  run.ok = (*app)->exit();
  return run;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  std::map<std::string, std::vector<double>> steps;
  for (auto _ : state) {
    const Run run = start_and_show();
    if (!run.ok) {
      state.SkipWithError("start-up or exit failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(run.to_first_frame.count()) / 1e6);
    for (const auto& [name, took] : run.steps) steps[name].push_back(static_cast<double>(took.count()));
  }
  for (auto& [name, values] : steps) {
    std::sort(values.begin(), values.end());
    if (values.front() >= 1000) state.counters["step " + name + " (ms)"] = values[values.size() / 2] / 1000;
  }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A private home: the user's own settings, keys and archive stay untouched.
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-startup-bench-XXXXXX").string();
  const std::filesystem::path home = ::mkdtemp(pattern.data());
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::unsetenv("APPDATA");
  ::unsetenv("USERPROFILE");
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--settings=")) {
      std::filesystem::create_directories(home / "config" / "Zorvel");
      std::filesystem::copy_file(std::string(arg.substr(11)), home / "config" / "Zorvel" / "settings.toml");
    } else if (arg.starts_with("--first-frame=")) {
      first_frame_file = std::string(arg.substr(14));
    } else {
      rest.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(rest.size());
  argv = rest.data();

  QGuiApplication qt(argc, argv);
  ui::UiEventLoop event_loop;

  // Cold: the first start-up of this process, from the process's own start.
  const Run cold = start_and_show();
  const Micros process_to_frame = cold.process_to_first_frame;
  std::printf("cold start: process start to first frame %.1f ms (start-up %.1f ms, start-up to first frame %.1f ms)\n",
              static_cast<double>(process_to_frame.count()) / 1000, static_cast<double>(cold.startup.count()) / 1000,
              static_cast<double>(cold.to_first_frame.count()) / 1000);
  std::printf("cold start: processor time to first frame %.1f ms on the interface thread, %.1f ms in all threads\n",
              static_cast<double>(cold.thread_cpu.count()) / 1000, static_cast<double>(cold.process_cpu.count()) / 1000);
  std::printf("cold start, steps over 1 ms:\n");
  for (const auto& [name, took] : cold.steps) {
    if (took.count() >= 1000) std::printf("  %-24s %8.1f ms\n", name.c_str(), static_cast<double>(took.count()) / 1000);
  }
  std::fflush(stdout);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return cold.ok ? 0 : 1;
}
