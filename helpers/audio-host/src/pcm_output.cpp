/*
 * Converts blocks of float samples to mono 16-bit bytes and writes them out until the first
 * failure. The stop flag is held by reference, so it must outlive the writer, and setting it from
 * elsewhere ends the output too.
 */
#include "pcm_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace zorvel::audio_host {

std::expected<std::vector<std::uint8_t>, std::string> downmix_to_s16le(std::span<const float> samples,
                                                                       std::uint16_t channels) {
  if (channels == 0 || samples.size() % channels != 0)
    return std::unexpected(std::string("incomplete audio frame"));
  const std::size_t frames = samples.size() / channels;
  std::vector<std::uint8_t> out(frames * 2);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = -0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += samples[frame * channels + c];
    const float mean = sum / static_cast<float>(channels);
    std::int16_t value = 0;
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // keeps the 0 set above.
    if (!std::isnan(mean)) {
      // Stereo samples 0.5 and 0.25 have the mean 0.375, scaled 12287.625, truncated 12287
      // (0x2FFF), written as FF 2F.
      const float scaled = std::clamp(mean, -1.0f, 1.0f) * 32767.0f;
      value = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    const auto bits = static_cast<std::uint16_t>(value);
    out[frame * 2] = static_cast<std::uint8_t>(bits & 0xFF);
    out[frame * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return out;
}

void PcmWriter::write_block(std::span<const float> samples, std::uint16_t channels) noexcept {
  if (stopped_.load()) return;
  // An exception leaving a noexcept function would end the program; a failed allocation or lock
  // stops the output instead.
  try {
    const auto bytes = downmix_to_s16le(samples, channels);
    if (!bytes) {
      stopped_.store(true);
      return;
    }
    std::lock_guard lock(mutex_);
    const std::uint8_t* data = bytes->data();
    std::size_t left = bytes->size();
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        stopped_.store(true);  // the reader went away (EPIPE) or the output broke
        return;
      }
      // A write may take only part of the block; the loop goes on with the rest.
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    frames_written_.fetch_add(bytes->size() / 2);
  } catch (...) {
    stopped_.store(true);
  }
}

}  // namespace zorvel::audio_host
