// The stream callbacks allocate nothing: a counting allocator watches the calling thread while
// the fake backend drives the real input and output callbacks, with and without timing, through
// prebuffering, underruns, a full capture ring, a terminal state and a lost device.

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/fake_backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Per thread, so allocations made by other threads, such as the audio control thread, do not
// disturb the count. The fake backend runs the callbacks on the calling thread, which is the one
// watched.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

// malloc(0) may return null, which operator new must not, so an empty request asks for one byte.
void* counted(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* counted_aligned(std::size_t n, std::align_val_t align) {
  if (counting) ++allocations;
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100 bytes
  // aligned to 64 become (100 + 63) / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replace the global operators for the whole test program. Each form of new gets its memory
// from malloc or aligned_alloc, and free takes back both, so every delete below can make the same
// call.
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
// The non-throwing forms too, so that every form of new pairs with these deletes.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace zorvel::audio {
namespace {

// Watches do not nest: a new one sets the count to zero, and the end of either turns counting off.
// The destructor also does so when a failed ASSERT leaves the scope early.
struct Counting {
  Counting() {
    allocations = 0;
    counting = true;
  }
  ~Counting() { counting = false; }
  std::size_t count() const { return allocations; }
};

TEST(RealtimeCallbacks, AllocateNothing) {
  {
    // A count of 0 later proves something only if the replaced operators are really in use, so one
    // known allocation is counted first.
    Counting watch;
    auto probe = std::make_unique<int>(1);
    ASSERT_EQ(watch.count(), 1u) << "the counting allocator is in place";
  }
  for (bool diagnostics : {false, true}) {
    SCOPED_TRACE(diagnostics ? "timed" : "untimed");
    auto system = std::make_shared<FakeAudioSystem>();
    system->add_device(DeviceDirection::Input, {.id = "six", .label = "Six", .channels = 6});
    system->add_device(DeviceDirection::Output, {.id = "spk", .label = "Speakers", .channels = 2});
    system->add_device(DeviceDirection::Output, {.id = "quad", .label = "Quad", .channels = 4});
    auto controller = start_audio_control_thread(system->factory(), {.diagnostics = diagnostics});
    ASSERT_TRUE(controller);
    auto queue = playback_queue(48000);
    auto quad_queue = playback_queue(1000);
    quad_queue->set_prebuffer(0);
    auto in = (*controller)->open_stream(DeviceSelector::by_id("six"), DeviceDirection::Input,
                                         BlockSink([](CaptureBlock) {}), std::nullopt);
    auto out = (*controller)->open_stream(DeviceSelector::by_id("spk"), DeviceDirection::Output,
                                          std::nullopt, PlaybackConsumer{queue});
    auto quad = (*controller)->open_stream(DeviceSelector::by_id("quad"), DeviceDirection::Output,
                                           std::nullopt, PlaybackConsumer{quad_queue});
    ASSERT_TRUE(in && out && quad);
    queue->set_prebuffer(4800);

    // The buffers are made before the watch begins, as their own allocations would be counted.
    std::vector<float> input(6 * 1024, 0.25f);
    std::vector<float> output(2 * 1024);
    std::vector<float> samples(30000, 0.5f);
    PlaybackProducer producer{queue};
    std::size_t during = 0;
    {
      Counting watch;
      system->report_state(0, BackendStreamState::Started);
      system->report_state(1, BackendStreamState::Started);
      for (int round = 0; round < 200; ++round) {
        system->run_input(0, input.data(), 1024);  // overfills the ring now and then
        system->run_input(0, input.data(), 7);     // not whole frames: dropped
        system->run_output(1, output.data(), 480);  // prebuffering, playing, running dry
        system->run_output(2, output.data(), 256);
        // The threshold of 4800 is met at once by 30000 samples. At 480 a callback they last 62
        // full pulls and half of the 63rd, so the queue runs dry and stays so until the push of
        // round 100 repeats the cycle.
        if (round % 100 == 0) {
          // Only the callbacks are measured, so the producer's push is left out. The flag is
          // switched by hand because a second watch would reset the count.
          counting = false;
          producer.push_samples(samples);
          counting = true;
        }
      }
      system->report_state(0, BackendStreamState::Error);
      system->run_input(0, input.data(), 1024);
      system->report_device_changed(1);
      system->run_output(1, output.data(), 480);
      during = watch.count();
    }
    EXPECT_EQ(during, 0u);
    EXPECT_GT(out->status()->played_frames.load(), 0u);
    EXPECT_GT(queue->underrun_frames(), 0u);
  }
}

}  // namespace
}  // namespace zorvel::audio
