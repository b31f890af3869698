#pragma once
// Reading TOML values into records, with the program's reader messages:
//   "invalid type: {found}, expected {kind}", "invalid value: integer `{n}`, expected u32",
//   "missing field `{key}`", "invalid length {n}, expected struct X with N elements",
//   "unknown variant `{name}`, expected ...", "wanted exactly 1 element, ...",
//   "unexpected keys in table: ..., available keys: ...", "wanted string or table", ...
// Every failure carries the position of the offending value.
//
// A record is read from a table or inline table (by key, unknown keys skipped), from an array
// (by position), or from a date-time (read as a table without keys). Use RecordFields:
//
//   auto fields = RecordFields::open(node, "struct Credentials", {"doubao", "qwen"});
//   if (!fields) return std::unexpected(fields.error());
//   Credentials out;
//   if (auto r = fields->optional(0, out.doubao, read_string); !r) return std::unexpected(r.error());
//   ...
//   if (auto r = fields->finish(); !r) return std::unexpected(r.error());

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace zorvel::app {

struct TomlReadError {
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  // "TOML parse error at line {line}, column {column}: {message}"
  std::string text() const;
};

template <typename T>
using TomlRead = std::expected<T, TomlReadError>;

// An error at `where`'s source position.
TomlReadError toml_error_at(const toml::node& where, std::string message);

// The found-value text of a type error: `string "x"`, "integer `5`", "floating point `5.0`",
// "boolean `true`", "map", "sequence".
std::string describe_found(const toml::node& value);

TomlRead<std::string> read_string(const toml::node& value);
TomlRead<bool> read_bool(const toml::node& value);
TomlRead<std::uint32_t> read_u32(const toml::node& value);
TomlRead<std::uint64_t> read_u64(const toml::node& value);

// Parses a whole document: skips one UTF-8 byte-order mark, refuses text that is not UTF-8,
// refuses syntax errors and keys defined twice.
TomlRead<toml::table> parse_toml_document(std::string_view text);

class RecordFields {
 public:
  // `expecting` is the record's expectation text ("struct SavedQwenVoice",
  // "struct variant CreationTarget::Qwen"); `strict` refuses keys that name no field (the
  // field table of a variant).
  static TomlRead<RecordFields> open(const toml::node& value, std::string expecting,
                                     std::initializer_list<std::string_view> fields,
                                     bool strict = false);

  bool positional() const noexcept { return positional_; }

  // A field without a default: a missing key is remembered for finish() (by key) or fails at
  // once with the length error (by position).
  template <typename T, typename Reader>
  TomlRead<void> required(std::size_t index, T& out, Reader&& reader) {
    const toml::node* node = slots_[index];
    if (!node) return missing(index);
    auto value = reader(*node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
  }

  // An optional field: a missing key gives nothing; by position it is required.
  template <typename T, typename Reader>
  TomlRead<void> optional(std::size_t index, std::optional<T>& out, Reader&& reader) {
    const toml::node* node = slots_[index];
    if (!node) {
      if (positional_) return missing(index);
      out.reset();
      return {};
    }
    auto value = reader(*node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
  }

  // A field with a default: `out` keeps its (default) value when the field is missing, by key
  // or by position.
  template <typename T, typename Reader>
  TomlRead<void> with_default(std::size_t index, T& out, Reader&& reader) {
    const toml::node* node = slots_[index];
    if (!node) return {};
    auto value = reader(*node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
  }

  // The first missing required field, in declaration order: "missing field `{}`".
  TomlRead<void> finish() const;

 private:
  TomlRead<void> missing(std::size_t index);

  const toml::node* origin_ = nullptr;
  std::string expecting_;
  std::vector<std::string_view> names_;
  std::vector<const toml::node*> slots_;
  bool positional_ = false;
  std::size_t given_ = 0;
  std::optional<std::size_t> first_missing_;
};

struct VariantSpec {
  std::vector<std::string_view> names;  // in declaration order
  std::vector<bool> has_fields;         // per variant
};

struct VariantRead {
  std::size_t index = 0;
  // The value holding the fields of a variant with fields (a table or an array); null for a
  // variant without fields.
  const toml::node* fields = nullptr;
};

// Reads an enumeration value: a string naming a variant without fields, or a table with
// exactly one key naming the variant.
TomlRead<VariantRead> read_variant(const toml::node& value, const VariantSpec& variants);

// Reads an array (of tables or of values) element by element; anything else fails with the
// "a sequence" type error. The first failing element ends the read.
template <typename T, typename Reader>
TomlRead<std::vector<T>> read_list(const toml::node& value, Reader&& reader) {
  const toml::array* array = value.as_array();
  if (!array) {
    return std::unexpected(toml_error_at(
        value, "invalid type: " + describe_found(value) + ", expected a sequence"));
  }
  std::vector<T> result;
  result.reserve(array->size());
  for (const toml::node& element : *array) {
    auto item = reader(element);
    if (!item) return std::unexpected(item.error());
    result.push_back(std::move(*item));
  }
  return result;
}

}  // namespace zorvel::app
