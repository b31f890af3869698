// The route supervision tick of the live page when nothing changed (what the 250 ms timer runs
// almost always): it reads the four published worker states, finds nothing new and writes the
// readiness properties again. Compared in the same run with the reference of writing those
// window properties alone, so the tick's own share shows.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/zorvel_route_tick_bench

#include "devices/audio_devices.hpp"

#include "zorvel/audio/playback.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/main_window.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace zorvel;

struct IdleLivePage {
  std::filesystem::path folder;
  std::shared_ptr<ui::MainWindow> window = ui::MainWindow::make();
  engine::SessionCommandChannel channel =
      engine::session_command_channel(32, audio::PlaybackProducer(audio::playback_queue(4800)),
                                      audio::PlaybackProducer(audio::playback_queue(4800)));
  app::UiShared<app::DeviceChoices> choices;
  app::DirectionRunStates runs;
  audio::OutputDeviceState output{"uid:spk", "spk", "Speakers", std::nullopt, 1, 48000, true};
  audio::VirtualMicState virtual_mic{std::nullopt, 0, 1, 48000, true};
  audio::SourceStateRecord source{audio::ListenSourceSystem{}, std::nullopt, 4, 0, 1, true};
  audio::MicrophoneState microphone{"uid:mic-a", std::nullopt, 1, 0, 1, true};
  std::optional<app::AudioDeviceGroup> group;

  IdleLivePage() {
    char pattern[] = "/tmp/zorvel-route-tick-XXXXXX";
    folder = ::mkdtemp(pattern);
    app::DeviceChoices c;
    c.mic_rows = {audio::MicOff{}, audio::MicDevice{"mic-a", "Mic A"}};
    c.listen_rows = {audio::ListenSourceOff{}, audio::ListenSourceMeetingBus{}, audio::ListenSourceSystem{}};
    c.output_rows = {{"default", "系统默认 · Speakers"}, {"uid:spk", "Speakers"}};
    c.mic_index = 1;
    c.listen_index = 2;
    c.output_index = 1;
    c.meeting_bus_listed = true;
    c.mic_ready = c.source_ready = c.virtual_mic_ready = c.speaker_ready = true;
    *choices.borrow() = c;
    app::DevicePorts ports;
    ports.output_state = [this] { return output; };
    ports.virtual_mic_state = [this] { return virtual_mic; };
    ports.source_state = [this] { return source; };
    ports.microphone_state = [this] { return microphone; };
    group = app::AudioDeviceGroup{window->as_weak(),
                                  choices,
                                  runs,
                                  channel.commands,
                                  std::make_shared<app::SettingsStore>(folder),
                                  {app::make_shared_cell<std::uint32_t>(3),
                                   app::make_shared_cell(languages::LanguagePair::zh_en())},
                                  std::move(ports)};
  }
  ~IdleLivePage() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_IdleSupervisionTick(benchmark::State& state) {
  IdleLivePage page;
  app::RouteSupervisor supervisor(*page.group);
  supervisor.tick(page.window.get());  // the first tick takes the output's state in
  for (auto _ : state) supervisor.tick(page.window.get());
}
BENCHMARK(BM_IdleSupervisionTick)->Unit(benchmark::kMicrosecond);

// Reference: the window writes the tick ends with, values unchanged.
void BM_ReferenceReadinessWrites(benchmark::State& state) {
  IdleLivePage page;
  ui::MainWindow& w = *page.window;
  for (auto _ : state) {
    w.set_mic_ready(true);
    w.set_source_ready(true);
    w.set_speaker_ready(true);
    w.set_virtual_devices_missing(false);
    w.set_audio_route_ready(true);
  }
}
BENCHMARK(BM_ReferenceReadinessWrites)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
