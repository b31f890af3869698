/*
 * Checks the strict reading of JSON record lists and the writing of UTC times. `read_row` plays
 * the part of a record reader, `read_json_array_text` applies it to a whole list, and `outcome`
 * turns the rows or the error into one string for the tables. One bad entry, or a repeated key
 * anywhere in the text, fails the whole list.
 */
#include "settings/record_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvel::app {
namespace {

struct Row {
  std::string id;
  std::optional<std::uint64_t> start_time;
  bool operator==(const Row&) const = default;
};

// Stops at the first problem and returns its message. A missing or null `start_time` leaves the
// field empty, and fields it does not look up, such as `x` in a later test, are ignored.
std::expected<Row, std::string> read_row(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(json_type_error(value, "struct ProcessRow"));
  Row row;
  const auto id = value.find("id");
  if (id == value.end()) return std::unexpected(std::string("missing field `id`"));
  auto text = json_expect_string(*id);
  if (!text) return std::unexpected(text.error());
  row.id = *text;
  // The end check has to come first, because dereferencing the end iterator is undefined.
  if (const auto start = value.find("start_time"); start != value.end() && !start->is_null()) {
    auto number = json_expect_u64(*start);
    if (!number) return std::unexpected(number.error());
    row.start_time = *number;
  }
  return row;
}

// Each row becomes its id, then "@" and the time if there is one, then ";". An empty list gives
// "", which no error message here equals.
std::string outcome(std::string_view text) {
  auto rows = read_json_array_text<Row>(text, read_row);
  if (!rows) return rows.error();
  std::string out;
  for (const Row& row : *rows) out += row.id + (row.start_time ? "@" + std::to_string(*row.start_time) : "") + ";";
  return out;
}

TEST(JsonRecordArrays, ReadsWholeListsOrNothing) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // 5.0 is refused although it is a whole number, because it is written as floating point. -1 is
  // an integer but out of range for u64, so it is an invalid value and not an invalid type.
  const Case cases[] = {
      {"[]", ""},
      {"[{\"id\": \"pid:1\"}, {\"id\": \"pid:2\", \"start_time\": 7}]", "pid:1;pid:2@7;"},
      {"[1]", "invalid type: integer `1`, expected struct ProcessRow"},
      {"{\"id\": \"pid:1\"}", "invalid type: map, expected a sequence"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence"},
      {"[{\"id\": \"pid:1\"}, {\"id\": 2}]", "invalid type: integer `2`, expected a string"},
      {"[{\"id\": \"pid:1\", \"start_time\": 5.0}]", "invalid type: floating point `5.0`, expected u64"},
      {"[{\"id\": \"pid:1\", \"start_time\": -1}]", "invalid value: integer `-1`, expected u64"},
      {"[null]", "invalid type: null, expected struct ProcessRow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(c.text), c.expected);
  }
}

TEST(JsonRecordArrays, StrictParsing) {
  EXPECT_EQ(outcome("[{\"id\": \"a\", \"id\": \"b\"}]"), "duplicate field `id`");
  // `read_row` never looks at `x`, so this repeat has to be caught while parsing, not by the
  // record reader.
  EXPECT_EQ(outcome("[{\"id\": \"a\", \"x\": {\"k\": 1, \"k\": 2}}]"), "duplicate field `k`");
  EXPECT_EQ(outcome("[{\"id\": \"a\"}, {\"id\": \"a\"}]"), "a;a;");  // equal keys in different objects
  EXPECT_NE(outcome("[{\"id\": \"a\"},]").find("parse error"), std::string::npos);
  EXPECT_NE(outcome("[{\"id\": \"a\"}").find("parse error"), std::string::npos);
  EXPECT_NE(outcome("[] x").find("parse error"), std::string::npos);
  // The tree is what nlohmann's own parser gives.
  const std::string text = R"({"a": [1, -2, 3.5, true, null, "s", {"b": {}}], "c": 18446744073709551615})";
  EXPECT_EQ(parse_json_strict(text).value(), nlohmann::json::parse(text));
}

TEST(JsonDateTime, Rfc3339InUtc) {
  using namespace std::chrono;
  const UtcNanoseconds base = sys_days{2025y / March / 1} + 8h + 5min + 9s;
  // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 250ms gives .250,
  // 1500us gives .001500 and 7ns gives .000000007.
  EXPECT_EQ(format_utc_date_time(base), "2025-03-01T08:05:09Z");
  EXPECT_EQ(format_utc_date_time(base + 250ms), "2025-03-01T08:05:09.250Z");
  EXPECT_EQ(format_utc_date_time(base + 1500us), "2025-03-01T08:05:09.001500Z");
  EXPECT_EQ(format_utc_date_time(base + 7ns), "2025-03-01T08:05:09.000000007Z");
  EXPECT_EQ(format_utc_date_time(UtcNanoseconds{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(json_date_time(std::nullopt).dump(), "null");
  EXPECT_EQ(json_date_time(base).dump(), "\"2025-03-01T08:05:09Z\"");
}

}  // namespace
}  // namespace zorvel::app
