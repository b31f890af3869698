// The capture host client against the real zorvel_audio_host on the PulseAudio test session:
// the process list, and a whole-system capture of a tone played by a process outside this
// program's process tree.

#include "zorvel/audio/capture_host_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

// Drives the real helper process through its client, once for its process rows and once for
// captured sound. The capture test starts a tone, hands the client a sender and a request number
// that matches the shared counter, and waits on the sender until enough loud samples have come.
// The sender's fields are shared between the delivering side and the test under one mutex. Both
// tests skip when the helper is not on disk.
std::filesystem::path real_host() {
  const char* build = std::getenv("ZORVEL_BUILD_DIR");
  // An empty path does not exist, so without the variable the tests skip instead of failing.
  if (build == nullptr) return {};
  return std::filesystem::path(build) / "helpers" / "audio-host" / "zorvel_audio_host";
}

class CountingSender final : public ListenBlockSender {
 public:
  ListenSendResult try_send(ListenBlock block, std::optional<base::Clock::time_point>, const base::Generation* g,
                            std::uint64_t n) override {
    std::lock_guard lock(mutex_);
    if (g != nullptr && !g->is_current(n)) return ListenSendResult::Stale;
    rate_ = block.sample_rate;
    tag_ = block.source_tag;
    for (float s : block.samples) loud_ += (s > 0.05f || s < -0.05f) ? 1 : 0;
    samples_ += block.samples.size();
    changed_.notify_all();
    return ListenSendResult::Sent;
  }
  bool wait_for_loud(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait and again after a wake-up, so a count reached
    // earlier returns at once and a spurious wake-up is harmless. False means ten seconds passed
    // short of the count.
    return changed_.wait_for(lock, 10s, [&] { return loud_ >= count; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t samples_ = 0, loud_ = 0;
  std::uint32_t rate_ = 0;
  std::uint8_t tag_ = 0;
};

TEST(RealCaptureHost, ListsProcessesAfterTheLeadingRows) {
  const auto host = real_host();
  if (!std::filesystem::exists(host)) GTEST_SKIP() << "zorvel_audio_host is not built: " << host;
  auto options = list_audio_processes(host, static_cast<std::int32_t>(::getpid()), false);
  ASSERT_TRUE(options) << options.error();
  // Fatal, since the two lines below index the first two rows.
  ASSERT_GE(options->rows.size(), 2u);
  EXPECT_EQ(options->rows[0], ListenSource(ListenSourceOff{}));
  EXPECT_EQ(options->rows[1], ListenSource(ListenSourceSystem{}));
}

TEST(RealCaptureHost, SystemCaptureDeliversAToneFromAnotherProcessTree) {
  const auto host = real_host();
  if (!std::filesystem::exists(host)) GTEST_SKIP() << "zorvel_audio_host is not built: " << host;
  // A tone played by a process that leaves this program's tree (the shell exits at once).
  ASSERT_EQ(std::system("sh -c '(sox -q -n -t raw -r 48000 -e signed -b 16 -c 1 - synth 6 sine 440 vol 0.5 | "
                        "pacat --raw --rate=48000 --channels=1 --format=s16le >/dev/null 2>&1 &)'"),
            0);
  auto sender = std::make_shared<CountingSender>();
  CaptureContext context;
  context.request_counter = std::make_shared<base::Generation>(1);
  context.request_number = 1;
  context.interrupted = std::make_shared<std::atomic<bool>>(false);
  context.links.sender = sender;
  std::atomic<int> notices{0};
  context.links.post_notice = [&](CaptureNotice, std::uint64_t) { ++notices; };
  auto child = start_capture_host(host, ListenSourceSystem{}, static_cast<std::int32_t>(::getpid()), context);
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE(sender->wait_for_loud(4800)) << "samples " << sender->samples_;
  {
    std::lock_guard lock(sender->mutex_);
    EXPECT_EQ(sender->rate_, 48000u);
    EXPECT_EQ(sender->tag_, 3);
  }
  // Moving the counter past 1 before the stop makes the sender answer Stale to blocks still under
  // way. The stop then belongs to a retired request and must raise neither a notice nor an
  // interruption.
  context.request_counter->bump();
  child->stop();
  EXPECT_FALSE(child->running());
  // Leaves a late notice time to arrive before the count is read.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(notices.load(), 0);
  EXPECT_FALSE(context.interrupted->load());
}

}  // namespace
}  // namespace zorvel::audio
