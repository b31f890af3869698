// The hand-written Doubao messages against protoc's classes of the same messages: protoc's
// encoder writes the same bytes for the client messages, protoc's parser reads them back, and
// the hand-written readers read what protoc writes.

#include "tests/doubao_wire_test.pb.h"
#include "zorvel/providers/doubao_messages.hpp"

#include <gtest/gtest.h>

namespace zorvel::providers {
namespace {

namespace wire = zorvel::doubao_wire_test;

constexpr std::string_view kWireSessionId = "7d3c9a1e-52b4-4f08-9e6a-1b2c3d4e5f60";

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes serialize(const google::protobuf::MessageLite& message) {
  const std::string s = message.SerializeAsString();
  return Bytes(s.begin(), s.end());
}

void fill_format(wire::AudioFormat& format) {
  format.set_format("pcm");
  format.set_rate(16000);
  format.set_bits(16);
  format.set_channel(1);
}

TEST(DoubaoWire, StartRequestsMatchProtoc) {
  struct Case {
    std::string source;
    std::string target;
    std::optional<DoubaoVoiceChoice> voice;
  };
  const std::vector<Case> cases = {
      {"zh", "en", DoubaoVoiceChoice{"zh_female_vv_uranus_bigtts", "seed-tts-2.0", false}},
      {"en", "zh", DoubaoVoiceChoice{"zh_male_jingqiangkanye_emo_mars_bigtts", "seed-tts-1.0", false}},
      {"ja", "zh", DoubaoVoiceChoice{"S_r3YGBCoB1", "seed-icl-2.0", true}},
      {"zh", "de", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    wire::TranslateRequest request;
    request.mutable_request_meta()->set_resource_id(std::string(kDoubaoResourceId));
    request.mutable_request_meta()->set_session_id(std::string(kWireSessionId));
    request.mutable_request_meta()->set_sequence(0);
    request.set_event(100);
    request.mutable_user()->set_uid("zorvel");
    request.mutable_user()->set_platform("macos");
    fill_format(*request.mutable_source_audio());
    fill_format(*request.mutable_target_audio());
    auto& params = *request.mutable_request();
    params.set_mode("s2s");
    params.set_source_language(c.source);
    params.set_target_language(c.target);
    if (c.voice) {
      params.set_speaker_id(c.voice->speaker);
      if (c.voice->cloned) params.set_use_cloned_voice(true);
      params.set_model(c.voice->model);
    }
    const Bytes ours = encode_doubao_start(kWireSessionId, c.source, c.target, c.voice);
    EXPECT_EQ(ours, serialize(request)) << c.source << " " << c.target;

    wire::TranslateRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(as_string(ours)));
    EXPECT_EQ(parsed.request_meta().session_id(), kWireSessionId);
    EXPECT_EQ(parsed.event(), 100);
    EXPECT_EQ(parsed.request().source_language(), c.source);
    EXPECT_EQ(parsed.request().has_speaker_id(), c.voice.has_value());
    EXPECT_FALSE(parsed.source_audio().has_binary_data());
  }
}

TEST(DoubaoWire, AudioAndFinishMatchProtoc) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{2560},
                           std::size_t{20000}}) {
    Bytes pcm(size);
    for (std::size_t i = 0; i < size; ++i) pcm[i] = static_cast<std::uint8_t>(i * 31 + 5);
    wire::TranslateRequest request;
    request.set_event(200);
    fill_format(*request.mutable_source_audio());
    request.mutable_source_audio()->set_binary_data(as_string(pcm));
    const Bytes ours = encode_doubao_audio(pcm);
    EXPECT_EQ(ours, serialize(request)) << size;
    wire::TranslateRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(as_string(ours)));
    EXPECT_EQ(parsed.source_audio().binary_data(), as_string(pcm));
    EXPECT_FALSE(parsed.has_request_meta());
  }
  wire::TranslateRequest finish;
  finish.set_event(102);
  EXPECT_EQ(Bytes(kDoubaoFinishRequest.begin(), kDoubaoFinishRequest.end()), serialize(finish));
}

TEST(DoubaoWire, ReadersReadWhatProtocWrites) {
  wire::TranslateResponse audio;
  audio.set_event(352);
  audio.set_data(std::string("\x01\x02\x03", 3));
  const Bytes audio_bytes = serialize(audio);
  EXPECT_EQ(doubao_event(audio_bytes), 352u);
  const auto data = find_len_field(audio_bytes, 3);
  ASSERT_TRUE(data);
  EXPECT_EQ(Bytes(data->begin(), data->end()), (Bytes{1, 2, 3}));

  wire::TranslateResponse text;
  text.mutable_response_meta()->set_status_code(20000000);
  text.set_event(655);
  text.set_text("Good morning, everyone.");
  EXPECT_EQ(read_doubao_text_event(serialize(text)),
            (DoubaoCaption{"Good morning, everyone.", true, TranscriptStage::Final}));
  text.set_event(651);
  text.set_text("\xff\xfe");
  EXPECT_EQ(read_doubao_text_event(serialize(text)), std::nullopt);

  wire::TranslateResponse failed;
  failed.set_event(153);
  failed.mutable_response_meta()->set_status_code(45000001);
  failed.mutable_response_meta()->set_message("invalid X-Api-Key: dbk-0123");
  EXPECT_EQ(read_doubao_failure(serialize(failed), "dbk-0123"),
            "doubao session failed (45000001): invalid X-Api-Key: <redacted>");
  failed.clear_response_meta();
  EXPECT_EQ(read_doubao_failure(serialize(failed), "dbk-0123"), "doubao SessionFailed");
}

}  // namespace
}  // namespace zorvel::providers
