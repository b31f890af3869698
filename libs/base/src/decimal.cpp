/*
 * Parses unsigned decimal numbers strictly: an optional '+', then digits up to the end of the
 * text, and nullopt for anything else, including a value too large for the type.
 */
#include "zorvel/base/decimal.hpp"

#include <charconv>

namespace zorvel::base {

namespace {

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  // from_chars does not accept a plus sign. "+7" gives 7, while "++7" and "+" fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) { return parse_decimal<std::uint32_t>(text); }

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) { return parse_decimal<std::uint64_t>(text); }

}  // namespace zorvel::base
