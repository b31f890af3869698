#pragma once
// Decoding of application/x-www-form-urlencoded names and values, as the loopback callback's
// query and the recharge address's query carry them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::app {

// "+" is a blank and percent escapes are decoded; a broken escape stays as written.
std::string form_decode(std::string_view s);

// The decoded name/value pairs of a query in their order; empty pieces ("a&&b") are skipped and
// a piece without "=" has the empty value. Repeated names are all kept.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace zorvel::app
