#pragma once
// The PCM the host writes to standard output: 16-bit little-endian mono at 48 kHz, one write of
// 1,920 bytes per 20 ms block.

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace zorvel::audio_host {

// Averages each frame's channels (summed in single precision from -0.0), clamps the mean to
// [-1, 1], scales it by 32767 and truncates toward zero; a NaN mean gives 0. Two bytes per
// frame. Error "incomplete audio frame" for 0 channels or a partial frame.
std::expected<std::vector<std::uint8_t>, std::string> downmix_to_s16le(std::span<const float> samples,
                                                                       std::uint16_t channels);

// Writes each block to one descriptor. The first block that cannot be converted or written
// sets `stopped`; from then on blocks are dropped. Thread-safe.
class PcmWriter {
 public:
  PcmWriter(int fd, std::atomic<bool>& stopped) : fd_(fd), stopped_(stopped) {}

  void write_block(std::span<const float> samples, std::uint16_t channels) noexcept;

  // The frames of the blocks written whole so far.
  std::uint64_t frames_written() const noexcept { return frames_written_.load(); }

 private:
  int fd_;
  std::atomic<bool>& stopped_;
  std::atomic<std::uint64_t> frames_written_{0};
  std::mutex mutex_;  // one block's bytes are never split by another block's
};

}  // namespace zorvel::audio_host
