// libcubeb's pulse backend once the sound server behind it has gone while a playback stream is
// open: the stream's own state report says that the library saw its connection end, and what the
// control thread does next (start the stream it had just made, open another one, release the
// context) must not take the process down. A server of each test alone, never the shared test
// session.

#include "pulse_session.hpp"
#include "zorvel/audio/backend.hpp"

#include "command_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;

// What a playback stream's callbacks saw: an error report, and the frames asked of it.
class PlaybackCallbacks final : public BackendCallbacks {
 public:
  long data(const float*, float* output, long frames) noexcept override {
    if (output != nullptr && frames > 0) std::fill_n(output, frames * 2, 0.0f);
    asked.fetch_add(frames);
    return frames;
  }
  void state(BackendStreamState state) noexcept override {
    if (state == BackendStreamState::Error) failed.store(true);
  }
  void device_changed() noexcept override {}

  std::atomic<bool> failed{false};
  std::atomic<long> asked{0};
};

// A stereo playback stream on the virtual microphone's sink, made on a backend that watches the
// device lists, its server then stopped until the stream says it failed.
class LostServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    auto made = cubeb_backend("pulse");
    ASSERT_TRUE(made) << made.error().text;
    backend = std::move(*made);
    EXPECT_TRUE(backend->watch_device_lists(&lists_changed));
    auto listed = backend->enumerate(DeviceDirection::Output);
    ASSERT_TRUE(listed) << "cubeb enumerate: " << backend_error_name(listed.error());
    outputs = std::move(*listed);
    auto opened = open_playback(first);
    ASSERT_TRUE(opened) << "cubeb stream: " << backend_error_name(opened.error());
    stream = std::move(*opened);

    server.stop();
    ASSERT_TRUE(eventually(kPatience, [&] { return first.failed.load(); }))
        << "the stream tells that its connection ended";
  }

  void TearDown() override {
    stream.reset();
    outputs.reset();
    backend.reset();  // the library's context released after what it lost
  }

  // A playback stream on the virtual microphone's sink of the listing made before the stop (the
  // library's handles stay valid while the listing lives; the server that runs again has the sink
  // under the same name).
  std::expected<std::unique_ptr<BackendStream>, int> open_playback(PlaybackCallbacks& callbacks) {
    const void* handle = nullptr;
    for (const BackendDevice& device : outputs->devices()) {
      if (device.device_id == "ZorvelVirtualMic") handle = device.handle;
    }
    if (handle == nullptr) return std::unexpected(-5);
    BackendStreamParams params;
    params.direction = DeviceDirection::Output;
    params.rate = 48000;
    params.channels = 2;
    params.layout = ChannelLayout::Stereo;
    return backend->stream_init("lost server test", handle, params, 960, &callbacks, false);
  }

  zorvel::testing::PrivatePulseServer server;
  std::atomic<bool> lists_changed{false};
  std::unique_ptr<Backend> backend;
  std::unique_ptr<BackendDeviceList> outputs;
  PlaybackCallbacks first;
  std::unique_ptr<BackendStream> stream;
};

// The library starts a playback stream by asking, on its own thread, how much the server wants
// written: the stream whose connection has ended is asked for nothing. Opening a stream on a
// server that runs again makes the library reconnect, which runs its thread past that question.
TEST_F(LostServer, APlaybackStreamStartedAfterItsConnectionEndedIsAskedForNothing) {
  EXPECT_EQ(stream->start(), 0);
  ASSERT_TRUE(server.start());
  PlaybackCallbacks second;
  auto reopened = open_playback(second);
  ASSERT_TRUE(reopened) << "the library reconnects to the server that runs again: "
                        << backend_error_name(reopened.error());
  EXPECT_EQ(first.asked.load(), 0) << "frames were asked of a stream whose connection had ended";
  EXPECT_EQ((*reopened)->start(), 0);
  EXPECT_TRUE(eventually(kPatience, [&] { return second.asked.load() > 0; })) << "the new stream plays";
  reopened->reset();
}

// A stream opened while the server is away fails, and the library then has no connection at all:
// the stream made before and the context are released (TearDown), the device-list callbacks
// taken back on no connection.
TEST_F(LostServer, TheContextIsReleasedAfterAnOpeningFoundNoServer) {
  PlaybackCallbacks second;
  auto reopened = open_playback(second);
  EXPECT_FALSE(reopened) << "a stream opened on a server that is not there";
}

}  // namespace
}  // namespace zorvel::audio
