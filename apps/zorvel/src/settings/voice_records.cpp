/*
 * A linear search by exact id; the pointer aims into the caller's vector and dangles once that
 * vector reallocates or erases.
 */
#include "settings/voice_records.hpp"

#include <algorithm>

namespace zorvel::app {

SavedDoubaoVoice* find_voice_by_id(std::vector<SavedDoubaoVoice>& voices, std::string_view speaker_id) {
  const auto found = std::ranges::find_if(
      voices, [&](const SavedDoubaoVoice& entry) { return entry.voice.speaker_id == speaker_id; });
  return found == voices.end() ? nullptr : &*found;
}

}  // namespace zorvel::app
