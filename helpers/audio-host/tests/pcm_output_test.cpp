#include "pcm_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zh = zorvel::audio_host;

namespace {

std::int16_t sample_at(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

TEST(Downmix, AveragesClampsScalesAndTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float left, right;
    std::int16_t expected;
  } cases[] = {
      {1.0f, 1.0f, 32767},     {-1.0f, -1.0f, -32767}, {0.5f, -0.5f, 0},     {3.0f, 3.0f, 32767},
      {-3.0f, -3.0f, -32767},  {0.00001f, 0.0f, 0},    {0.5f, 0.5f, 16383},  {-0.5f, -0.5f, -16383},
      {nan, 0.0f, 0},          {inf, -inf, 0},         {inf, 0.0f, 32767},   {1.0f, 0.0f, 16383},
  };
  std::vector<float> samples;
  for (const auto& c : cases) samples.insert(samples.end(), {c.left, c.right});
  const auto bytes = zh::downmix_to_s16le(samples, 2);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), std::size(cases) * 2);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sample_at(*bytes, i), cases[i].expected) << cases[i].left << ", " << cases[i].right;
  // Little-endian byte order.
  EXPECT_EQ((*bytes)[0], 0xFF);
  EXPECT_EQ((*bytes)[1], 0x7F);
}

TEST(Downmix, RefusesPartialFrames) {
  const std::vector<float> three(3, 0.1f);
  EXPECT_EQ(zh::downmix_to_s16le(three, 2).error(), "incomplete audio frame");
  EXPECT_EQ(zh::downmix_to_s16le(three, 0).error(), "incomplete audio frame");
  EXPECT_EQ(zh::downmix_to_s16le(three, 3)->size(), 2u);
  EXPECT_TRUE(zh::downmix_to_s16le({}, 2)->empty());
}

TEST(PcmWriter, WritesWholeBlocksAndStopsWhenTheReaderIsGone) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<bool> stopped{false};
  zh::PcmWriter writer(fds[1], stopped);

  std::vector<float> block(1920, 0.25f);  // 960 stereo frames
  writer.write_block(block, 2);
  std::vector<std::uint8_t> read_back(4000);
  ASSERT_EQ(::read(fds[0], read_back.data(), read_back.size()), 1920);
  EXPECT_EQ(sample_at(read_back, 0), 8191);
  EXPECT_EQ(sample_at(read_back, 959), 8191);
  EXPECT_FALSE(stopped.load());

  // A block that is not whole frames stops the output without writing.
  writer.write_block(std::span(block).first(3), 2);
  EXPECT_TRUE(stopped.load());
  writer.write_block(block, 2);  // dropped
  stopped = false;

  signal(SIGPIPE, SIG_IGN);
  ::close(fds[0]);
  writer.write_block(block, 2);
  EXPECT_TRUE(stopped.load());
  ::close(fds[1]);
}

TEST(PcmWriter, DropsBlocksOnceStopped) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<bool> stopped{true};
  zh::PcmWriter writer(fds[1], stopped);
  writer.write_block(std::vector<float>(1920, 0.1f), 2);
  ::close(fds[1]);
  std::uint8_t byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 0);  // nothing was written
  ::close(fds[0]);
}

}  // namespace
