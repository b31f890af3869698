// Cost of sample-rate conversion: our windowed-sinc resampler against libsoxr at the same ratios,
// and the whole per-direction conversion work.
//
//   Ours/<in>/<out>          resample_mono over one second of mono audio fed in 20 ms pieces; the
//                            label names the instruction set the filter ran on
//   OursAvx2/<in>/<out>      the same second through a resampler held to AVX2 with FMA at most,
//                            two 10 ms blocks at a time
//   OursBaseline/<in>/<out>  the same through the SSE2 baseline (what a processor without AVX2
//                            and FMA runs)
//   Soxr<quality>/<in>/<out> libsoxr's streaming converter, the same pieces (HQ is its default)
//   Ratio/<in>/<out>         both, timed alternately in the same run: counter soxr_hq_over_ours is
//                            how many times faster ours is (soxr's time / our time)
//   CaptureToProvider        convert_capture_block for one second of 48 kHz stereo to Qwen
//                            (downmix, 48k->16k, PCM16, chunking): the speak/listen capture side
//   ProviderToPlayback       ClipResampler 24 kHz PCM16 -> 48 kHz f32, one second in 40 ms pieces:
//                            the playback side
// Counter core_pct: per cent of one core that converting in real time costs (time per second of
// audio / 1 s x 100).

#include "zorvel/audio/clip_resampler.hpp"
#include "zorvel/audio/resampler.hpp"
#include "zorvel/engine/conversion.hpp"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace zorvel;

std::vector<float> signal(std::uint32_t rate, std::size_t frames, std::size_t channels = 1) {
  std::vector<float> out(frames * channels);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                      0.2 * std::sin(2 * std::numbers::pi * 1870 * t));
    for (std::size_t c = 0; c < channels; ++c) out[n * channels + c] = v;
  }
  return out;
}

// One second of input in 20 ms pieces through our resampler.
struct OursRun {
  OursRun(std::uint32_t in, std::uint32_t out) : in_rate(in), out_rate(out), input(signal(in, in)) {}
  std::size_t run() {
    std::size_t produced = 0;
    const std::size_t piece = in_rate / 50;
    for (std::size_t at = 0; at + piece <= input.size(); at += piece) {
      auto out = audio::resample_mono(slot, pending, std::span<const float>(input).subspan(at, piece), in_rate, out_rate);
      produced += out ? out->size() : 0;
    }
    return produced;
  }
  std::uint32_t in_rate, out_rate;
  std::vector<float> input;
  audio::ResamplerSlot slot;
  std::vector<float> pending;
};

struct SoxrRun {
  SoxrRun(std::uint32_t in, std::uint32_t out, unsigned long quality)
      : in_rate(in), out_rate(out), input(signal(in, in)), output(out / 50 + 64) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
    handle = soxr_create(in, out, 1, &error, &io, &q, nullptr);
  }
  ~SoxrRun() { soxr_delete(handle); }
  std::size_t run() {
    std::size_t produced = 0;
    const std::size_t piece = in_rate / 50;
    for (std::size_t at = 0; at + piece <= input.size(); at += piece) {
      std::size_t used = 0, done = 0;
      soxr_process(handle, input.data() + at, piece, &used, output.data(), output.size(), &done);
      produced += done;
    }
    return produced;
  }
  std::uint32_t in_rate, out_rate;
  std::vector<float> input, output;
  soxr_t handle = nullptr;
};

// Times the loop itself: each iteration converts one second of audio, so the time per iteration
// in seconds x 100 is the per cent of a core that real time costs.
template <typename Body>
void timed(benchmark::State& state, std::size_t input_frames_per_iteration, Body&& body) {
  using clock = std::chrono::steady_clock;
  clock::duration spent{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    body();
    spent += clock::now() - t0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input_frames_per_iteration));
  state.counters["core_pct"] =
      std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations()) * 100.0;
}

void Ours(benchmark::State& state) {
  OursRun r(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  timed(state, r.input.size(), [&] { benchmark::DoNotOptimize(r.run()); });
  if (r.slot) state.SetLabel(r.slot->isa_name());
}

void OursHeld(benchmark::State& state, audio::ResamplerIsa isa) {
  const auto in = static_cast<std::uint32_t>(state.range(0)), out = static_cast<std::uint32_t>(state.range(1));
  auto resampler = audio::Resampler::create(in, out, 1, isa);
  const auto input = signal(in, in);
  std::vector<float> output;
  output.reserve(out / 50 + 64);
  const std::size_t piece = 2 * resampler->block_frames();
  timed(state, input.size(), [&] {
    std::size_t produced = 0;
    for (std::size_t at = 0; at + piece <= input.size(); at += piece) {
      output.clear();
      for (std::size_t b = 0; b < piece; b += resampler->block_frames()) {
        (void)resampler->process_into(std::span<const float>(input).subspan(at + b, resampler->block_frames()), output);
      }
      produced += output.size();
    }
    benchmark::DoNotOptimize(produced);
  });
  state.SetLabel(resampler->isa_name());
}

void OursAvx2(benchmark::State& state) { OursHeld(state, audio::ResamplerIsa::Avx2); }
void OursBaseline(benchmark::State& state) { OursHeld(state, audio::ResamplerIsa::Baseline); }

void Soxr(benchmark::State& state, unsigned long quality) {
  SoxrRun r(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)), quality);
  timed(state, r.input.size(), [&] { benchmark::DoNotOptimize(r.run()); });
}

void SoxrHQ(benchmark::State& state) { Soxr(state, SOXR_HQ); }
void SoxrLQ(benchmark::State& state) { Soxr(state, SOXR_LQ); }

void Ratio(benchmark::State& state) {
  const auto in = static_cast<std::uint32_t>(state.range(0)), out = static_cast<std::uint32_t>(state.range(1));
  OursRun ours(in, out);
  SoxrRun hq(in, out, SOXR_HQ);
  using clock = std::chrono::steady_clock;
  clock::duration ours_time{}, soxr_time{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(ours.run());
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(hq.run());
    const auto t2 = clock::now();
    ours_time += t1 - t0;
    soxr_time += t2 - t1;
  }
  state.counters["soxr_hq_over_ours"] =
      std::chrono::duration<double>(soxr_time).count() / std::chrono::duration<double>(ours_time).count();
}

void CaptureToProvider(benchmark::State& state) {
  const auto input = signal(48000, 48000, 2);
  engine::DriveState drive(engine::Direction::Speak, engine::ProviderKind::QwenLiveTranslate);
  timed(state, 48000, [&] {
    std::size_t chunks = 0;
    for (std::size_t at = 0; at < input.size(); at += 1920) {
      auto out = engine::convert_capture_block(drive, 0, std::span<const float>(input).subspan(at, 1920), 2, 48000);
      chunks += out ? out->size() : 0;
    }
    benchmark::DoNotOptimize(chunks);
  });
}

void ProviderToPlayback(benchmark::State& state) {
  std::vector<std::int16_t> pcm(24000);
  const auto f = signal(24000, 24000);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(f[i] * 32767);
  audio::ClipResampler clip(48000);
  timed(state, 24000, [&] {
    std::size_t produced = 0;
    for (std::size_t at = 0; at < pcm.size(); at += 960) {
      auto out = clip.push_pcm16(std::span<const std::int16_t>(pcm).subspan(at, 960), 24000);
      produced += out ? out->size() : 0;
    }
    benchmark::DoNotOptimize(produced);
  });
}

void Pairs(benchmark::internal::Benchmark* b) {
  for (auto [in, out] : {std::pair{48000, 16000}, {44100, 16000}, {48000, 24000}, {24000, 48000}, {16000, 48000}}) {
    b->Args({in, out});
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Ours)->Apply(Pairs);
BENCHMARK(OursAvx2)->Apply(Pairs);
BENCHMARK(OursBaseline)->Apply(Pairs);
BENCHMARK(SoxrHQ)->Apply(Pairs);
BENCHMARK(SoxrLQ)->Apply(Pairs);
BENCHMARK(Ratio)->Apply(Pairs);
BENCHMARK(CaptureToProvider)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProviderToPlayback)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
