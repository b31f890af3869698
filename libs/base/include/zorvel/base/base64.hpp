#pragma once
// Base64 (RFC 4648): the standard alphabet with padding, and the URL-safe alphabet without.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::base {

// Standard alphabet (+ and /), padded with "=" to a multiple of four characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// URL-safe alphabet (- and _), no padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Strict decoding of the standard padded form: a multiple of four characters of the standard
// alphabet, "=" only as the last one or two, and the unused bits of the last character zero
// (so each byte string has exactly one accepted text). Nothing for any other text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace zorvel::base
