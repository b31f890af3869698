#pragma once
// An ordered TOML document writer. toml++'s own writer sorts keys and moves tables, so the
// program's files are written with this one instead.
//
// Build a TomlTable with the add_* calls in the order the keys are to appear, then call
// emit_toml. The layout:
//   - a table first lists its plain keys (strings, booleans, integers, one-line arrays and
//     empty arrays of tables) in insertion order, one `key = value` line each;
//   - then its sub-tables and non-empty arrays of tables, depth first, in insertion order;
//   - a sub-table that holds plain keys, or nothing at all, gets a header line `[a.b]`; one that
//     holds only sub-tables gets none (the dotted paths below it suffice);
//   - every element of an array of tables gets a `[[a.b]]` header;
//   - one empty line before each header, a newline after every line, no other blank lines.
// Strings are basic strings with escapes; text that is not valid UTF-8 fails the write.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvel::app {

class TomlTable;

struct TomlStringArray {
  std::vector<std::string> items;
};

class TomlTable {
 public:
  TomlTable() = default;
  TomlTable(const TomlTable& other);
  TomlTable& operator=(const TomlTable& other);
  TomlTable(TomlTable&&) noexcept = default;
  TomlTable& operator=(TomlTable&&) noexcept = default;
  ~TomlTable();

  void add_string(std::string key, std::string value);
  void add_bool(std::string key, bool value);
  void add_integer(std::string key, std::int64_t value);
  // Values above the largest TOML integer (2^63 - 1) are recorded as a write failure:
  // emit_toml then fails with "out-of-range value for u64 type".
  void add_u64(std::string key, std::uint64_t value);
  void add_u32(std::string key, std::uint32_t value) { add_integer(std::move(key), value); }
  void add_string_array(std::string key, std::vector<std::string> values);
  // A sub-table, to be filled through the returned reference (valid until the next add_*).
  TomlTable& add_table(std::string key);
  // Adds an existing table as a sub-table.
  void add_table(std::string key, TomlTable table);
  // An array of tables; an empty one is written as `key = []`.
  void add_array_of_tables(std::string key, std::vector<TomlTable> elements);

  bool empty() const noexcept { return entries_.empty(); }

 private:
  friend class TomlEmitter;
  struct OutOfRange {
    std::string type;
  };
  using Value = std::variant<std::string, bool, std::int64_t, OutOfRange, TomlStringArray,
                             std::unique_ptr<TomlTable>, std::vector<TomlTable>>;
  struct Entry {
    std::string key;
    Value value;
  };
  std::vector<Entry> entries_;
};

// The document text of `root`, or the first write failure's message.
std::expected<std::string, std::string> emit_toml(const TomlTable& root);

// Helpers also useful on their own.
bool is_valid_utf8(std::string_view text) noexcept;
// `text` as a TOML basic string with its quotes; text must be valid UTF-8.
std::string toml_basic_string(std::string_view text);
// `key` bare when it is made of A-Z, a-z, 0-9, "_" and "-" only, else quoted.
std::string toml_key(std::string_view key);

}  // namespace zorvel::app
