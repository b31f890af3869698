// The Doubao binary messages: exact bytes of the three client messages, the field scanners'
// rules (first match wins, hiding wire types, counts past the end, varint limits) and the
// readers of text and failure events.

#include "zorvel/providers/doubao_messages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvel::providers {
namespace {

constexpr std::string_view kSessionId = "0f8e2a51-3c4d-4e6f-8a9b-0c1d2e3f4a5b";

Bytes hex(std::string_view text) {
  Bytes out;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++digits == 2) {
      out.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes str(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(DoubaoEncode, AudioFormatAndAudioRequest) {
  EXPECT_EQ(encode_doubao_audio_format(std::nullopt), hex("22 03 70 63 6D 38 80 7D 40 10 48 01"));
  EXPECT_EQ(encode_doubao_audio_format(ByteView{}), hex("22 03 70 63 6D 38 80 7D 40 10 48 01 72 00"));

  Bytes piece(2560);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes audio = encode_doubao_audio(piece);
  EXPECT_EQ(audio.size(), 2581u);
  EXPECT_EQ(audio, hex("10 C8 01 22 8F 14 22 03 70 63 6D 38 80 7D 40 10 48 01 72 80 14") + piece);
}

TEST(DoubaoEncode, FinishRequest) { EXPECT_EQ(Bytes(kDoubaoFinishRequest.begin(), kDoubaoFinishRequest.end()), hex("10 66")); }

TEST(DoubaoEncode, StartWithFixedVoice) {
  const Bytes meta = hex("22 17") + str(kDoubaoResourceId) + hex("32 24") + str(kSessionId) + hex("38 00");
  ASSERT_EQ(meta.size(), 65u);
  const Bytes user = hex("0A 06 7A 6F 72 76 65 6C 1A 05 6D 61 63 6F 73");
  const Bytes format = hex("22 03 70 63 6D 38 80 7D 40 10 48 01");
  const Bytes params = hex("0A 03") + str("s2s") + hex("12 02") + str("zh") + hex("1A 02") + str("en") + hex("22 1A") +
                       str("zh_female_vv_uranus_bigtts") + hex("42 0C") + str("seed-tts-2.0");
  const Bytes expected = hex("0A 41") + meta + hex("10 64") + hex("1A 0F") + user + hex("22 0C") + format + hex("2A 0C") +
                         format + hex("32 37") + params;
  const Bytes start = encode_doubao_start(kSessionId, "zh", "en",
                                          DoubaoVoiceChoice{"zh_female_vv_uranus_bigtts", "seed-tts-2.0", false});
  EXPECT_EQ(start.size(), 171u);
  EXPECT_EQ(start, expected);
}

TEST(DoubaoEncode, StartVoiceFields) {
  // No voice: only mode and languages; empty codes are still written. A clone adds field 7 = 1.
  const Bytes none = encode_doubao_start(kSessionId, "", "ja", std::nullopt);
  const auto params = find_len_field(none, 6);
  ASSERT_TRUE(params);
  EXPECT_EQ(Bytes(params->begin(), params->end()), hex("0A 03") + str("s2s") + hex("12 00 1A 02") + str("ja"));

  const Bytes cloned = encode_doubao_start(kSessionId, "en", "zh", DoubaoVoiceChoice{"S_abc", "seed-icl-2.0", true});
  const auto cloned_params = find_len_field(cloned, 6);
  ASSERT_TRUE(cloned_params);
  EXPECT_EQ(Bytes(cloned_params->begin(), cloned_params->end()),
            hex("0A 03") + str("s2s") + hex("12 02") + str("en") + hex("1A 02") + str("zh") + hex("22 05") + str("S_abc") +
                hex("38 01 42 0C") + str("seed-icl-2.0"));
}

TEST(DoubaoEncode, FixedVoiceTable) {
  EXPECT_EQ(doubao_fixed_voice_model("zh_male_jingqiangkanye_emo_mars_bigtts"), "seed-tts-1.0");
  EXPECT_EQ(doubao_fixed_voice_model("zh_female_vv_uranus_bigtts"), "seed-tts-2.0");
  for (std::string_view other : {"", "ZH_FEMALE_VV_URANUS_BIGTTS", "zh_female_vv_uranus_bigtts ", "seed-tts-2.0"}) {
    EXPECT_EQ(doubao_fixed_voice_model(other), std::nullopt) << other;
  }
}

TEST(DoubaoRead, Varint) {
  struct Case {
    std::string bytes;
    std::optional<Varint> result;
  };
  const std::vector<Case> cases = {
      {"00", Varint{0, 1}},
      {"7F", Varint{127, 1}},
      {"80 01", Varint{128, 2}},
      {"C8 01 FF", Varint{200, 2}},
      {"", std::nullopt},
      {"80", std::nullopt},
      {"FF FF FF FF FF FF FF FF FF 01", Varint{~std::uint64_t{0}, 10}},
      // The tenth byte gives only its lowest bit.
      {"80 80 80 80 80 80 80 80 80 7F", Varint{std::uint64_t{1} << 63, 10}},
      {"80 80 80 80 80 80 80 80 80 7E", Varint{0, 10}},
      {"80 80 80 80 80 80 80 80 80 80 01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_varint(hex(c.bytes)), c.result) << c.bytes;
}

TEST(DoubaoRead, Scanners) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::uint64_t> event;   // find_varint_field 2
    std::optional<std::string> field4;    // find_len_field 4, as hex
  };
  const std::vector<Case> cases = {
      {"plain", "10 DF 02 22 02 41 42", 351, "41 42"},
      {"first of two event fields", "10 DE 02 10 97 01", 350, std::nullopt},
      {"first of two text fields", "22 01 41 22 01 42 10 01", 1, "41"},
      {"fixed32 ahead hides the event", "0D 01 02 03 04 10 DF 02", std::nullopt, std::nullopt},
      {"fixed64 ahead hides the text", "09 01 02 03 04 05 06 07 08 22 01 41", std::nullopt, std::nullopt},
      {"group start hides", "0B 10 01", std::nullopt, std::nullopt},
      {"after the wanted fields nothing hides", "10 01 22 01 41 0D 01 02 03 04", 1, "41"},
      {"count past the end", "22 05 41 42 10 01", std::nullopt, std::nullopt},
      // A length field that ends exactly at the end: the varint scan stops; the payload reads.
      {"payload to the very end", "10 07 22 02 41 42", 7, "41 42"},
      {"event after a payload ending at the end", "22 02 41 42", std::nullopt, "41 42"},
      {"empty payload", "22 00 10 03", 3, ""},
      {"huge count", "22 FF FF FF FF FF FF FF FF FF 01 10 01", std::nullopt, std::nullopt},
      {"cut varint value", "10", std::nullopt, std::nullopt},
      {"empty message", "", std::nullopt, std::nullopt},
      {"field 2 as bytes is not the event", "12 01 41 10 05", 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const Bytes message = hex(c.bytes);
    EXPECT_EQ(find_varint_field(message, 2), c.event) << c.name;
    const auto field4 = find_len_field(message, 4);
    ASSERT_EQ(field4.has_value(), c.field4.has_value()) << c.name;
    if (field4) {
      EXPECT_EQ(Bytes(field4->begin(), field4->end()), hex(*c.field4)) << c.name;
    }
  }
}

Bytes text_event(std::uint32_t event, std::optional<Bytes> text) {
  Bytes out = hex("10");
  out.push_back(static_cast<std::uint8_t>((event & 0x7F) | 0x80));
  out.push_back(static_cast<std::uint8_t>(event >> 7));
  if (text) {
    out.push_back(0x22);
    out.push_back(static_cast<std::uint8_t>(text->size()));
    out.insert(out.end(), text->begin(), text->end());
  }
  return out;
}

TEST(DoubaoRead, TextEvents) {
  using S = TranscriptStage;
  const Bytes hello = str("你好");
  const Bytes invalid = hex("C3 28");
  struct Case {
    std::uint32_t event;
    std::optional<Bytes> text;
    std::optional<DoubaoCaption> result;
  };
  const std::vector<Case> cases = {
      {651, hello, DoubaoCaption{"你好", false, S::Interim}},
      {652, hello, DoubaoCaption{"你好", false, S::Final}},
      {654, hello, DoubaoCaption{"你好", true, S::Interim}},
      {655, hello, DoubaoCaption{"你好", true, S::Final}},
      {653, hello, std::nullopt},
      {352, hello, std::nullopt},
      {651, std::nullopt, std::nullopt},
      {652, std::nullopt, DoubaoCaption{"", false, S::Final}},
      {654, Bytes{}, std::nullopt},
      {655, Bytes{}, DoubaoCaption{"", true, S::Final}},
      {655, invalid, DoubaoCaption{"", true, S::Final}},
      {651, invalid, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_doubao_text_event(text_event(c.event, c.text)), c.result) << c.event;
  // A duplicate text field: the first counts.
  EXPECT_EQ(read_doubao_text_event(text_event(655, str("a")) + hex("22 01 62")), (DoubaoCaption{"a", true, S::Final}));
}

TEST(DoubaoRead, Failure) {
  const std::string key = "dbk-Secret-123";
  auto failed = [](std::optional<Bytes> meta) {
    Bytes out = hex("10 99 01");
    if (meta) {
      out = hex("0A") + Bytes{static_cast<std::uint8_t>(meta->size())} + *meta + out;
    }
    return out;
  };
  struct Case {
    std::string name;
    std::optional<Bytes> meta;
    std::string credential;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no meta", std::nullopt, key, "doubao SessionFailed"},
      {"empty meta", Bytes{}, key, "doubao session failed (0): SessionFailed"},
      {"code only", hex("18 03"), key, "doubao session failed (3): SessionFailed"},
      {"code and message", hex("18 E9 07 22 04") + str("busy"), key, "doubao session failed (1001): busy"},
      {"invalid UTF-8 message", hex("18 01 22 02 C3 28"), key, "doubao session failed (1): SessionFailed"},
      {"key twice", hex("18 02 22") + Bytes{static_cast<std::uint8_t>(2 * key.size() + 5)} + str(key + " bad " + key), key,
       "doubao session failed (2): <redacted> bad <redacted>"},
      {"empty credential cuts nothing", hex("22 03") + str("abc"), "", "doubao session failed (0): abc"},
      {"known markers redacted too", hex("22 0E") + str("token=abcdefgh"), "", "doubao session failed (0): token=<redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_doubao_failure(failed(c.meta), c.credential), c.text) << c.name;
}

}  // namespace
}  // namespace zorvel::providers
