#pragma once
// The Unicode White_Space property (PropList.txt): the one rule for what counts as white space
// in trimming, splitting and redaction across the program.

#include <string_view>

namespace zorvel::base {

// True for the 25 White_Space code points: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. Not for U+200B ZERO WIDTH SPACE
// nor U+180E MONGOLIAN VOWEL SEPARATOR, nor anything above U+10FFFF.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// UTF-8 text without the white-space characters at both ends (an ill-formed sequence is never
// one, nor is an overlong form of one).
std::string_view trim_white_space(std::string_view text) noexcept;

// The same for text in scalar values.
constexpr std::u32string_view trim_white_space(std::u32string_view text) noexcept {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace zorvel::base
