/*
 * Turns bytes into hexadecimal text and 16 random bytes into a version 4 UUID, both through
 * append_hex, which adds two digits per byte, high half first.
 */
#include "zorvel/base/hex.hpp"

namespace zorvel::base {
namespace {

constexpr std::string_view kLowerDigits = "0123456789abcdef";
constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

}  // namespace

void append_hex(std::string& out, std::uint8_t byte, HexCase letters) {
  const std::string_view digits = letters == HexCase::Upper ? kUpperDigits : kLowerDigits;
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) append_hex(out, byte, letters);
  return out;
}

// The array is a copy, so the caller's bytes stay unchanged. Six bits are overwritten, which
// leaves 122 random ones.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random) {
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);  // version 4
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < random.size(); ++i) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping: 32 digits and 4 dashes, the 36
    // reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, random[i]);
  }
  return out;
}

}  // namespace zorvel::base
