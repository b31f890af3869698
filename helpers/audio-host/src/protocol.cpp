/*
 * Builds each event line as a complete string, line feed included, so that it can be handed to the
 * diagnostic stream in one call. The error message is the one variable text among these lines and
 * goes through append_json_string; the others are fixed or filled from constants.
 */
#include "protocol.hpp"

#include <fmt/format.h>

#include "zorvel/base/diagnostics.hpp"

namespace zorvel::audio_host {

namespace {
// The capture backend named in the format line. Readers take only the rate from that line.
constexpr std::string_view kBackend = "pulse-sink-input-monitor";
}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string format_line() {
  return fmt::format(
      R"({{"backend":"{}","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":{}}})"
      "\n",
      kBackend, kSampleRate);
}

std::string error_line(std::string_view message) {
  std::string line = R"({"code":"capture_failed","event":"error","message":)";
  append_json_string(line, message);
  line += "}\n";
  return line;
}

std::string stalled_line() { return "{\"event\":\"stalled\"}\n"; }

std::string delivering_line() { return "{\"event\":\"delivering\"}\n"; }

void write_event_line(std::string_view line) noexcept {
  base::write_diag_line(base::DiagStream::Err, line);
}

}  // namespace zorvel::audio_host
