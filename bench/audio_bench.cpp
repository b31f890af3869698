// The audio core's real-time paths per 20 ms of audio: the capture callback's ring write and
// the worker's block assembly, the output callback's pull, the playback queue's push and pull,
// and clearing a full direction queue (with, as the reference, what replacing its ring with a
// fresh zeroed one would cost).

#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/playback.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace zorvel::audio;

// The capture callback: 20 ms at 48 kHz delivered as two 10 ms callbacks; the slots are taken
// out again each round (two pops) so every write is stored.
void BM_CaptureCallback20ms(benchmark::State& state) {
  const auto channels = static_cast<std::uint16_t>(state.range(0));
  auto ends = create_capture_ring(channels, 48000, capture_ring_frames(channels, 48000, 960));
  std::vector<float> callback(static_cast<std::size_t>(480) * channels, 0.25f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ends->writer.push(callback.data(), callback.size()));
    benchmark::DoNotOptimize(ends->writer.push(callback.data(), callback.size()));
    while (ends->reader.front()) ends->reader.pop();
  }
  state.SetLabel(std::to_string(channels) + " ch, 2 x 480 frames");
}
BENCHMARK(BM_CaptureCallback20ms)->Arg(1)->Arg(2)->Arg(6)->Arg(64);

// The whole capture path of 20 ms: the two callbacks' writes, then the worker turning the
// slots into one block (its one allocation) and handing it to a sink.
void BM_CapturePath20ms(benchmark::State& state) {
  const auto channels = static_cast<std::uint16_t>(state.range(0));
  auto ends = create_capture_ring(channels, 48000, capture_ring_frames(channels, 48000, 960));
  CaptureBlockBuilder builder(48000, channels, ends->writer.live(), ends->writer.stats());
  std::size_t delivered = 0;
  BlockSink sink = [&delivered](CaptureBlock b) { delivered += b.samples.size(); };
  std::vector<float> callback(static_cast<std::size_t>(480) * channels, 0.25f);
  for (auto _ : state) {
    ends->writer.push(callback.data(), callback.size());
    ends->writer.push(callback.data(), callback.size());
    while (const CaptureSlot* slot = ends->reader.front()) {
      builder.push_slot(*slot, sink);
      ends->reader.pop();
    }
  }
  benchmark::DoNotOptimize(delivered);
  state.SetLabel(std::to_string(channels) + " ch");
}
BENCHMARK(BM_CapturePath20ms)->Arg(1)->Arg(2);

// The output callback: 20 ms (960 frames) of a primed direction queue on N channels.
template <unsigned N>
void BM_OutputCallback20ms(benchmark::State& state) {
  auto queue = playback_queue(kDirectionQueueCapacity);
  queue->set_output_format(48000, N);
  queue->set_prebuffer(0);
  const std::vector<float> fill(kDirectionQueueCapacity, 0.5f);
  queue->push_samples(fill);
  std::vector<float> out(960 * N);
  for (auto _ : state) {
    if (queue->queued_samples() < 960) {
      state.PauseTiming();
      queue->push_samples(fill);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(queue->pull_frames<N>(out.data(), 960));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(N) + " ch");
}
BENCHMARK(BM_OutputCallback20ms<1>);
BENCHMARK(BM_OutputCallback20ms<2>);
BENCHMARK(BM_OutputCallback20ms<6>);

// A playback worker's write of 20 ms and the output callback taking it (mono output).
void BM_QueuePushPull20ms(benchmark::State& state) {
  auto queue = playback_queue(kDirectionQueueCapacity);
  queue->set_output_format(48000, 1);
  queue->set_prebuffer(0);
  const std::uint64_t generation = queue->output_format()->generation;
  const std::vector<float> speech(960, 0.5f);
  std::vector<float> out(960);
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue->push_if_generation(speech, generation));
    benchmark::DoNotOptimize(queue->pull_frames<1>(out.data(), 960));
  }
}
BENCHMARK(BM_QueuePushPull20ms);

// Clearing a direction queue that holds `range(0)` samples (the whole 120 s at most).
void BM_ClearQueue(benchmark::State& state) {
  auto queue = playback_queue(kDirectionQueueCapacity);
  queue->set_output_format(48000, 2);
  const std::vector<float> fill(static_cast<std::size_t>(state.range(0)), 0.5f);
  for (auto _ : state) {
    queue->push_samples(fill);
    const auto start = std::chrono::steady_clock::now();
    queue->clear();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_ClearQueue)->Arg(0)->Arg(48000)->Arg(kDirectionQueueCapacity)->UseManualTime()->Iterations(300);

// The reference: what a clear that swaps in a freshly allocated, zeroed ring costs.
void BM_FreshZeroedRing(benchmark::State& state) {
  for (auto _ : state) {
    auto ring = std::make_unique<float[]>(kDirectionQueueCapacity);
    benchmark::DoNotOptimize(ring.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreshZeroedRing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
