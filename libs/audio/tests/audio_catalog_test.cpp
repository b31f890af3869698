/*
 * Runs an audio catalogue worker against fake catalogue parts and checks how numbered requests,
 * dropped builds and partial failures reach the client. The fake parts count a build as started in
 * the microphone list and as finished in the default output, both under the gate's mutex, so a
 * test can wait for the worker to reach a known point before it sends the next request. Replies
 * are then polled through the client until one arrives or patience runs out.
 */
#include "zorvel/audio/audio_catalog.hpp"

#include "command_support.hpp"
#include "held_gate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

using zorvel::testing::kPatience;

// Catalogue parts that count their builds; the microphone list can be held at the gate.
struct FakeParts : zorvel::testing::HeldGate {
  int started = 0;
  int finished = 0;
  std::expected<ListenSourceOptions, std::string> listed = ListenSourceOptions{{ListenSourceOff{}}};
  std::expected<DescriptorList, std::string> outputs = DescriptorList{};

  // The callbacks capture this, so the parts must outlive the worker that runs them. The tests
  // declare the parts before the client, which is therefore destroyed first.
  CatalogSources sources() {
    CatalogSources s;
    s.microphones = [this]() -> std::expected<MicOptions, std::string> {
      std::unique_lock lock(mutex);
      ++started;
      pass(lock);
      return MicOptions{{MicOff{}, MicDevice{"mic-1", "Mic"}}};
    };
    s.default_input = [] { return std::optional<std::string>("mic-1"); };
    s.listen_sources = [this] {
      std::lock_guard lock(mutex);
      return listed;
    };
    s.meeting_bus_available = [] { return false; };
    s.outputs = [this] {
      std::lock_guard lock(mutex);
      return outputs;
    };
    s.default_output = [this] {
      std::lock_guard lock(mutex);
      // Tests wait on this count as the end of a build.
      ++finished;
      changed.notify_all();
      return std::optional<std::string>("out-1");
    };
    return s;
  }
};

std::optional<CatalogReply> wait_reply(AudioCatalogClient& client) {
  // Holds the result of the last poll, so an empty return means that no current reply came within
  // the patience.
  std::optional<CatalogReply> reply;
  zorvel::testing::eventually(kPatience, [&] {
    reply = client.take_latest_reply();
    return reply.has_value();
  });
  return reply;
}

TEST(AudioCatalog, RequestsDuringABuildDropItAndOneCatalogueAnswersTheNewest) {
  FakeParts parts;
  parts.hold = true;
  auto client = spawn_audio_catalog(parts.sources());
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(client->request(), 1u);
  // Build 1 must be at the gate before the next requests, or they could arrive before it starts
  // and be served by it.
  ASSERT_TRUE(parts.wait([&] { return parts.started == 1; }));
  EXPECT_EQ(client->request(), 2u);
  EXPECT_EQ(client->request(), 3u);  // collapses into the pending wake-up
  parts.release();
  auto reply = wait_reply(*client);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->request_id, 3u);
  ASSERT_TRUE(reply->result);
  EXPECT_EQ(reply->result->default_output, "out-1");
  // Gives an unwanted third build time to start before the count is read.
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(parts.mutex);
  EXPECT_EQ(parts.started, 2);  // the build for 1, dropped unsent, and the one for 3
}

TEST(AudioCatalog, OnlyTheAnswerToTheCurrentNumberIsTaken) {
  FakeParts parts;
  auto client = spawn_audio_catalog(parts.sources());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->request(), 1u);
  ASSERT_TRUE(parts.wait([&] { return parts.finished == 1; }));
  std::this_thread::sleep_for(20ms);  // the first answer is sent
  ASSERT_EQ(client->request(), 2u);
  ASSERT_TRUE(parts.wait([&] { return parts.finished == 2; }));
  auto reply = wait_reply(*client);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->request_id, 2u);
  EXPECT_FALSE(client->take_latest_reply());  // the answer to 1 was dropped with it
}

TEST(AudioCatalog, AFailingProcessListLeavesTheDeviceListsRefreshing) {
  FakeParts parts;
  parts.listed = std::unexpected(std::string("audio process list timed out"));
  auto client = spawn_audio_catalog(parts.sources());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->request());
  auto reply = wait_reply(*client);
  ASSERT_TRUE(reply && reply->result);
  EXPECT_EQ(reply->result->sources_error, "audio process list timed out");
  EXPECT_EQ(reply->result->sources.rows, (std::vector<ListenSource>{ListenSourceOff{}, ListenSourceSystem{}}));
  EXPECT_EQ(reply->result->microphones.rows.size(), 2u);
  EXPECT_EQ(reply->result->default_input, "mic-1");
  EXPECT_EQ(reply->result->default_output, "out-1");

  // A device list failure still fails the catalogue.
  {
    // The worker's thread reads outputs under this mutex, so the change has to be made under it
    // too.
    std::lock_guard lock(parts.mutex);
    parts.outputs = std::unexpected(std::string("device list failed"));
  }
  ASSERT_TRUE(client->request());
  reply = wait_reply(*client);
  ASSERT_TRUE(reply);
  ASSERT_FALSE(reply->result);
  EXPECT_EQ(reply->result.error(), "device list failed");
}

TEST(AudioCatalog, RequestAfterTheWorkerEndedIsRefused) {
  FakeParts parts;
  auto client = spawn_audio_catalog(parts.sources());
  ASSERT_TRUE(client);
  client->stop();
  std::expected<std::uint64_t, std::string> result;
  // Repeats the request until one is refused, so the test does not need the refusal to be in force
  // as soon as stop() returns.
  zorvel::testing::eventually(kPatience, [&] {
    result = client->request();
    return !result;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "audio catalog worker closed");
  std::lock_guard lock(parts.mutex);
  // Also covers a request accepted before the refusal: it must not have started a build.
  EXPECT_EQ(parts.started, 0);
}

}  // namespace
}  // namespace zorvel::audio
