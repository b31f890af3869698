/*
 * Builds the errors for a sound server that is unreachable or not responding and for an audio
 * control that does not answer, each a kind with its fixed text, which is all that printing shows.
 */
#include "zorvel/audio/audio_error.hpp"

#include <ostream>

namespace zorvel::audio {

AudioError sound_server_unreachable() {
  return {AudioError::Kind::server_unreachable, std::string(kSoundServerUnreachable)};
}

AudioError sound_server_not_responding() {
  return {AudioError::Kind::server_not_responding, std::string(kSoundServerNotResponding)};
}

AudioError audio_control_not_answering() {
  return {AudioError::Kind::control_not_answering, std::string(kAudioControlNotAnswering)};
}

std::ostream& operator<<(std::ostream& out, const AudioError& error) { return out << error.text; }

}  // namespace zorvel::audio
