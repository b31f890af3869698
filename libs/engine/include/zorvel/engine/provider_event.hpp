#pragma once
// What a provider session reports to the drive loop that runs it. The provider sessions produce
// these; the engine routes Audio to playback and Transcript to captions and decides on the rest
// (event_rules.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zorvel::engine {

// Translated speech: 16-bit little-endian mono PCM (24,000 Hz; 16,000 Hz from Doubao).
struct ProviderAudio {
  std::shared_ptr<const std::vector<std::uint8_t>> pcm;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
};

// Caption text. Update kind: 0 append, 1 replace, 2 final (an empty text counts only with 2).
struct ProviderTranscript {
  std::string text;
  bool translated = false;  // the translation rather than the recognised source speech
  std::uint8_t update_kind = 0;
};

// A server notice, such as "goAway" from Gemini before the server closes.
struct ProviderNotice {
  std::string text;
};

struct ProviderError {
  std::string text;
};

struct ProviderClosed {};

// Variants in this order: Audio, Transcript, Notice, Error, Closed.
using ProviderEvent = std::variant<ProviderAudio, ProviderTranscript, ProviderNotice, ProviderError, ProviderClosed>;

}  // namespace zorvel::engine
