/*
 * Decodes, checks, repairs and encodes UTF-8. is_valid_utf8 and utf8_lossy walk the text by the
 * length utf8_sequence returns, which is at least 1 even for an ill-formed sequence, so their
 * loops always advance.
 */
#include "zorvel/base/utf8.hpp"

namespace zorvel::base {

Utf8Sequence utf8_sequence(std::string_view bytes) noexcept {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // The first byte is read unchecked, so `bytes` must not be empty.
  const unsigned char b = at(0);
  if (b < 0x80) return {1, true, b};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    // Lower second bytes after E0 would be overlong forms; higher ones after ED would be
    // surrogates.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    // Below 90 after F0 is overlong; above 8F after F4 passes U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  // Keeps the lead byte's payload bits. For E2 82 AC the mask is 0x0F, and the value goes 0x2,
  // 0x82, 0x20AC.
  char32_t value = b & (0x3F >> need);
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= bytes.size()) return {k, false};
    const unsigned char c = at(k);
    // The offending byte is not counted, so it is examined again as a possible start: E2 82 41
    // gives length 2, and utf8_lossy writes one replacement and then "A".
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {k, false};
    value = (value << 6) | (c & 0x3F);
  }
  return {need + 1, true, value};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = utf8_sequence(bytes.substr(i));
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = utf8_sequence(bytes.substr(i));
    out.append(sequence.valid ? bytes.substr(i, sequence.length) : kReplacement);
    i += sequence.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace zorvel::base
