#pragma once
// Why a listing, an opening or a device's worker failed, as the audio control thread knows it.
// The kind decides what a caller does (a device that is missing or failed, or a sound server that
// fails every device alike); the text is what the diagnostics and the device notices say. Callers
// decide on the kind, never on the text.
//
// A text alone is the failure of the device or of the audio library (kind `device`); the control
// thread gives the failures of the sound server and its own their kinds where it finds them.
//
//   if (!opened && opened.error().for_want_of_the_server()) ...;  // nothing is known of the device

#include <fmt/format.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace zorvel::audio {

// The texts of the failures that are not the device's.
inline constexpr std::string_view kSoundServerUnreachable = "sound server not reachable";
inline constexpr std::string_view kSoundServerNotResponding = "sound server not responding";
inline constexpr std::string_view kAudioControlNotAnswering = "audio control thread not answering";

struct AudioError {
  enum class Kind : std::uint8_t {
    device,                 // the device or the audio library failed (the text says how)
    server_unreachable,     // the sound server is gone (kSoundServerUnreachable)
    server_not_responding,  // it leaves questions unanswered: stopped or hung (kSoundServerNotResponding)
    control_not_answering,  // the control thread did not answer within the caller's limit (kAudioControlNotAnswering)
  };
  Kind kind = Kind::device;
  std::string text;

  AudioError() = default;
  // A text alone: the device's or the library's failure.
  AudioError(std::string device_failure) : text(std::move(device_failure)) {}  // NOLINT(google-explicit-constructor)
  AudioError(const char* device_failure) : text(device_failure) {}             // NOLINT(google-explicit-constructor)
  AudioError(Kind failure_kind, std::string failure_text) : kind(failure_kind), text(std::move(failure_text)) {}

  // The sound server failed it (it is gone, or does not answer), not the device: nothing is known
  // of the device then.
  bool for_want_of_the_server() const noexcept {
    return kind == Kind::server_unreachable || kind == Kind::server_not_responding;
  }
  friend bool operator==(const AudioError&, const AudioError&) = default;
};

AudioError sound_server_unreachable();
AudioError sound_server_not_responding();
AudioError audio_control_not_answering();

// The text (test messages).
std::ostream& operator<<(std::ostream& out, const AudioError& error);

}  // namespace zorvel::audio

// The text, in diagnostics lines.
template <>
struct fmt::formatter<zorvel::audio::AudioError> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const zorvel::audio::AudioError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(error.text, context);
  }
};
