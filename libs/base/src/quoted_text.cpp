/*
 * Puts text in double quotes and escapes quotes, backslashes and control characters; other bytes,
 * ill-formed UTF-8 included, pass through unchanged.
 */
#include "zorvel/base/quoted_text.hpp"

#include <fmt/format.h>

namespace zorvel::base {

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      // `continue` belongs to the for loop, so an escaped byte skips the checks below the switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F, the second block of control characters.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  out.push_back('"');
  return out;
}

// The wrapper keeps an absent text (None) apart from an empty one (Some("")).
std::string optional_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + quoted_text(*text) + ")";
}

}  // namespace zorvel::base
