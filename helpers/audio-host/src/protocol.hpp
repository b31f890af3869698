#pragma once
// The byte formats of the host's output streams. The main program's reader finds the error
// line by the bytes "event":"error" and the rate by the digits after "sampleRate":, so every
// line is compact JSON with its keys in byte order and exactly one line feed.

#include <string>
#include <string_view>

namespace zorvel::audio_host {

inline constexpr unsigned kSampleRate = 48000;
inline constexpr unsigned kBlockFrames = 960;          // 20 ms
inline constexpr unsigned kBlockBytes = kBlockFrames * 2;  // mono s16le

// Appends `text` as a JSON string: quote and backslash escaped, 0x08 0x09 0x0A 0x0C 0x0D as
// \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case hex), everything else verbatim.
void append_json_string(std::string& out, std::string_view text);

// The line announcing the capture format, written once before capture starts.
std::string format_line();

// The line reporting a failure, written at most once, just before exit code 1.
std::string error_line(std::string_view message);

// The line telling that the recordings of the streams that play have delivered nothing for a
// while (their sound server stopped feeding them), and the line telling that they deliver (their
// first delivery, or again after that). The PCM on standard output goes on as silence meanwhile.
std::string stalled_line();
std::string delivering_line();

// Writes one whole line to standard error with one write, so it never interleaves with the
// capture worker's statistics lines.
void write_event_line(std::string_view line) noexcept;

}  // namespace zorvel::audio_host
