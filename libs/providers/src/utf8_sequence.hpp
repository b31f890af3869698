#pragma once
// Reading UTF-8 one sequence at a time, by the well-formed byte ranges of the Unicode
// standard (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string_view>

namespace zorvel::providers {

struct Utf8Sequence {
  std::size_t length = 0;  // bytes it takes; at least 1 when `bytes` is not empty
  bool valid = false;
};

// The sequence at the start of `bytes` (not empty): a well-formed one with its length, or the
// maximal start of one that breaks off (at least the one byte), which a reader replaces by one
// U+FFFD.
inline Utf8Sequence utf8_sequence(std::string_view bytes) noexcept {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char b = at(0);
  if (b < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= bytes.size()) return {k, false};
    const unsigned char c = at(k);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {k, false};
  }
  return {need + 1, true};
}

inline bool is_valid_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = utf8_sequence(bytes.substr(i));
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

}  // namespace zorvel::providers
