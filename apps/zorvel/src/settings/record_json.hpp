#pragma once
// Strict JSON reading of record lists, and the date-time form of the session archive.
//
// parse_json_strict refuses what nlohmann's DOM parser lets through: a key given twice in one
// object (the DOM keeps the last). Integer and float forms stay apart in the tree (5 and 5.0),
// so element readers refuse 5.0 for an integer field with json_expect_u64 and friends.
//
//   auto tree = parse_json_strict(text);
//   auto rows = read_json_array<ProcessRow>(*tree, read_process_row);

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvel::app {

// The JSON text as a tree, or the parser's message; a duplicate key fails with
// "duplicate field `{}`".
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// The found-value text of a type error: `string "x"`, "integer `1`", "floating point `1.5`",
// "boolean `true`", "null", "map", "sequence".
std::string json_describe_found(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}"
std::string json_type_error(const nlohmann::json& value, std::string_view expected);

// Typed field helpers for element readers (messages as for the TOML records).
std::expected<std::string, std::string> json_expect_string(const nlohmann::json& value);
std::expected<bool, std::string> json_expect_bool(const nlohmann::json& value);
std::expected<std::uint64_t, std::string> json_expect_u64(const nlohmann::json& value);
std::expected<std::int64_t, std::string> json_expect_i64(const nlohmann::json& value);

// Reads a JSON array element by element with `reader` (json → std::expected<T, std::string>);
// anything but an array fails with "invalid type: {}, expected a sequence"; the first failing
// element ends the read and nothing of the list is returned.
template <typename T, typename Reader>
std::expected<std::vector<T>, std::string> read_json_array(const nlohmann::json& value,
                                                           Reader&& reader) {
  if (!value.is_array()) return std::unexpected(json_type_error(value, "a sequence"));
  std::vector<T> result;
  result.reserve(value.size());
  for (const nlohmann::json& element : value) {
    auto item = reader(element);
    if (!item) return std::unexpected(std::move(item).error());
    result.push_back(std::move(*item));
  }
  return result;
}

// Parses `text` strictly and reads it as an array.
template <typename T, typename Reader>
std::expected<std::vector<T>, std::string> read_json_array_text(std::string_view text,
                                                                Reader&& reader) {
  auto tree = parse_json_strict(text);
  if (!tree) return std::unexpected(tree.error());
  return read_json_array<T>(*tree, std::forward<Reader>(reader));
}

using UtcNanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 in UTC: "2025-03-01T08:05:09.250Z"; a fraction only when the sub-second part is not
// zero: 3 digits for whole milliseconds, else 6 for whole microseconds, else 9.
std::string format_utc_date_time(UtcNanoseconds instant);

// The JSON value of a date-time field: the string above, or null when absent.
nlohmann::json json_date_time(std::optional<UtcNanoseconds> instant);

// Appends `text` as the inside of a JSON string: quote, backslash and control characters
// escaped (\b \f \n \r \t, else \u00XX), every other byte copied as it is.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace zorvel::app
