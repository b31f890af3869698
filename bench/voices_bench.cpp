// The voice library's 100 ms poll on the interface thread, on the real window facade:
//
//  1. An idle tick: no query placed and the interface language unchanged, which is every tick
//     of a normal run. Budget: 10 µs.
//  2. For contrast, a tick on which the interface language flipped: the message is rewritten
//     and the option lists and labels of the selected saved voices are republished under the
//     settings lock (20 saved Qwen voices).
//
// Usage: zorvel_voices_bench [Google Benchmark options]

#include "voices/voice_library.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace zorvel;
using namespace zorvel::app;

struct Library {
  Library() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-voices-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    window = ui::MainWindow::make();
    settings = std::make_shared<SettingsStore>(folder);
    {
      auto lock = settings->lock();
      for (int i = 0; i < 20; ++i) {
        lock->qwen_clones.push_back(
            {"Voice " + std::to_string(i),
             {"voice-" + std::to_string(i), std::string(providers::kQwenCloneTargetModel), {}, std::nullopt}});
      }
      lock->selected_qwen_clone = "voice-7";
    }
    providers::ProviderKeys keys;
    keys.dashscope_api_key = "sk-bench";
    VoiceShares shares{settings, make_shared_cell(keys), [](ui::MainWindow&, const Settings&) {}};
    VoiceLibraryOptions options;
    options.poll_period = std::chrono::hours(1);  // the bench ticks the poll itself
    library = install_voice_library(*window, shares, std::move(options));
  }
  ~Library() {
    library = {};
    window.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  VoiceLibrary library;
};

void BM_IdleTick(benchmark::State& state) {
  Library bench;
  bench.library.poll(*bench.window);
  for (auto _ : state) bench.library.poll(*bench.window);
}
BENCHMARK(BM_IdleTick);

void BM_LanguageFlipTick(benchmark::State& state) {
  Library bench;
  bool english = false;
  for (auto _ : state) {
    english = !english;
    bench.window->set_english_ui(english);
    bench.library.poll(*bench.window);
  }
}
BENCHMARK(BM_LanguageFlipTick);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
