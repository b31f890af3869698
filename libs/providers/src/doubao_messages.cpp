/*
 * Writes and reads Doubao messages in the protobuf wire format by hand. The encoders build nested
 * messages from the inside out: each inner message is finished in its own buffer, then copied into
 * its parent behind a tag and a length. The readers walk a received message field by field, pick
 * out the event number in field 2 and turn it into a caption or a failure text. Payloads found on
 * the way are views into the received bytes, and text is copied only once it has passed the UTF-8
 * check.
 */
#include "zorvel/providers/doubao_messages.hpp"

#include "service_errors.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <fmt/format.h>

namespace zorvel::providers {

namespace {

constexpr std::uint32_t kVarint = 0;
constexpr std::uint32_t kLen = 2;

// Emits seven bits per byte, lowest first, with the top bit set on each byte but the last. The
// cast drops everything above the low eight bits: 16000 (0x3E80) gives 0x80, then 125 (0x7D).
void put_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// The low three bits hold the wire type and the rest the field number, which next_field splits
// again: field 14 with type 2 is 14 * 8 + 2 = 114.
void put_tag(Bytes& out, std::uint32_t field, std::uint32_t wire_type) { put_varint(out, field * 8u + wire_type); }

void put_varint_field(Bytes& out, std::uint32_t field, std::uint64_t value) {
  put_tag(out, field, kVarint);
  put_varint(out, value);
}

void put_len_field(Bytes& out, std::uint32_t field, ByteView payload) {
  put_tag(out, field, kLen);
  put_varint(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
}

void put_text_field(Bytes& out, std::uint32_t field, std::string_view text) { put_len_field(out, field, as_bytes(text)); }

std::string_view as_text(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool valid_utf8(ByteView bytes) { return base::is_valid_utf8(as_text(bytes)); }

}  // namespace

std::optional<std::string_view> doubao_fixed_voice_model(std::string_view voice_type) noexcept {
  for (const auto& voice : kDoubaoFixedVoices) {
    if (voice.voice_type == voice_type) return voice.model;
  }
  return std::nullopt;
}

Bytes encode_doubao_audio_format(std::optional<ByteView> audio) {
  Bytes out;
  put_text_field(out, 4, "pcm");
  put_varint_field(out, 7, 16000);
  put_varint_field(out, 8, 16);
  put_varint_field(out, 9, 1);
  // An empty view still writes field 14 with length 0; only nullopt leaves the field out.
  if (audio) put_len_field(out, 14, *audio);
  return out;
}

Bytes encode_doubao_start(std::string_view session_id, std::string_view source, std::string_view target,
                          const std::optional<DoubaoVoiceChoice>& voice) {
  Bytes meta;
  put_text_field(meta, 4, kDoubaoResourceId);
  put_text_field(meta, 6, session_id);
  // The zero is written out explicitly, so the field is present on the wire as the bytes 0x38
  // 0x00.
  put_varint_field(meta, 7, 0);

  Bytes user;
  put_text_field(user, 1, "zorvel");
  put_text_field(user, 3, "macos");

  const Bytes format = encode_doubao_audio_format(std::nullopt);

  Bytes params;
  put_text_field(params, 1, "s2s");
  put_text_field(params, 2, source);
  put_text_field(params, 3, target);
  if (voice) {
    put_text_field(params, 4, voice->speaker);
    if (voice->cloned) put_varint_field(params, 7, 1);
    put_text_field(params, 8, voice->model);
  }

  Bytes out;
  put_len_field(out, 1, meta);
  put_varint_field(out, 2, static_cast<std::uint64_t>(DoubaoEvent::StartRequest));
  put_len_field(out, 3, user);
  put_len_field(out, 4, format);
  put_len_field(out, 5, format);
  put_len_field(out, 6, params);
  return out;
}

Bytes encode_doubao_audio(ByteView pcm) {
  Bytes out;
  put_varint_field(out, 2, static_cast<std::uint64_t>(DoubaoEvent::AudioRequest));
  put_len_field(out, 4, encode_doubao_audio_format(pcm));
  return out;
}

std::optional<Varint> read_varint(ByteView bytes) noexcept {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < 10; ++k) {
    if (k >= bytes.size()) return std::nullopt;
    const std::uint8_t byte = bytes[k];
    // Nine bytes have supplied 63 bits, so the tenth has room for bit 63 alone. A continuation bit
    // here means the number is too long and is rejected; bits 1 to 6 are ignored.
    if (k == 9) {
      if (byte & 0x80) return std::nullopt;
      value |= static_cast<std::uint64_t>(byte & 1) << 63;
      return Varint{value, 10};
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * k);
    if (!(byte & 0x80)) return Varint{value, k + 1};
  }
  return std::nullopt;
}

namespace {

// One field of a message: its number and wire type, and its varint value or its payload.
struct WireField {
  std::uint64_t number = 0;
  std::uint64_t wire_type = 0;
  std::uint64_t value = 0;  // varint fields
  ByteView payload;         // length-delimited fields
};

// The field at `at`, which then moves past it. Nothing at the end of the message, for a
// truncated field, a payload running beyond the end, or a wire type other than varint and
// length-delimited.
std::optional<WireField> next_field(ByteView message, std::size_t& at) noexcept {
  if (at >= message.size()) return std::nullopt;
  const auto tag = read_varint(message.subspan(at));
  if (!tag) return std::nullopt;
  at += tag->used;
  WireField field{tag->value >> 3, tag->value & 7, 0, {}};
  if (field.wire_type != kVarint && field.wire_type != kLen) return std::nullopt;
  // Both accepted wire types go on with a varint: the value itself, or the payload's length.
  const auto value = read_varint(message.subspan(at));
  if (!value) return std::nullopt;
  at += value->used;
  if (field.wire_type == kVarint) {
    field.value = value->value;
    return field;
  }
  // Compared by subtraction in 64 bits, before the narrowing cast: `at` never exceeds the size
  // here, whereas adding a huge length to `at` could wrap around.
  if (value->value > message.size() - at) return std::nullopt;
  field.payload = message.subspan(at, static_cast<std::size_t>(value->value));
  at += field.payload.size();
  return field;
}

}  // namespace

std::optional<std::uint64_t> find_varint_field(ByteView message, std::uint64_t field) noexcept {
  std::size_t at = 0;
  while (const auto found = next_field(message, at)) {
    // The first occurrence wins, and bytes after it are not examined. A field that next_field
    // cannot read ends the search, so anything behind it counts as absent.
    if (found->wire_type == kVarint && found->number == field) return found->value;
  }
  return std::nullopt;
}

std::optional<ByteView> find_len_field(ByteView message, std::uint64_t field) noexcept {
  std::size_t at = 0;
  while (const auto found = next_field(message, at)) {
    // The returned view points into `message` and is valid only as long as those bytes are.
    if (found->wire_type == kLen && found->number == field) return found->payload;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> doubao_event(ByteView message) noexcept { return find_varint_field(message, 2); }

std::optional<DoubaoCaption> read_doubao_text_event(ByteView message) {
  const auto event = doubao_event(message);
  if (!event) return std::nullopt;
  DoubaoCaption caption;
  switch (*event) {
    case 651: caption = {{}, false, TranscriptStage::Interim}; break;
    case 652: caption = {{}, false, TranscriptStage::Final}; break;
    case 654: caption = {{}, true, TranscriptStage::Interim}; break;
    case 655: caption = {{}, true, TranscriptStage::Final}; break;
    default: return std::nullopt;
  }
  const auto text = find_len_field(message, 4);
  if (text && !text->empty() && valid_utf8(*text)) {
    caption.text = std::string(as_text(*text));
    return caption;
  }
  // Missing, empty or non-UTF-8 text drops an interim caption, but a final one is still returned
  // with empty text, so event 655 without text still reports its Final stage.
  if (caption.stage == TranscriptStage::Final) return caption;
  return std::nullopt;
}

std::string read_doubao_failure(ByteView message, std::string_view credential) {
  const auto meta = find_len_field(message, 1);
  if (!meta) return "doubao SessionFailed";
  // A missing code reads as 0, the same as a code sent as 0.
  const std::uint64_t code = find_varint_field(*meta, 3).value_or(0);
  const auto text = find_len_field(*meta, 4);
  std::string said = text && valid_utf8(*text) ? std::string(as_text(*text)) : std::string("SessionFailed");
  return fmt::format("doubao session failed ({}): {}", code, clean_service_text(said, credential));
}

}  // namespace zorvel::providers
