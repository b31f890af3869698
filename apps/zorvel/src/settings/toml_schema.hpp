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
//
// A record whose reader and writer follow the same keys is better described once, as a
// TomlRecord: a table of its fields (key, member, whether it may be missing, how its value is
// read and written) that gives both the reader and the writer.

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "settings/toml_emitter.hpp"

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
  static TomlRead<RecordFields> open(const toml::node& value, std::string expecting,
                                     std::span<const std::string_view> fields,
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

// ---- Records described by a table of fields -------------------------------------------------

// How a value of type V is read from a TOML value, and how it is added to a table under a key.
template <typename V>
struct TomlCodec {
  TomlRead<V> (*read)(const toml::node& value);
  void (*write)(TomlTable& table, std::string key, const V& value);
};

// Texts, booleans and unsigned integers, as plain keys.
inline constexpr TomlCodec<std::string> kTomlText{
    read_string, [](TomlTable& table, std::string key, const std::string& value) {
      table.add_string(std::move(key), value);
    }};
inline constexpr TomlCodec<bool> kTomlBool{
    read_bool, [](TomlTable& table, std::string key, const bool& value) {
      table.add_bool(std::move(key), value);
    }};
inline constexpr TomlCodec<std::uint32_t> kTomlU32{
    read_u32, [](TomlTable& table, std::string key, const std::uint32_t& value) {
      table.add_u32(std::move(key), value);
    }};
inline constexpr TomlCodec<std::uint64_t> kTomlU64{
    read_u64, [](TomlTable& table, std::string key, const std::uint64_t& value) {
      table.add_u64(std::move(key), value);
    }};

namespace toml_detail {
template <auto Read>
using ReadValue = typename std::invoke_result_t<decltype(Read), const toml::node&>::value_type;
}  // namespace toml_detail

// A value kept as a text (an enumeration) or as a sub-table (a record), through its own reader
// and writer: `Write` gives a std::string or a TomlTable.
template <auto Read, auto Write>
inline constexpr TomlCodec<toml_detail::ReadValue<Read>> kTomlCodec{
    Read, [](TomlTable& table, std::string key, const toml_detail::ReadValue<Read>& value) {
      auto written = Write(value);
      if constexpr (std::is_same_v<decltype(written), TomlTable>) {
        table.add_table(std::move(key), std::move(written));
      } else {
        table.add_string(std::move(key), std::move(written));
      }
    }};

// A list of records kept as an array of tables, read by `Read` and written element by element,
// in list order, by `Write`.
template <auto Read, auto Write>
inline constexpr TomlCodec<toml_detail::ReadValue<Read>> kTomlTableList{
    Read, [](TomlTable& table, std::string key, const toml_detail::ReadValue<Read>& items) {
      std::vector<TomlTable> tables;
      tables.reserve(items.size());
      for (const auto& item : items) tables.push_back(Write(item));
      table.add_array_of_tables(std::move(key), std::move(tables));
    }};

// What a missing field means: see RecordFields::required, with_default and optional.
enum class FieldRule { required, defaulted, optional };

template <typename Record, typename Member, typename Value>
struct TomlField {
  std::string_view key;
  Member Record::*member;
  TomlCodec<Value> codec;
  FieldRule rule;
};

template <typename Record, typename Value>
constexpr TomlField<Record, Value, Value> required_field(std::string_view key,
                                                         Value Record::*member,
                                                         TomlCodec<Value> codec) {
  return {key, member, codec, FieldRule::required};
}

template <typename Record, typename Value>
constexpr TomlField<Record, Value, Value> defaulted_field(std::string_view key,
                                                          Value Record::*member,
                                                          TomlCodec<Value> codec) {
  return {key, member, codec, FieldRule::defaulted};
}

// A std::optional member: left out of the written table when empty.
template <typename Record, typename Value>
constexpr TomlField<Record, std::optional<Value>, Value> optional_field(
    std::string_view key, std::optional<Value> Record::*member, TomlCodec<Value> codec) {
  return {key, member, codec, FieldRule::optional};
}

// A record's reader and writer from the table of its fields, in declaration order: the writer
// adds the keys in that order, the reader takes them by key or by position (RecordFields) and
// ends with finish(). `expecting` and `strict` are those of RecordFields::open.
template <typename Record, typename... Fields>
class TomlRecord {
 public:
  constexpr TomlRecord(std::string_view expecting, bool strict, Fields... fields)
      : expecting_(expecting), strict_(strict), fields_(fields...), keys_{fields.key...} {}

  TomlTable write(const Record& record) const {
    TomlTable table;
    std::apply([&](const auto&... field) { (write_field(table, record, field), ...); }, fields_);
    return table;
  }

  TomlRead<Record> read(const toml::node& value) const {
    auto reader = RecordFields::open(value, std::string(expecting_), keys_, strict_);
    if (!reader) return std::unexpected(reader.error());
    Record out;
    // The fields in order; the first one that fails ends the read.
    TomlRead<void> status;
    std::size_t index = 0;
    const bool read_all = std::apply(
        [&](const auto&... field) {
          return (... && (status = read_field(*reader, index++, out, field)).has_value());
        },
        fields_);
    if (!read_all) return std::unexpected(status.error());
    if (auto finished = reader->finish(); !finished) return std::unexpected(finished.error());
    return out;
  }

 private:
  template <typename Member, typename Value>
  static void write_field(TomlTable& table, const Record& record,
                          const TomlField<Record, Member, Value>& field) {
    const Member& value = record.*field.member;
    if constexpr (std::is_same_v<Member, std::optional<Value>>) {
      if (value) field.codec.write(table, std::string(field.key), *value);
    } else {
      field.codec.write(table, std::string(field.key), value);
    }
  }

  template <typename Member, typename Value>
  static TomlRead<void> read_field(RecordFields& reader, std::size_t index, Record& out,
                                   const TomlField<Record, Member, Value>& field) {
    Member& target = out.*field.member;
    if constexpr (std::is_same_v<Member, std::optional<Value>>) {
      return reader.optional(index, target, field.codec.read);
    } else if (field.rule == FieldRule::required) {
      return reader.required(index, target, field.codec.read);
    } else {
      return reader.with_default(index, target, field.codec.read);
    }
  }

  std::string_view expecting_;
  bool strict_;
  std::tuple<Fields...> fields_;
  std::array<std::string_view, sizeof...(Fields)> keys_;
};

// The table of a record read from a table or an array ("struct X"); keys that name no field
// are skipped.
template <typename Record, typename... Fields>
constexpr TomlRecord<Record, Fields...> toml_record(std::string_view expecting, Fields... fields) {
  return {expecting, false, fields...};
}

// The table of the fields of an enumeration variant ("struct variant X::Y"); keys that name no
// field are refused.
template <typename Record, typename... Fields>
constexpr TomlRecord<Record, Fields...> toml_variant_record(std::string_view expecting,
                                                            Fields... fields) {
  return {expecting, true, fields...};
}

}  // namespace zorvel::app
