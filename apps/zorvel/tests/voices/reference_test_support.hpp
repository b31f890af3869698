#pragma once
// Shared pieces of the reference-audio tests: WAV files written for a test, the page installed on
// a real window facade with its poll driven by the test, and the page's four flags.

#include "command_support.hpp"
#include "tone.hpp"

#include "voices/reference_audio.hpp"
#include "zorvel/audio/wav.hpp"
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace zorvel::app::testing {

// A sine WAV of `seconds` at `rate`, written to `path`.
inline void write_tone_wav(const std::filesystem::path& path, std::uint32_t rate, double seconds) {
  const auto samples = zorvel::testing::sine_s16(440, static_cast<int>(rate), seconds, 0.3);
  auto clip = audio::wav_pcm16_encode(rate, samples);
  ASSERT_TRUE(clip.has_value());
  ASSERT_TRUE(audio::write_reference_wav(path, *clip).has_value());
}

// The four flags of the page, in the order the page writes them.
struct PageFlags {
  bool working = false;    // reference_has_audio: a job runs
  bool recording = false;  // reference_has_result
  bool previewing = false; // reference_can_play
  bool ready = false;      // reference_has_file
  friend bool operator==(const PageFlags&, const PageFlags&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PageFlags& f) {
    return out << "{working=" << f.working << " recording=" << f.recording << " previewing=" << f.previewing
               << " ready=" << f.ready << "}";
  }
};
inline PageFlags flags_of(const ui::MainWindow& w) {
  return {w.get_reference_has_audio(), w.get_reference_has_result(), w.get_reference_can_play(),
          w.get_reference_has_file()};
}
inline constexpr PageFlags kIdle{};
inline constexpr PageFlags kWorking{true, false, false, false};
inline constexpr PageFlags kRecording{false, true, false, false};
inline constexpr PageFlags kReady{false, false, false, true};
inline constexpr PageFlags kWorkingWithClip{true, false, false, true};
inline constexpr PageFlags kPreviewing{false, false, true, true};

// Counts the job and disposal threads the page starts.
inline ReferenceAudioIo counting_io(std::shared_ptr<std::atomic<int>> started, ReferenceAudioIo io = {}) {
  io.start_thread = [started](std::function<void()> body) {
    ++*started;
    return base::start_named_thread("reference-io", std::move(body));
  };
  return io;
}

// Runs the page's poll as its timer would until `pred` holds (bounded).
template <typename Pred>
bool poll_until(const ReferenceAudioInstall& page, ui::MainWindow& window, Pred pred,
                std::chrono::milliseconds limit = zorvel::testing::kPatience) {
  return zorvel::testing::eventually(limit, [&] {
    page.poll(window);
    return pred();
  });
}

}  // namespace zorvel::app::testing
