/*
 * Checks which captured meeting-bus blocks are forwarded to the Listen sender and how dropped ones
 * are counted. A fixture joins a sink to a sender that records each block and returns a chosen
 * answer. The tests change the sink's shared flag or counters, push blocks through, and look at
 * what the sender got or what was logged to stderr.
 */
#include "zorvel/audio/bus_monitor.hpp"

#include <gtest/gtest.h>

namespace zorvel::audio {
namespace {

// Ignores the generation it is handed, so a block missing here was held back before the sender was
// called. It records without a lock, as the tests forward and read on one thread.
class CountingSender final : public ListenBlockSender {
 public:
  ListenSendResult try_send(ListenBlock block, std::optional<base::Clock::time_point> at, const base::Generation*,
                            std::uint64_t) override {
    blocks.push_back(std::move(block));
    captured.push_back(at);
    return answer;
  }
  std::vector<ListenBlock> blocks;
  std::vector<std::optional<base::Clock::time_point>> captured;
  ListenSendResult answer = ListenSendResult::Sent;
};

// Stream generation 4 and request number 7 equal their counters at the start, so an unchanged
// fixture is current and one bump makes it outdated.
struct BusFixture {
  std::shared_ptr<CountingSender> sender = std::make_shared<CountingSender>();
  BusSink sink{std::make_shared<std::atomic<bool>>(false), std::make_shared<base::Generation>(4),
               BusForwardTarget{std::make_shared<base::Generation>(7), 7, sender}, 4};

  // One stereo frame with a fixed capture time, so a second call gives an equal time to compare
  // with.
  static CaptureBlock block(bool live = true) {
    CaptureBlock b;
    b.samples = {0.5f, -0.5f};
    b.channels = 2;
    b.rate = 48000;
    b.captured_at = std::chrono::steady_clock::time_point(std::chrono::seconds(3));
    b.live = std::make_shared<std::atomic<bool>>(live);
    return b;
  }
};

TEST(ForwardBusBlock, OnlyLiveBlocksOfTheCurrentStreamAndRequestAreForwarded) {
  struct Case {
    const char* name;
    std::function<void(BusFixture&)> change;
    bool live;
    bool forwarded;
  };
  const std::vector<Case> cases = {
      {"current", [](BusFixture&) {}, true, true},
      {"monitor stopping", [](BusFixture& f) { f.sink.stop->store(true); }, true, false},
      {"newer stream", [](BusFixture& f) { f.sink.stream_generation->bump(); }, true, false},
      {"ended stream", [](BusFixture&) {}, false, false},
      {"newer listen source", [](BusFixture& f) { f.sink.target.request_counter->bump(); }, true, false},
  };
  for (const auto& c : cases) {
    BusFixture f;
    c.change(f);
    forward_bus_block(f.sink, BusFixture::block(c.live));
    ASSERT_EQ(f.sender->blocks.size(), c.forwarded ? 1u : 0u) << c.name;
    if (c.forwarded) {
      EXPECT_EQ(f.sender->blocks[0].source_tag, kMeetingBusSourceTag);
      EXPECT_EQ(f.sender->blocks[0].channels, 2);
      EXPECT_EQ(f.sender->blocks[0].sample_rate, 48000u);
      EXPECT_EQ(f.sender->captured[0], BusFixture::block().captured_at);
    }
  }
}

TEST(ForwardBusBlock, FullSlotDropsAreCountedOverTheTargetAndLoggedAtPowersOfTwo) {
  BusFixture f;
  f.sender->answer = ListenSendResult::Full;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) forward_bus_block(f.sink, BusFixture::block());
  BusSink next_stream = f.sink;  // a reopened stream shares the target's count
  // The bump outdates generation 4, so the copy needs the new number or its block would not reach
  // the sender.
  next_stream.generation = f.sink.stream_generation->bump();
  forward_bus_block(next_stream, BusFixture::block());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ZORVEL_BUS capture_queue_dropped_chunks=1\n"
            "ZORVEL_BUS capture_queue_dropped_chunks=2\n"
            "ZORVEL_BUS capture_queue_dropped_chunks=4\n");
  // Four drops came from the first stream and one from the next. The fifth logs nothing; a count
  // restarted by the new stream would have logged 1 again.
  EXPECT_EQ(f.sink.target.dropped->load(), 5u);
}

}  // namespace
}  // namespace zorvel::audio
