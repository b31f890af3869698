// The meeting-bus monitor on the PulseAudio test session: a tone played into the Listen cable
// (ZorvelMeetingBus) reaches the Listen slot tagged for the meeting bus, and unloading the cable
// reports one loss and stops the forwarding.

#include "zorvel/audio/bus_monitor.hpp"
#include "zorvel/audio/windows_routes.hpp"

#include "command_support.hpp"
#include "pulse_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::shell_output;

// Plays a tone into the cable's sink with command line tools, lets the monitor forward what it
// captures to a counting sender, then unloads the sink and checks that the counts stand still. The
// monitor calls the sender while the test thread polls it, so the counters are shared under one
// mutex. The routes must be registered before the monitor starts, and whatever its callbacks refer
// to must outlive it.
class TagCounter final : public ListenBlockSender {
 public:
  ListenSendResult try_send(ListenBlock block, std::optional<base::Clock::time_point>, const base::Generation* g,
                            std::uint64_t n) override {
    // A block numbered for a superseded generation leaves both counters alone; a null generation
    // skips the check.
    if (g != nullptr && !g->is_current(n)) return ListenSendResult::Stale;
    std::lock_guard lock(mutex);
    if (block.source_tag == kMeetingBusSourceTag) ++bus_blocks;
    // Counts samples beyond 0.05 either way, so silence from the idle sink adds nothing, while a
    // sine at volume 0.5 is past that level for most of its period.
    for (float s : block.samples) loud += (s > 0.05f || s < -0.05f) ? 1 : 0;
    return ListenSendResult::Sent;
  }
  std::size_t blocks() {
    std::lock_guard lock(mutex);
    return bus_blocks;
  }
  std::mutex mutex;
  std::size_t bus_blocks = 0;
  std::size_t loud = 0;
};

TEST(MeetingBusPulse, ForwardsTheCableToListenAndStopsOnLoss) {
  auto controller = audio_controller();
  ASSERT_TRUE(controller) << controller.error();
  ASSERT_TRUE(init_windows_route_registry(
      {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
  // Loads the sink back even when a failed ASSERT leaves the test early. The flag stays false
  // until the unload, so no second sink of the same name is loaded. Declared before the monitor,
  // it is destroyed after it.
  struct RestoreCable {
    bool unloaded = false;
    ~RestoreCable() {
      if (unloaded) {
        shell_output("pactl load-module " + zorvel::testing::null_sink_arguments("ZorvelMeetingBus"));
      }
    }
  } restore;

  auto sender = std::make_shared<TagCounter>();
  auto counter = std::make_shared<base::Generation>(2);
  std::atomic<int> losses{0};
  ListenCaptureLinks links;
  links.sender = sender;
  links.stop_listen_if_current = [&](const base::Generation& g, std::uint64_t n) {
    if (g.is_current(n)) ++losses;
  };
  auto monitor = meeting_bus_starter(*controller)(counter, 2, links);
  ASSERT_TRUE(monitor) << monitor.error();
  ASSERT_TRUE((*monitor)->snapshot().ready) << (*monitor)->snapshot().error.value_or("");

  ASSERT_EQ(std::system("sh -c 'sox -q -n -t raw -r 48000 -e signed -b 16 -c 2 - synth 2 sine 440 vol 0.5 | "
                        "pacat --device=ZorvelMeetingBus --raw --rate=48000 --channels=2 --format=s16le "
                        ">/dev/null 2>&1 &'"),
            0);
  ASSERT_TRUE(eventually(kPatience, [&] {
    std::lock_guard lock(sender->mutex);
    return sender->loud > 4800;
  }));

  // The space after the name keeps a sink whose name merely begins the same way from matching; the
  // first column is the module index.
  const std::string module = shell_output("pactl list short modules | grep 'sink_name=ZorvelMeetingBus ' | cut -f1");
  ASSERT_FALSE(module.empty());
  shell_output("pactl unload-module " + module);
  restore.unloaded = true;
  ASSERT_TRUE(eventually(kPatience, [&] { return (*monitor)->snapshot().interruptions == 1; }));
  EXPECT_EQ(losses.load(), 1);
  const std::size_t after_loss = sender->blocks();
  EXPECT_GT(after_loss, 0u);
  std::this_thread::sleep_for(kFollowPassInterval * 2);  // failing reopen attempts forward nothing
  EXPECT_EQ(sender->blocks(), after_loss);
  EXPECT_FALSE((*monitor)->snapshot().ready);
  // The failed attempts to reopen belong to the same loss and must not be reported again.
  EXPECT_EQ(losses.load(), 1);
  monitor->reset();
}

}  // namespace
}  // namespace zorvel::audio
