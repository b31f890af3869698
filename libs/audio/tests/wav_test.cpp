// Reference WAV clips: the parser as a table of byte inputs, the encoder's exact header and its
// size limits, reading files and writing them atomically.

#include "zorvel/audio/wav.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvel::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using E = ReferenceAudioError;

// Builds WAV files byte by byte and checks how the parser, the encoder and the file functions
// treat them. The small builders at the top produce a valid mono 16-bit clip by default, and a
// case alters one detail to provoke one result. The parser and encoder tables share the same
// limits, so a change to a limit touches both. The file tests work in a temporary folder of their
// own and reuse the size boundary from the parser tests.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Least significant byte first, as RIFF requires: 24000 is 0x5DC0 and becomes C0 5D 00 00.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Copies exactly four bytes without the terminator, so a tag must have at least four characters;
// "fmt " therefore needs its trailing blank.
void put_tag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The defaults form a valid format chunk for mono 16-bit PCM at 24000 Hz, so a case names only the
// fields it wants to differ.
struct Fmt {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 24000;
  std::optional<std::uint32_t> byte_rate = std::nullopt;  // default rate × 2
  std::uint16_t frame_bytes = 2;
  std::uint16_t bits = 16;
  std::size_t extra = 0;  // bytes after the 16 standard ones
};

Bytes fmt_body(const Fmt& f) {
  Bytes b;
  put16(b, f.tag);
  put16(b, f.channels);
  put32(b, f.rate);
  // Following the rate by default keeps rate cases consistent: 8000 gives a byte rate of 16000,
  // and the row then tests the rate range and nothing else.
  put32(b, f.byte_rate.value_or(f.rate * 2));
  put16(b, f.frame_bytes);
  put16(b, f.bits);
  b.resize(b.size() + f.extra, 0);
  return b;
}

Bytes pcm(std::initializer_list<std::int16_t> samples) {
  Bytes b;
  // The cast keeps the two's complement bits: -2000 becomes 0xF830 and is stored as 30 F8.
  for (auto s : samples) put16(b, static_cast<std::uint16_t>(s));
  return b;
}

// A RIFF file from chunks; `pad` adds the pad byte after odd bodies; `riff_delta` shifts the
// RIFF size; `form` replaces "WAVE".
struct Chunk {
  // A `size` that differs from the body length lets a chunk claim bytes it does not have; the body
  // itself is written in full either way.
  Chunk(const char* id, Bytes body, std::optional<std::uint32_t> size = std::nullopt, bool pad = true)
      : id(id), body(std::move(body)), size(size), pad(pad) {}
  const char* id;
  Bytes body;
  std::optional<std::uint32_t> size;  // the size field; default body size
  bool pad = true;
};
Bytes riff(const std::vector<Chunk>& chunks, int riff_delta = 0, const char* magic = "RIFF",
           const char* form = "WAVE") {
  Bytes b;
  put_tag(b, magic);
  // Placeholder, overwritten at the end once the total length is known.
  put32(b, 0);
  put_tag(b, form);
  for (const Chunk& c : chunks) {
    put_tag(b, c.id);
    put32(b, c.size.value_or(static_cast<std::uint32_t>(c.body.size())));
    b.insert(b.end(), c.body.begin(), c.body.end());
    // The pad byte is not part of the chunk's own size field, but it does count towards the RIFF
    // size computed below.
    if (c.pad && c.body.size() % 2 == 1) b.push_back(0);
  }
  // The RIFF size leaves out the first 8 bytes, the magic and the field itself. A plain file of 52
  // bytes gets 44. The sum is done in signed arithmetic so that a negative `riff_delta` works.
  const auto size = static_cast<std::uint32_t>(static_cast<int>(b.size()) - 8 + riff_delta);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return b;
}

Chunk fmt(Fmt f = {}) { return {"fmt ", fmt_body(f)}; }
Chunk data(Bytes body) { return {"data", std::move(body)}; }
// Non-silent samples filling 8 bytes. The parse test expects the first sample of every accepted
// clip to be 1000, so accepted rows must use this body.
const Bytes kSpeech = pcm({1000, -2000, 3000, -4000});

struct Accepted {
  // Position of the first sample byte counted from the start of the file, after the data chunk's
  // 8-byte header.
  std::uint64_t data_offset;
  std::uint64_t samples;
  std::uint32_t rate;
};

struct ParseCase {
  const char* name;
  Bytes bytes;
  std::variant<Accepted, E> expected;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheExpectedClipOrError) {
  const ParseCase& c = GetParam();
  auto clip = parse_reference_wav(c.bytes);
  if (const E* error = std::get_if<E>(&c.expected)) {
    // Must stop the test on failure, because `error()` may be called only when there is no value.
    // The names are compared so that a mismatch prints readable text.
    ASSERT_FALSE(clip.has_value());
    EXPECT_EQ(reference_audio_error_name(clip.error()), reference_audio_error_name(*error));
    return;
  }
  ASSERT_TRUE(clip.has_value()) << reference_audio_error_name(clip.error());
  const auto& a = std::get<Accepted>(c.expected);
  EXPECT_EQ(clip->data_offset, a.data_offset);
  EXPECT_EQ(clip->samples, a.samples);
  EXPECT_EQ(clip->rate, a.rate);
  // Integer division rounds down: 4 samples at 24000 Hz give 4000 / 24000 = 0 ms.
  EXPECT_EQ(clip->duration_ms, a.samples * 1000 / a.rate);
  // The clip keeps the whole file including its headers and extra chunks, not just the samples.
  EXPECT_EQ(clip->bytes, c.bytes);
  EXPECT_EQ(clip->sample(0), 1000);
}

// The offsets follow from chunk sizes: 12 bytes of RIFF header, 24 of format chunk and 8 of data
// header make 44. A 10-byte LIST chunk adds 18 for 62, and a 3-byte junk chunk adds 8 + 3 + 1 pad
// for 56. Rows with missing or unusable data carry a junk chunk so that the file is not shorter
// than 44 bytes and fails for the intended reason. A stereo format without data reports the format
// error, which fixes the order of the two checks.
INSTANTIATE_TEST_SUITE_P(
    Wav, ParseTable,
    ::testing::Values(
        ParseCase{"Plain", riff({fmt(), data(kSpeech)}), Accepted{44, 4, 24000}},
        ParseCase{"ListBetweenFmtAndData", riff({fmt(), {"LIST", Bytes(10, 'x')}, data(kSpeech)}),
                  Accepted{62, 4, 24000}},
        ParseCase{"DataBeforeFmt", riff({data(kSpeech), fmt()}), Accepted{20, 4, 24000}},
        ParseCase{"OddChunkWithPadByte", riff({fmt(), {"junk", Bytes(3, 'j')}, data(kSpeech)}),
                  Accepted{56, 4, 24000}},
        ParseCase{"OddChunkWithoutPadByteBeforeData",
                  riff({fmt(), {"junk", Bytes(3, 'j'), std::nullopt, false}, data(kSpeech)}), E::InvalidWav},
        ParseCase{"OddChunkWithoutPadByteAtTheEnd",
                  riff({fmt(), data(kSpeech), {"junk", Bytes(3, 'j'), std::nullopt, false}}), E::InvalidWav},
        ParseCase{"FmtWithExtensionBytes", riff({fmt({.extra = 2}), data(kSpeech)}), Accepted{46, 4, 24000}},
        ParseCase{"LowestRate", riff({fmt({.rate = 8000}), data(kSpeech)}), Accepted{44, 4, 8000}},
        ParseCase{"HighestRate", riff({fmt({.rate = 192000}), data(kSpeech)}), Accepted{44, 4, 192000}},
        ParseCase{"RateBelowRange", riff({fmt({.rate = 7999}), data(kSpeech)}), E::InvalidWav},
        ParseCase{"RateAboveRange", riff({fmt({.rate = 192001}), data(kSpeech)}), E::InvalidWav},
        ParseCase{"RiffSizeOneMore", riff({fmt(), data(kSpeech)}, 1), E::InvalidWav},
        ParseCase{"RiffSizeOneLess", riff({fmt(), data(kSpeech)}, -1), E::InvalidWav},
        ParseCase{"NotRiff", riff({fmt(), data(kSpeech)}, 0, "RIFX"), E::InvalidWav},
        ParseCase{"NotWave", riff({fmt(), data(kSpeech)}, 0, "RIFF", "AVI "), E::InvalidWav},
        ParseCase{"ShorterThanAHeader",
                  [] {
                    Bytes b = riff({fmt(), data(kSpeech)});
                    // One byte less than the smallest complete header of 44.
                    b.resize(43);
                    return b;
                  }(),
                  E::InvalidWav},
        ParseCase{"TrailingPartialChunkHeader",
                  [] {
                    // The delta of 4 already counts the four bytes appended next, so the RIFF size
                    // is right and the refusal comes from a remainder too short for an 8-byte
                    // chunk header.
                    Bytes b = riff({fmt(), data(kSpeech)}, 4);
                    b.insert(b.end(), {'a', 'b', 'c', 'd'});
                    return b;
                  }(),
                  E::InvalidWav},
        ParseCase{"ChunkBodyPastTheEnd", riff({fmt(), data(kSpeech), {"junk", Bytes(2, 0), 100u}}), E::InvalidWav},
        ParseCase{"DataSizePastTheEnd", riff({fmt(), {"data", kSpeech, 10u}}), E::InvalidWav},
        ParseCase{"SecondFmt", riff({fmt(), fmt(), data(kSpeech)}), E::InvalidWav},
        ParseCase{"SecondData", riff({fmt(), data(kSpeech), data(kSpeech)}), E::InvalidWav},
        ParseCase{"EmptyData", riff({fmt(), data({}), {"junk", Bytes(4, 0)}}), E::InvalidWav},
        ParseCase{"OddData", riff({fmt(), data({1, 2, 3}), {"junk", Bytes(4, 0)}}), E::InvalidWav},
        ParseCase{"ShortFmt",
                  [] {
                    Bytes body = fmt_body({});
                    // Two bytes short of the 16 standard ones. `riff` computes its sizes from the
                    // shortened body, so the sizes agree and only the format chunk is too small.
                    body.resize(14);
                    return riff({{"fmt ", body}, data(kSpeech)});
                  }(),
                  E::InvalidWav},
        ParseCase{"NoData", riff({fmt(), {"junk", Bytes(8, 0)}}), E::InvalidWav},
        ParseCase{"NoFmt", riff({data(kSpeech), {"junk", Bytes(16, 0)}}), E::InvalidWav},
        ParseCase{"FloatFormat", riff({fmt({.tag = 3, .bits = 32}), data(kSpeech)}), E::UnsupportedFormat},
        ParseCase{"ExtensibleFormat", riff({fmt({.tag = 0xFFFE}), data(kSpeech)}), E::UnsupportedFormat},
        ParseCase{"Stereo", riff({fmt({.channels = 2, .byte_rate = 96000, .frame_bytes = 4}), data(kSpeech)}),
                  E::UnsupportedFormat},
        ParseCase{"EightBit", riff({fmt({.byte_rate = 24000, .frame_bytes = 1, .bits = 8}), data(kSpeech)}),
                  E::UnsupportedFormat},
        ParseCase{"WrongByteRate", riff({fmt({.byte_rate = 48001}), data(kSpeech)}), E::InvalidWav},
        ParseCase{"WrongFrameSize", riff({fmt({.frame_bytes = 4}), data(kSpeech)}), E::InvalidWav},
        ParseCase{"UnsupportedFormatBeforeMissingData", riff({fmt({.channels = 2}), {"junk", Bytes(8, 0)}}), E::UnsupportedFormat},
        ParseCase{"AllZero", riff({fmt(), data(pcm({0, 0, 0}))}), E::Silent}),
    [](const auto& info) { return std::string(info.param.name); });

// Levels: peak counts |-32768| as 32768, clipped counts both extremes, rms over all samples.
struct LevelCase {
  const char* name;
  Bytes samples;
  // Fraction of full scale, where 32768 is 1.0; `rms` uses the same scale.
  float peak;
  float rms;
  std::uint64_t clipped;
};

class Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Levels, AreMeasured) {
  const LevelCase& c = GetParam();
  auto clip = parse_reference_wav(riff({fmt(), data(c.samples)}));
  ASSERT_TRUE(clip.has_value());
  EXPECT_FLOAT_EQ(clip->peak, c.peak);
  EXPECT_FLOAT_EQ(clip->rms, c.rms);
  EXPECT_EQ(clip->clipped, c.clipped);
}

// Zeros count in the mean: for 0, 0, 0, 1 the rms is sqrt(1 / 4) = 0.5 steps, while the peak is
// one full step. Because samples are divided by 32768, a positive extreme of 32767 ends just below
// 1.0 yet still counts as clipped.
INSTANTIATE_TEST_SUITE_P(
    Wav, Levels,
    ::testing::Values(LevelCase{"HalfScale", pcm({16384, -16384}), 0.5f, 0.5f, 0},
                      LevelCase{"BothExtremes", pcm({32767, -32768, 0, 0}), 1.0f,
                                static_cast<float>(std::sqrt((32767.0 * 32767 + 32768.0 * 32768) / 4) / 32768), 2},
                      LevelCase{"PositiveExtremeStopsShortOfOne", pcm({32767}), 32767.0f / 32768.0f,
                                32767.0f / 32768.0f, 1},
                      LevelCase{"OneQuietSample", pcm({0, 0, 0, 1}), 1.0f / 32768.0f, 0.5f / 32768.0f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of `length` bytes: the plain header and a data chunk filling the rest.
Bytes file_of_length(std::size_t length) {
  // `length` must be even and above 44. An odd body would gain a pad byte and make the file one
  // byte longer than asked, and a smaller length leaves no room for the sample set below.
  Bytes body(length - 44, 0);
  // A single non-zero byte keeps the clip from being refused as silent.
  body[0] = 1;
  return riff({fmt(), data(std::move(body))});
}

TEST(WavSizeLimit, SitsBetweenTheLastAcceptedAndFirstRefusedLength) {
  const Bytes largest = file_of_length(9'999'998);
  ASSERT_EQ(largest.size(), 9'999'998u);
  auto accepted = parse_reference_wav(largest);
  ASSERT_TRUE(accepted.has_value());
  // (9,999,998 - 44) / 2 samples.
  EXPECT_EQ(accepted->samples, 4'999'977u);

  // 9,999,999 bytes is still parsed (an odd length can only be a malformed chunk list).
  Bytes odd = largest;
  odd.push_back(0);
  // Keeps the RIFF size in step with the added byte. The size 9,999,990 ends in the byte 0x76, so
  // neither this increment nor the one below carries into the next byte.
  odd[4] += 1;
  EXPECT_EQ(parse_reference_wav(odd).error(), E::InvalidWav);

  Bytes limit = odd;
  limit.push_back(0);
  limit[4] += 1;
  ASSERT_EQ(limit.size(), 10'000'000u);
  // The two trailing bytes also make the chunk list malformed, so getting `TooLarge` shows that
  // the length is checked first.
  EXPECT_EQ(parse_reference_wav(limit).error(), E::TooLarge);
}

TEST(WavEncode, WritesTheCanonicalHeader) {
  const std::vector<std::int16_t> samples{1, -1, 32767, -32768};
  auto clip = wav_pcm16_encode(24000, samples);
  ASSERT_TRUE(clip.has_value());
  const Bytes expected = [] {
    Bytes b;
    put_tag(b, "RIFF");
    // After this field come 4 bytes of form, 24 of format chunk and 8 of data header, which is 36,
    // and then 8 bytes of samples.
    put32(b, 36 + 8);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, 16);
    // The first 1 is the PCM format tag and the second is the channel count.
    put16(b, 1);
    put16(b, 1);
    put32(b, 24000);
    put32(b, 48000);
    put16(b, 2);
    put16(b, 16);
    put_tag(b, "data");
    put32(b, 8);
    const Bytes s = pcm({1, -1, 32767, -32768});
    b.insert(b.end(), s.begin(), s.end());
    return b;
  }();
  EXPECT_EQ(clip->bytes, expected);
  EXPECT_EQ(clip->data_offset, 44u);
  EXPECT_EQ(clip->samples, 4u);
  // Both 32767 and -32768 count as clipped, and the encoder fills in the levels just as the parser
  // does.
  EXPECT_EQ(clip->clipped, 2u);
  EXPECT_EQ(clip->sample(3), -32768);
}

struct EncodeCase {
  const char* name;
  std::uint32_t rate;
  std::size_t samples;
  std::int16_t value;
  // Empty means that encoding must succeed.
  std::optional<E> error;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, AppliesTheParsersChecks) {
  const EncodeCase& c = GetParam();
  // Parentheses select the constructor taking a count and a value; braces would mean a list of two
  // samples.
  const std::vector<std::int16_t> samples(c.samples, c.value);
  auto clip = wav_pcm16_encode(c.rate, samples);
  if (c.error) {
    ASSERT_FALSE(clip.has_value());
    EXPECT_EQ(reference_audio_error_name(clip.error()), reference_audio_error_name(*c.error));
  } else {
    ASSERT_TRUE(clip.has_value()) << reference_audio_error_name(clip.error());
    // The header takes 44 bytes and each sample two, with no other chunks written.
    EXPECT_EQ(clip->bytes.size(), 44 + 2 * c.samples);
  }
}

// The limit applies to the finished file: 44 + 2 × 4,999,977 = 9,999,998 bytes passes, and one
// more sample reaches 10,000,000 and is refused. Clipping is no error, even when every sample is
// clipped, whereas all zeros are refused as silent. Twice the rate 0x80000000 does not fit the
// 32-bit byte rate field.
INSTANTIATE_TEST_SUITE_P(
    Wav, EncodeTable,
    ::testing::Values(EncodeCase{"LargestClip", 24000, 4'999'977, 5, std::nullopt},
                      EncodeCase{"ClipOfExactlyTheFileLimit", 24000, 4'999'978, 5, E::TooLarge},
                      EncodeCase{"ClipPastTheLimit", 24000, 4'999'979, 5, E::TooLarge},
                      EncodeCase{"NoSamples", 24000, 0, 5, E::InvalidWav},
                      EncodeCase{"AllZero", 24000, 100, 0, E::Silent},
                      EncodeCase{"AllClipped", 24000, 10, 32767, std::nullopt},
                      EncodeCase{"RateBeyondSigned32Bits", 0x8000'0000u, 10, 5, E::InvalidWav},
                      EncodeCase{"RateOutsideTheAcceptedRange", 7999, 10, 5, E::InvalidWav}),
    [](const auto& info) { return std::string(info.param.name); });

class WavFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal; `dir` is set from it afterwards.
    char pattern[] = "/tmp/zorvel-wav-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  // Deletes the folder with everything in it, so tests need not remove their own files.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(WavFiles, WrittenClipReadsBackTheSame) {
  const std::vector<std::int16_t> samples{100, -200, 300};
  auto clip = wav_pcm16_encode(16000, samples);
  ASSERT_TRUE(clip.has_value());
  const auto path = dir / "voice.wav";
  ASSERT_TRUE(write_reference_wav(path, *clip).has_value());
  auto read = read_reference_wav(path);
  ASSERT_TRUE(read.has_value());
  // Equal bytes cover header and samples together.
  EXPECT_EQ(read->bytes, clip->bytes);
  EXPECT_EQ(read->rate, 16000u);
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(WavFiles, WriteIntoAMissingFolderFailsWithAMessage) {
  auto clip = wav_pcm16_encode(16000, std::vector<std::int16_t>{1});
  ASSERT_TRUE(clip.has_value());
  // The parent folder does not exist and the writer does not create it.
  auto written = write_reference_wav(dir / "missing" / "voice.wav", *clip);
  ASSERT_FALSE(written.has_value());
  // Looks just for the folder's name, so the wording of the message may change as long as it still
  // includes the path.
  EXPECT_NE(written.error().find("missing"), std::string::npos);
}

TEST_F(WavFiles, ReadErrors) {
  EXPECT_EQ(read_reference_wav(dir / "absent.wav").error(), E::Unreadable);
  EXPECT_EQ(read_reference_wav(dir).error(), E::Unreadable);  // a folder opens but cannot be read

  const auto garbage = dir / "garbage.wav";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // read. It is longer than 44 bytes, so the refusal is about content, not length.
  std::ofstream(garbage) << "not a wave file at all, but longer than a header is";
  EXPECT_EQ(read_reference_wav(garbage).error(), E::InvalidWav);

  // A huge sparse file is refused from its size alone: reading it would take minutes.
  const auto huge = dir / "huge.wav";
  // `resize_file` needs an existing file, so an empty one is created first.
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, 1ull << 40);
  EXPECT_EQ(read_reference_wav(huge).error(), E::TooLarge);
  // Exactly the limit is already refused. The file now holds only zeros, which would be an invalid
  // WAV, so `TooLarge` again shows that the size is checked before the content.
  std::filesystem::resize_file(huge, 10'000'000);
  EXPECT_EQ(read_reference_wav(huge).error(), E::TooLarge);
}

TEST_F(WavFiles, LargestAcceptedFileIsRead) {
  // Two bytes below the refused size above, so the reader and the parser must agree on the same
  // boundary.
  const Bytes bytes = file_of_length(9'999'998);
  const auto path = dir / "largest.wav";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto clip = read_reference_wav(path);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->samples, 4'999'977u);
}

}  // namespace
}  // namespace zorvel::audio
