// settings.toml with 256 voice-creation receipts and 100 saved voices (50 Qwen, 50 Doubao):
// writing the text, reading it back, and the whole load and save through the file system.
// toml++'s own parser and writer on the same document are the reference.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "settings/settings_store.hpp"
#include "settings/settings_toml.hpp"

namespace {

using namespace zorvel::app;

// Every field is derived from the loop index, so each run builds the same content and timings stay
// comparable. The moduli mix present and absent optional fields and both slot kinds.
Settings large_settings() {
  Settings s;
  s.onboarding_complete = true;
  for (int i = 0; i < 50; ++i) {
    // Odd indices carry a workspace and even ones an empty string. Every third entry, starting at
    // 0, has no timestamp, which makes 17 of the 50.
    s.qwen_clones.push_back({fmt::format("Qwen voice {}", i),
                             {fmt::format("qwen-tts-vc-voice-{:04}", i),
                              std::string(zorvel::providers::kQwenCloneTargetModel),
                              {QwenRegion::beijing, i % 2 ? "ws-team" : ""},
                              i % 3 ? std::optional<std::string>("2025-06-01 12:00:00") : std::nullopt}});
    s.doubao_clones.push_back(
        {fmt::format("Doubao voice {}", i),
         {i % 2 ? DoubaoVoiceSlot::prepaid(fmt::format("S_slot{:04}", i))
                : DoubaoVoiceSlot::postpaid(fmt::format("My_voice{:04}", i)),
          fmt::format("S_slot{:04}", i), DoubaoVoiceState::Active, 5, 1750000000000ULL + i},
         i % 4 == 0});
  }
  for (int i = 0; i < 256; ++i) {
    // The parity here lines up with the `i % 4` switch below: odd receipts target Qwen and get
    // cases 1 or 3, even ones target Doubao and get cases 0 or 2. Changing one modulus alone would
    // pair a Qwen target with a Doubao outcome.
    CreationTarget target = i % 2 ? CreationTarget(QwenCreationTarget{{QwenRegion::beijing, "ws-team"}, "voice_pref"})
                                  : CreationTarget(DoubaoCreationTarget{DoubaoVoiceSlot::prepaid(fmt::format("S_slot{:04}", i))});
    CreationOutcome outcome;
    switch (i % 4) {
      case 0: outcome = OutcomeRejected{}; break;
      // Receipts outnumber the clones, so the index wraps: receipt 53 reuses voice 3. The clone
      // loop must therefore run first.
      case 1: outcome = OutcomeQwenReady{s.qwen_clones[static_cast<std::size_t>(i % 50)].voice}; break;
      case 2: outcome = OutcomeDoubao{{fmt::format("S_slot{:04}", i), DoubaoVoiceState::Ready, 5, 9, 1750000000000ULL}}; break;
      default: outcome = OutcomeUnknown{};
    }
    // The index is printed in hex at both ends, keeping ids distinct: 255 gives
    // 000000ff-0000-4000-8000-0000000000ff. Moving the target and outcome is fine because both are
    // declared anew in each pass.
    s.voice_creations.push_back({fmt::format("{:08x}-0000-4000-8000-{:012x}", i, i), 1750000000000ULL + i,
                                 fmt::format("Voice {}", i), std::move(target), std::move(outcome), i % 7 == 0});
  }
  return s;
}

const Settings& fixture() {
  // Built on the first call and shared by the benchmarks after that.
  static const Settings settings = large_settings();
  return settings;
}
const std::string& fixture_text() {
  static const std::string text = serialize_settings(fixture()).value();
  return text;
}

// `mkdtemp` fills in the X characters in place, hence the mutable string. The returned path is a
// child of the created directory, so callers clean up through `parent_path()`.
std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return std::filesystem::path(pattern) / "Zorvel";
}

void BM_SerializeSettings(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serialize_settings(fixture()));
  state.counters["bytes"] = static_cast<double>(fixture_text().size());
}

void BM_ReadSettingsText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_settings_text(fixture_text()));
}

void BM_Reference_TomlppParseOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(toml::parse(fixture_text()));
}

void BM_Reference_TomlppWriter(benchmark::State& state) {
  // Parsed once ahead of the loop, so only the writing is timed.
  const toml::table table = toml::parse(fixture_text());
  for (auto _ : state) {
    // A new stream per pass keeps the output from piling up.
    std::ostringstream out;
    out << table;
    benchmark::DoNotOptimize(out.str());
  }
}

void BM_LoadSettingsFile(benchmark::State& state) {
  const auto folder = temp_folder();
  {
    // The inner scope releases the lock and destroys the store before loading is timed.
    SettingsStore store(folder);
    auto lock = store.lock();
    lock.settings() = fixture();
    if (!lock.save()) std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(load_settings(folder));
  std::filesystem::remove_all(folder.parent_path());
}

void BM_SaveSettingsFile(benchmark::State& state) {
  const auto folder = temp_folder();
  SettingsStore store(folder);
  // Held across the whole loop, so the timing covers saving without taking the lock.
  auto lock = store.lock();
  lock.settings() = fixture();
  for (auto _ : state) {
    if (!lock.save()) state.SkipWithError("save failed");
  }
  std::filesystem::remove_all(folder.parent_path());
}

BENCHMARK(BM_SerializeSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSettingsText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_TomlppParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_TomlppWriter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSettingsFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSettingsFile)->Unit(benchmark::kMicrosecond);

}  // namespace
