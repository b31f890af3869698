/*
 * Reads, checks, builds and writes mono 16-bit PCM WAV clips. Both ways of getting a clip, reading
 * a file and encoding samples, end in parse_reference_wav, so every clip made here has passed the
 * same checks and has its level figures measured the same way. The clip keeps the bytes of the
 * whole file and finds its samples through data_offset, which lets the writer store those bytes
 * unchanged.
 */
#include "zorvel/audio/wav.hpp"

#include "zorvel/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace zorvel::audio {
namespace {

// Little-endian, with no bounds check: the caller makes sure that at + 1 is inside the buffer, and
// at + 3 for read_u32.
std::uint16_t read_u16(const std::vector<std::uint8_t>& b, std::uint64_t at) noexcept {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::uint64_t at) noexcept {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Compares exactly four bytes, so a tag needs four characters, as in "fmt " with its space.
bool has_tag(const std::vector<std::uint8_t>& b, std::uint64_t at, std::string_view tag) noexcept {
  return std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  // Low byte first: 16 is stored as 16, 0, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_tag(std::vector<std::uint8_t>& b, std::string_view tag) { b.insert(b.end(), tag.begin(), tag.end()); }

// Owns the descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value from a failed open is not closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string_view reference_audio_error_name(ReferenceAudioError error) noexcept {
  switch (error) {
    case ReferenceAudioError::Unreadable: return "Unreadable";
    case ReferenceAudioError::TooLarge: return "TooLarge";
    case ReferenceAudioError::InvalidWav: return "InvalidWav";
    case ReferenceAudioError::UnsupportedFormat: return "UnsupportedFormat";
    case ReferenceAudioError::Silent: return "Silent";
    case ReferenceAudioError::MicrophoneUnavailable: return "MicrophoneUnavailable";
    case ReferenceAudioError::RecordingInterrupted: return "RecordingInterrupted";
    case ReferenceAudioError::AudioLost: return "AudioLost";
    case ReferenceAudioError::InvalidCapture: return "InvalidCapture";
    case ReferenceAudioError::ProcessingFailed: return "ProcessingFailed";
  }
  return "Unknown";
}

// The index must be below samples; it is not checked. The cast keeps the bit pattern, so bytes FF
// FF read as -1.
std::int16_t ReferenceClip::sample(std::uint64_t i) const noexcept {
  return static_cast<std::int16_t>(read_u16(bytes, data_offset + 2 * i));
}

std::expected<ReferenceClip, ReferenceAudioError> parse_reference_wav(std::vector<std::uint8_t> bytes) {
  using E = ReferenceAudioError;
  const std::uint64_t length = bytes.size();
  if (length >= kMaxReferenceFileBytes) return std::unexpected(E::TooLarge);
  if (length < kWavHeaderBytes) return std::unexpected(E::InvalidWav);
  // The RIFF size counts what follows the first 8 bytes, so a cut-off file or one with bytes after
  // the end is refused. The sum is taken in 64 bits so that a size near the 32-bit limit cannot
  // wrap.
  if (!has_tag(bytes, 0, "RIFF") || !has_tag(bytes, 8, "WAVE") ||
      static_cast<std::uint64_t>(read_u32(bytes, 4)) + 8 != length) {
    return std::unexpected(E::InvalidWav);
  }

  std::optional<std::uint32_t> rate;
  std::optional<std::uint64_t> data_offset;
  std::uint64_t data_size = 0;
  std::uint64_t pos = 12;
  // Walks the chunks in whatever order they come and steps over unknown ones. Since a step past
  // the end is refused, the loop ends only with pos exactly at length.
  while (pos < length) {
    if (pos + 8 > length) return std::unexpected(E::InvalidWav);
    const std::uint64_t size = read_u32(bytes, pos + 4);
    const std::uint64_t body = pos + 8;
    if (body + size > length) return std::unexpected(E::InvalidWav);
    if (has_tag(bytes, pos, "fmt ")) {
      // A second format chunk is refused. One longer than 16 bytes is accepted and its extra bytes
      // are ignored.
      if (rate || size < 16) return std::unexpected(E::InvalidWav);
      const std::uint16_t tag = read_u16(bytes, body);
      const std::uint16_t channels = read_u16(bytes, body + 2);
      const std::uint32_t sample_rate = read_u32(bytes, body + 4);
      const std::uint32_t byte_rate = read_u32(bytes, body + 8);
      const std::uint16_t frame_bytes = read_u16(bytes, body + 12);
      const std::uint16_t bits = read_u16(bytes, body + 14);
      // Tested before the consistency checks, so a sound stereo file is reported as unsupported
      // rather than invalid.
      if (tag != 1 || channels != 1 || bits != 16) return std::unexpected(E::UnsupportedFormat);
      // Two bytes per sample: a rate of 48000 needs a byte rate of 96000.
      if (static_cast<std::uint64_t>(byte_rate) != static_cast<std::uint64_t>(sample_rate) * 2 ||
          frame_bytes != 2 || sample_rate < kMinReferenceRate || sample_rate > kMaxReferenceRate) {
        return std::unexpected(E::InvalidWav);
      }
      rate = sample_rate;
    } else if (has_tag(bytes, pos, "data")) {
      if (data_offset || size == 0 || size % 2 != 0) return std::unexpected(E::InvalidWav);
      data_offset = body;
      data_size = size;
    }
    // Chunks are padded to an even length: a body of 5 bytes takes 6, and the pad byte must be
    // present even after the last chunk.
    const std::uint64_t next = body + size + (size % 2);
    if (next > length) return std::unexpected(E::InvalidWav);
    pos = next;
  }
  if (!rate || !data_offset) return std::unexpected(E::InvalidWav);

  ReferenceClip clip;
  clip.data_offset = *data_offset;
  clip.samples = data_size / 2;
  clip.rate = *rate;
  std::uint32_t largest = 0;
  double squares = 0.0;
  const std::uint8_t* p = bytes.data() + *data_offset;
  for (std::uint64_t i = 0; i < clip.samples; ++i, p += 2) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    const std::int32_t wide = v;
    // Negated as a 32-bit value, because 32768, the magnitude of -32768, does not fit in 16 bits.
    largest = std::max(largest, static_cast<std::uint32_t>(wide < 0 ? -wide : wide));
    squares += static_cast<double>(wide) * wide;
    if (v == 32767 || v == -32768) ++clip.clipped;
  }
  // An empty data chunk was refused above, so there is at least one sample here and the mean below
  // never divides by zero.
  if (largest == 0) return std::unexpected(E::Silent);
  // Rounds down to whole milliseconds: 24000 samples at 48000 give 500.
  clip.duration_ms = clip.samples * 1000 / clip.rate;
  // A sample of -32768 gives exactly 1.0, and 32767 just under it.
  clip.peak = static_cast<float>(largest) / 32768.0f;
  clip.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(clip.samples)) / 32768.0);
  clip.bytes = std::move(bytes);
  return clip;
}

std::expected<ReferenceClip, ReferenceAudioError> wav_pcm16_encode(std::uint32_t rate,
                                                                   std::span<const std::int16_t> samples) {
  if (samples.size() > kMaxEncodedSamples) return std::unexpected(ReferenceAudioError::TooLarge);
  // Keeps rate * 2 in the header within 32 bits: 2147483647 doubled is 4294967294.
  if (rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::unexpected(ReferenceAudioError::InvalidWav);
  }
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kWavHeaderBytes + data_bytes);
  put_tag(bytes, "RIFF");
  // The header written here is 44 bytes, less the 8 that the RIFF size leaves out.
  put_u32(bytes, 36 + data_bytes);
  put_tag(bytes, "WAVE");
  put_tag(bytes, "fmt ");
  put_u32(bytes, 16);
  put_u16(bytes, 1);
  put_u16(bytes, 1);
  put_u32(bytes, rate);
  put_u32(bytes, rate * 2);
  put_u16(bytes, 2);
  put_u16(bytes, 16);
  put_tag(bytes, "data");
  put_u32(bytes, data_bytes);
  for (std::int16_t s : samples) put_u16(bytes, static_cast<std::uint16_t>(s));
  // Parsing the result fills in the level figures and also applies the parser's refusals: no
  // samples gives InvalidWav, all zeros gives Silent, and a rate outside the accepted range fails
  // too.
  return parse_reference_wav(std::move(bytes));
}

std::expected<ReferenceClip, ReferenceAudioError> read_reference_wav(const std::filesystem::path& path) {
  using E = ReferenceAudioError;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(E::Unreadable);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size < 0) return std::unexpected(E::Unreadable);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxReferenceFileBytes) return std::unexpected(E::TooLarge);

  // The size may change under us: read to the end, but never more than the limit (a file that
  // grew to the limit is then refused by the parser).
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  for (;;) {
    // A full buffer has to grow before the next read, because a read of zero bytes returns 0 and
    // would look like the end of the file. A steady file of 1000 bytes fills the buffer, grows it
    // to 66536, and then reads 0.
    if (filled == bytes.size()) {
      if (bytes.size() >= kMaxReferenceFileBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() + 65536, kMaxReferenceFileBytes));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      // A signal cut the call short before it read anything, so it is repeated at the same
      // position.
      if (errno == EINTR) continue;
      return std::unexpected(E::Unreadable);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Drops the unused room, since the parser compares the buffer's length with the RIFF size.
  bytes.resize(filled);
  return parse_reference_wav(std::move(bytes));
}

std::expected<void, std::string> write_reference_wav(const std::filesystem::path& path, const ReferenceClip& clip) {
  const std::string_view contents(reinterpret_cast<const char*>(clip.bytes.data()), clip.bytes.size());
  base::AtomicWriteOptions options;
  options.remove_temp_on_failure = true;
  auto written = base::write_file_atomically(path, contents, options);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

}  // namespace zorvel::audio
