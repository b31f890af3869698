#pragma once
// Bytes as hexadecimal digits, and the value of one digit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorvel::base {

enum class HexCase : std::uint8_t { Lower, Upper };

// Appends the two digits of `byte`, the high half first.
void append_hex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::Lower);

// Two digits per byte, in order.
std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);

// The value of one digit (0-9, a-f, A-F), or -1 for any other character.
constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A random (version 4, RFC 4122 variant) UUID in its 8-4-4-4-12 form in lower case, from 16
// random bytes; the version and variant bits are set here.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random);

}  // namespace zorvel::base
