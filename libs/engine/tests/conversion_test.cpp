#include "zorvel/engine/conversion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zorvel::engine {
namespace {

using ::testing::ElementsAre;

// One device format per row, fed 20 ms blocks whose every frame holds `frame`: the row shows the
// provider's rate, chunk size and silence period, when the first chunk leaves, how many leave per
// second, and the PCM value the downmix (mean of the frame) and f32_to_pcm16 (clamp, x 32767,
// truncate toward zero) give once the resampler has run in.
struct ProviderRow {
  std::string_view name;
  ProviderKind provider;
  std::uint32_t device_rate;
  std::vector<float> frame;  // one frame: its channel values
  std::uint32_t provider_rate;
  std::size_t chunk_bytes;
  int silence_ms;
  int first_chunk_block;      // 1-based block after which the first chunk comes
  std::size_t chunks_per_50;  // chunks after 50 blocks (one second)
  std::int16_t steady_sample;
};

class ProviderConversion : public ::testing::TestWithParam<ProviderRow> {};

TEST_P(ProviderConversion, ChunksSilenceAndSampleRules) {
  const auto& row = GetParam();
  const auto format = provider_audio_spec(row.provider);
  EXPECT_EQ(format.rate, row.provider_rate);
  EXPECT_EQ(format.chunk_bytes, row.chunk_bytes);
  EXPECT_EQ(format.silence_period.count(), row.silence_ms);
  EXPECT_EQ(format.chunk_length, format.silence_period);
  EXPECT_EQ(format.chunk_bytes, static_cast<std::size_t>(format.rate / 1000 * 2 * row.silence_ms));

  DriveState state(Direction::Speak, row.provider);
  EXPECT_EQ(state.provider_rate, row.provider_rate);
  const auto channels = static_cast<std::uint16_t>(row.frame.size());
  std::vector<float> block;
  for (std::uint32_t f = 0; f < row.device_rate / 50; ++f) block.insert(block.end(), row.frame.begin(), row.frame.end());

  int first_chunk_block = 0;
  std::vector<PcmChunk> chunks;
  for (int b = 1; b <= 50; ++b) {
    auto out = convert_capture_block(state, 0, block, channels, row.device_rate);
    ASSERT_TRUE(out.has_value());
    if (!out->empty() && first_chunk_block == 0) first_chunk_block = b;
    for (auto& c : *out) chunks.push_back(std::move(c));
  }
  EXPECT_EQ(first_chunk_block, row.first_chunk_block);
  EXPECT_EQ(chunks.size(), row.chunks_per_50);
  for (const auto& c : chunks) ASSERT_EQ(c.size(), row.chunk_bytes);
  const auto samples = pcm16_bytes_to_samples(chunks.back());
  EXPECT_EQ(samples[samples.size() / 2], row.steady_sample);
  EXPECT_EQ(samples.back(), row.steady_sample);

  // Silence: the first expiry after audio only clears the flag; later ones send zeros.
  EXPECT_FALSE(silent_chunk_if_idle(state).has_value());
  const auto silent = silent_chunk_if_idle(state);
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(*silent, PcmChunk(row.chunk_bytes, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Providers, ProviderConversion,
    ::testing::Values(
        ProviderRow{"Doubao_48k_stereo_clipped", ProviderKind::DoubaoAst, 48000, {2.0f, 2.0f}, 16000, 2560, 80, 4, 12, 32767},
        ProviderRow{"Gemini_44k1_mono", ProviderKind::GeminiLiveTranslate, 44100, {-0.5f}, 16000, 3200, 100, 5, 10, -16383},
        ProviderRow{"OpenAi_24k_mono_no_resampling", ProviderKind::OpenAiTranslate, 24000, {-1.0f}, 24000, 9600, 200, 10, 5,
                    -32767},
        ProviderRow{"OpenAi_48k_six_channels", ProviderKind::OpenAiTranslate, 48000, {1, 1, 1, -1, 0.25f, 0.5f}, 24000, 9600,
                    200, 10, 5, 15018},
        ProviderRow{"Qwen_48k_stereo", ProviderKind::QwenLiveTranslate, 48000, {0.5f, -0.1f}, 16000, 3200, 100, 5, 10, 6553}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, BlocksForTheOtherDirectionChangeNothing) {
  for (auto [direction, tag] : {std::pair{Direction::Speak, std::uint8_t{1}}, {Direction::Speak, std::uint8_t{3}},
                                {Direction::Listen, std::uint8_t{0}}}) {
    DriveState state(direction, ProviderKind::QwenLiveTranslate);
    auto out = convert_capture_block(state, tag, std::vector<float>(960 * 5, 0.3f), 1, 48000);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->empty());
    EXPECT_FALSE(state.audio_since_expiry);
    EXPECT_EQ(state.chunker.pending_bytes(), 0u);
    EXPECT_FALSE(state.resampler.has_value());
  }
  DriveState listen(Direction::Listen, ProviderKind::OpenAiTranslate);
  for (std::uint8_t tag : {1, 2, 3}) {
    ASSERT_TRUE(convert_capture_block(listen, tag, std::vector<float>(480, 0.1f), 1, 24000).has_value());
  }
  EXPECT_EQ(listen.chunker.pending_bytes(), 3 * 960u);
}

TEST(Conversion, FinishingStopsConversionAndSilence) {
  DriveState state(Direction::Speak, ProviderKind::DoubaoAst);
  state.finishing = true;
  auto out = convert_capture_block(state, 0, std::vector<float>(320 * 10, 0.3f), 1, 16000);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->empty());
  EXPECT_FALSE(state.audio_since_expiry);
  EXPECT_FALSE(silent_chunk_if_idle(state).has_value());
  EXPECT_FALSE(silent_chunk_if_idle(state).has_value());
}

TEST(Conversion, SilenceStartsOnePeriodAfterAStartWithoutCapture) {
  DriveState state(Direction::Listen, ProviderKind::GeminiLiveTranslate);
  // The flag starts cleared: the very first expiry already sends silence.
  EXPECT_TRUE(silent_chunk_if_idle(state).has_value());
  EXPECT_TRUE(silent_chunk_if_idle(state).has_value());
  ASSERT_TRUE(convert_capture_block(state, 2, std::vector<float>(320, 0.1f), 1, 16000).has_value());
  EXPECT_FALSE(silent_chunk_if_idle(state).has_value());
  EXPECT_TRUE(silent_chunk_if_idle(state).has_value());
  // Silence leaves the pending bytes alone.
  EXPECT_EQ(state.chunker.pending_bytes(), 640u);
}

TEST(Conversion, UnsupportedRatesAreRefusedAndChangeNothing) {
  for (std::uint32_t rate : {0u, 1u, 7999u, 768001u, 4000000000u}) {
    DriveState state(Direction::Speak, ProviderKind::QwenLiveTranslate);
    auto out = convert_capture_block(state, 0, std::vector<float>(64, 0.1f), 1, rate);
    ASSERT_FALSE(out.has_value()) << rate;
    EXPECT_EQ(out.error().kind(), base::EngineErrorKind::Resample);
    EXPECT_THAT(out.error().text(), ::testing::StartsWith("unsupported sample rate"));
    EXPECT_FALSE(state.audio_since_expiry);
    EXPECT_FALSE(state.resampler.has_value());
  }
}

TEST(Conversion, DeviceRateChangeRebuildsTheResampler) {
  DriveState state(Direction::Speak, ProviderKind::QwenLiveTranslate);
  ASSERT_TRUE(convert_capture_block(state, 0, std::vector<float>(1000, 0.1f), 1, 48000).has_value());
  EXPECT_EQ(state.pending_input.size(), 40u);
  auto out = convert_capture_block(state, 0, std::vector<float>(882, 0.1f), 1, 44100);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(state.resampler.has_value());
  EXPECT_EQ(state.resampler->input_rate(), 44100u);
  EXPECT_TRUE(state.pending_input.empty());
  // 640 bytes from the 48 kHz part, 640 from the 44.1 kHz part: still in the chunker.
  EXPECT_EQ(state.chunker.pending_bytes(), 1280u);
}

TEST(PcmChunker, CutsFixedSizeChunksInStreamOrder) {
  PcmChunker chunker(3200);
  std::vector<std::uint8_t> bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  auto first = chunker.push(bytes);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3200));
  EXPECT_EQ(chunker.pending_bytes(), 1800u);
  std::vector<std::uint8_t> more(1400, 7);
  auto second = chunker.push(more);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(second[0].begin(), second[0].begin() + 1800),
            std::vector<std::uint8_t>(bytes.begin() + 3200, bytes.end()));
  EXPECT_EQ(second[0].back(), 7);
  EXPECT_EQ(chunker.pending_bytes(), 0u);
  EXPECT_EQ(chunker.push(std::vector<std::uint8_t>(6400, 1)).size(), 2u);
  EXPECT_EQ(PcmChunker(0).chunk_bytes(), 1u);
}

TEST(PcmBytes, LittleEndianPairsAndOddTail) {
  EXPECT_THAT(pcm16_bytes_to_samples(std::vector<std::uint8_t>{0x01, 0x80, 0xff, 0x7f, 0x33}), ElementsAre(-32767, 32767));
  EXPECT_THAT(pcm16_bytes_to_samples(std::vector<std::uint8_t>{0x00, 0x80, 0xff, 0xff}), ElementsAre(-32768, -1));
  EXPECT_TRUE(pcm16_bytes_to_samples(std::vector<std::uint8_t>{0x12}).empty());
  EXPECT_TRUE(pcm16_bytes_to_samples({}).empty());
}

}  // namespace
}  // namespace zorvel::engine
