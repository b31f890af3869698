#pragma once
// The two translation directions of the two-way mode.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvel::engine {

// The value doubles as the index of every per-direction pair (generation counters, playback
// producers, tasks, stop signals).
enum class Direction : std::uint8_t {
  Speak = 0,   // the user's own speech, translated into the meeting ("我说")
  Listen = 1,  // the other side of the meeting, translated for the user ("我听")
};

inline constexpr std::size_t kDirectionCount = 2;

constexpr std::size_t direction_index(Direction direction) noexcept { return static_cast<std::size_t>(direction); }

// "Speak" / "Listen".
constexpr std::string_view direction_name(Direction direction) noexcept {
  return direction == Direction::Speak ? "Speak" : "Listen";
}

// Capture source tags: 0 microphone, 1 meeting bus, 2 one application, 3 all system audio.
// Tag 0 addresses Speak, every other tag Listen.
constexpr Direction direction_for_source_tag(std::uint8_t tag) noexcept {
  return tag == 0 ? Direction::Speak : Direction::Listen;
}

}  // namespace zorvel::engine
