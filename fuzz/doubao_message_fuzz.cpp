// A binary message of the Doubao service: the event number, the caption events and the failure
// text (with a credential to redact) are read from it. The messages we encode from the input's
// texts must read back to the same fields.
#include "fuzz_check.hpp"
#include "zorvel/providers/doubao_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zorvel::providers;

std::string_view text_of(std::optional<ByteView> bytes) {
  FUZZ_CHECK(bytes);
  return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

// The input cut at its zero bytes into up to five texts.
std::vector<std::string_view> texts_of(std::string_view input) {
  std::vector<std::string_view> parts;
  while (parts.size() < 4) {
    const auto end = input.find('\0');
    if (end == std::string_view::npos) break;
    parts.push_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  parts.push_back(input);
  parts.resize(5);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView message(data, size);
  (void)doubao_event(message);
  (void)read_doubao_text_event(message);
  (void)read_doubao_failure(message, "sk-fuzz-credential");

  const auto parts = texts_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const bool cloned = size > 0 && (data[0] & 1) != 0;
  const std::optional<DoubaoVoiceChoice> voice =
      size > 0 && (data[0] & 2) != 0 ? std::nullopt
                                     : std::optional<DoubaoVoiceChoice>(DoubaoVoiceChoice{std::string(parts[3]), std::string(parts[4]), cloned});
  const Bytes start = encode_doubao_start(parts[0], parts[1], parts[2], voice);
  FUZZ_CHECK(doubao_event(start) == static_cast<std::uint64_t>(DoubaoEvent::StartRequest));
  const auto meta = find_len_field(start, 1);
  FUZZ_CHECK(meta);
  FUZZ_CHECK(text_of(find_len_field(*meta, 6)) == parts[0]);
  const auto params = find_len_field(start, 6);
  FUZZ_CHECK(params);
  FUZZ_CHECK(text_of(find_len_field(*params, 2)) == parts[1]);
  FUZZ_CHECK(text_of(find_len_field(*params, 3)) == parts[2]);
  if (voice) {
    FUZZ_CHECK(text_of(find_len_field(*params, 4)) == voice->speaker);
    FUZZ_CHECK(text_of(find_len_field(*params, 8)) == voice->model);
    FUZZ_CHECK(find_varint_field(*params, 7) == (cloned ? std::optional<std::uint64_t>(1) : std::nullopt));
  } else {
    FUZZ_CHECK(!find_len_field(*params, 4));
  }

  const Bytes audio = encode_doubao_audio(message);
  FUZZ_CHECK(doubao_event(audio) == static_cast<std::uint64_t>(DoubaoEvent::AudioRequest));
  const auto format = find_len_field(audio, 4);
  FUZZ_CHECK(format);
  const auto pcm = find_len_field(*format, 14);
  FUZZ_CHECK(pcm && pcm->size() == size && std::equal(pcm->begin(), pcm->end(), data));
  return 0;
}
