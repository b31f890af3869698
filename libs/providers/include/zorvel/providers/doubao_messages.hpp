#pragma once
// The Doubao simultaneous-interpretation messages: one protobuf message per binary WebSocket
// message, written and read by hand in the protobuf wire format (varints and length-delimited
// fields only).
//
// The client sends three messages: the start request (event 100), one audio request per PCM
// piece (event 200) and the finish request (event 102, always the bytes 10 66). Every message
// of either side names its kind by the event number in field 2.
//
// The readers never trust a byte count of the service: a field that is missing, cut short or of
// another wire type reads as nothing. The scanners return the first matching field; a field of
// wire type 1, 3, 4 or 5 ahead of the wanted one hides it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorvel/providers/provider_session.hpp"

namespace zorvel::providers {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Event numbers (field 2 of every message).
enum class DoubaoEvent : std::uint32_t {
  StartRequest = 100,
  FinishRequest = 102,
  AudioRequest = 200,
  SessionStarted = 150,
  SessionFinished = 152,
  SessionFailed = 153,
  TranslatedAudio = 352,
  SourceText = 651,
  SourceTextEnd = 652,
  TranslationText = 654,
  TranslationTextEnd = 655,
};

inline constexpr std::string_view kDoubaoResourceId = "volc.service_type.10053";
inline constexpr std::string_view kDoubaoCloneModel = "seed-icl-2.0";

// The two fixed voices and the model each is requested with.
struct DoubaoFixedVoice {
  std::string_view voice_type;
  std::string_view model;
};
inline constexpr std::array<DoubaoFixedVoice, 2> kDoubaoFixedVoices = {{
    {"zh_male_jingqiangkanye_emo_mars_bigtts", "seed-tts-1.0"},
    {"zh_female_vv_uranus_bigtts", "seed-tts-2.0"},
}};

// The model of a fixed voice (byte-for-byte match), or nothing for any other text.
std::optional<std::string_view> doubao_fixed_voice_model(std::string_view voice_type) noexcept;

// The voice part of a start request.
struct DoubaoVoiceChoice {
  std::string speaker;
  std::string model;
  bool cloned = false;
  friend bool operator==(const DoubaoVoiceChoice&, const DoubaoVoiceChoice&) = default;
};

// ---- Encoders (cannot fail) ------------------------------------------------------------------

Bytes encode_doubao_start(std::string_view session_id, std::string_view source, std::string_view target,
                          const std::optional<DoubaoVoiceChoice>& voice);
// The audio format (pcm, 16,000 Hz, 16 bits, one channel); field 14 only when `audio` is given
// (also when it is empty).
Bytes encode_doubao_audio_format(std::optional<ByteView> audio);
Bytes encode_doubao_audio(ByteView pcm);
inline constexpr std::array<std::uint8_t, 2> kDoubaoFinishRequest = {0x10, 0x66};

// ---- Readers ---------------------------------------------------------------------------------

struct Varint {
  std::uint64_t value = 0;
  std::size_t used = 0;
  friend bool operator==(const Varint&, const Varint&) = default;
};

// At most 10 bytes; the tenth gives only its lowest bit (bit 63). Nothing when the bytes run
// out or the tenth byte has its high bit set.
std::optional<Varint> read_varint(ByteView bytes) noexcept;

// The value of the first varint field `field`.
std::optional<std::uint64_t> find_varint_field(ByteView message, std::uint64_t field) noexcept;
// The payload of the first length-delimited field `field` (a view into `message`).
std::optional<ByteView> find_len_field(ByteView message, std::uint64_t field) noexcept;

// The event number (field 2) of a service message.
std::optional<std::uint64_t> doubao_event(ByteView message) noexcept;

struct DoubaoCaption {
  std::string text;
  bool translated = false;
  TranscriptStage stage = TranscriptStage::Interim;
  friend bool operator==(const DoubaoCaption&, const DoubaoCaption&) = default;
};

// Events 651/652 (source) and 654/655 (translation). A missing, invalid UTF-8 or empty text
// gives an empty caption for the final events (652, 655) and nothing for the others.
std::optional<DoubaoCaption> read_doubao_text_event(ByteView message);

// "doubao session failed (<code>): <message>" from the meta (field 1), or "doubao
// SessionFailed" without one. The credential (when not empty) is replaced by "<redacted>" and
// base::redact_secrets runs over the message.
std::string read_doubao_failure(ByteView message, std::string_view credential);

inline ByteView as_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zorvel::providers
