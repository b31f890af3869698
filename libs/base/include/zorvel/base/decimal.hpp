#pragma once
// Decimal numbers in text, as command lines and property lists write them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvel::base {

// A decimal number: an optional single leading "+", then one or more ASCII digits and nothing
// else, fitting the type. Nothing otherwise.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace zorvel::base
