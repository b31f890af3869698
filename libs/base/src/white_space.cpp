#include "zorvel/base/white_space.hpp"

#include "zorvel/base/utf8.hpp"

namespace zorvel::base {
namespace {

// The length of the white-space character that `text` begins with, or 0.
std::size_t leading_white_space_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const Utf8Sequence sequence = utf8_sequence(text);
  return is_white_space(sequence.value) ? sequence.length : 0;  // U+FFFD for an ill-formed one
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  while (const std::size_t length = leading_white_space_length(text)) text.remove_prefix(length);
  while (!text.empty()) {
    // The last sequence starts at most three continuation bytes before the end.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (leading_white_space_length(text.substr(start)) != text.size() - start) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace zorvel::base
