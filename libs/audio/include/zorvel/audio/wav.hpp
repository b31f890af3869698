#pragma once
// Reference clips for voice cloning: mono 16-bit PCM WAV files below 10,000,000 bytes.
//
// Every clip that leaves this header, encoded from samples or read from a file, has passed the
// same parser (`parse_reference_wav`), so whoever holds a `ReferenceClip` holds a checked one:
//
//   auto clip = zorvel::audio::read_reference_wav(path);       // or wav_pcm16_encode(24000, pcm)
//   if (!clip) show(reference_audio_error_name(clip.error()));
//   clip->duration_ms, clip->peak, clip->clipped ...
//
// Accepted layout: "RIFF" with a size that matches the file, "WAVE", then chunks in any order
// (each body padded to an even length); exactly one "fmt " chunk (PCM, 1 channel, 16 bits,
// 8,000..192,000 Hz, consistent byte rate and frame size) and exactly one non-empty "data"
// chunk of whole samples; other chunks are skipped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::audio {

// One numbering with the voice feature's own checks (5, 6, 7 and 13 are theirs).
enum class ReferenceAudioError : std::uint8_t {
  Unreadable = 0,              // the file cannot be opened, measured or read
  TooLarge = 1,                // the file or the encoded clip reaches 10,000,000 bytes
  InvalidWav = 2,              // not a complete RIFF/WAVE file of the accepted layout
  UnsupportedFormat = 3,       // the format chunk is not PCM, mono and 16-bit
  Silent = 4,                  // every sample is zero, or nothing was recorded
  MicrophoneUnavailable = 8,   // the microphone is not found, is ambiguous or cannot be opened
  RecordingInterrupted = 9,    // the microphone stream stopped, failed or changed device
  AudioLost = 10,              // captured frames were lost on the way
  InvalidCapture = 11,         // a captured block had an unusable or changed format, or NaN/inf
  ProcessingFailed = 12,       // the resampler tail failed, or the clip came out too short
};

// "Unreadable", "TooLarge", ... (for logs and test names).
std::string_view reference_audio_error_name(ReferenceAudioError error) noexcept;

// Files and encoded clips must stay below this many bytes.
inline constexpr std::uint64_t kMaxReferenceFileBytes = 10'000'000;
// The most samples an encoded clip may hold: 44 + 2 × this is the first size refused.
inline constexpr std::size_t kMaxEncodedSamples = 4'999'978;
inline constexpr std::uint32_t kMinReferenceRate = 8'000;
inline constexpr std::uint32_t kMaxReferenceRate = 192'000;
inline constexpr std::size_t kWavHeaderBytes = 44;

struct ReferenceClip {
  std::vector<std::uint8_t> bytes;  // the whole WAV file
  std::uint64_t data_offset = 0;    // byte offset of the first sample in `bytes`
  std::uint64_t samples = 0;        // mono frames
  std::uint64_t duration_ms = 0;    // samples × 1000 / rate, rounded down
  std::uint64_t clipped = 0;        // samples equal to 32767 or −32768
  std::uint32_t rate = 0;
  float peak = 0.0f;                // largest |sample| / 32768 (1.0 only for −32768)
  float rms = 0.0f;                 // √(mean of squares) / 32768

  // Sample i (0 ≤ i < samples), read from `bytes`.
  std::int16_t sample(std::uint64_t i) const noexcept;
};

// Checks `bytes` as a reference WAV file and measures it; the bytes move into the clip.
std::expected<ReferenceClip, ReferenceAudioError> parse_reference_wav(std::vector<std::uint8_t> bytes);

// The 44-byte header (PCM, mono, 16 bits, `rate`) and the samples, checked by the parser:
// more than 4,999,978 samples (or exactly that many: 10,000,000 bytes) is TooLarge, a rate that
// does not fit a signed 32-bit number or none at all is InvalidWav, all zeros Silent.
std::expected<ReferenceClip, ReferenceAudioError> wav_pcm16_encode(std::uint32_t rate,
                                                                   std::span<const std::int16_t> samples);

// Reads and parses a file; 10,000,000 bytes or more is TooLarge without being read.
std::expected<ReferenceClip, ReferenceAudioError> read_reference_wav(const std::filesystem::path& path);

// Writes a clip's bytes to `path` through the atomic file writer (a reader sees the old file or
// the whole new one). Errors: the writer's message.
std::expected<void, std::string> write_reference_wav(const std::filesystem::path& path, const ReferenceClip& clip);

}  // namespace zorvel::audio
