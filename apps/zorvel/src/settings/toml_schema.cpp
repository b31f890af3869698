/*
 * Converts parsed TOML nodes into C++ values, or into an error that carries a message and a source
 * position. Text is parsed first; the scalar readers, RecordFields and read_variant then work on
 * nodes of the resulting tree. RecordFields::open matches a node's content to a list of field
 * names and fills one slot per name, the field calls read the slots by index, and finish() reports
 * a required key that was absent. Slots and variant results point into the parsed tree, so that
 * tree must outlive them.
 */
#include "settings/toml_schema.hpp"

#include "zorvel/base/quoted_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/toml_emitter.hpp"

namespace zorvel::app {
namespace {


// Keeps a float recognisable as one in messages: if formatting gives 5, the text becomes 5.0,
// while 1e+20 already has an exponent and stays as it is.
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

bool is_date_time(const toml::node& value) {
  return value.is_date() || value.is_time() || value.is_date_time();
}

// Names the TOML type itself, unlike describe_found, which says map or sequence and includes
// scalar values. Dates, times and date-times all fall to the default.
std::string_view type_name(const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    default: return "datetime";
  }
}

std::string type_error(const toml::node& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(value), expected);
}

// The wording depends on the count: two names are joined with "or", three or more give "one of"
// and a comma-separated list.
std::string backquoted_list(const std::vector<std::string_view>& names) {
  if (names.empty()) return "no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// The kind text serves both messages, as the expected type and as the expected range. A float such
// as 5.0 is not converted; it fails with the type error.
template <typename Unsigned>
TomlRead<Unsigned> read_unsigned(const toml::node& value, std::string_view kind) {
  const auto* integer = value.as_integer();
  if (!integer) return std::unexpected(toml_error_at(value, type_error(value, kind)));
  const std::int64_t number = integer->get();
  // The sign is tested first because the cast would turn -1 into 2^64 - 1, which passes the upper
  // limit for u64. For u32, 4294967295 is accepted and 4294967296 refused.
  if (number < 0 ||
      static_cast<std::uint64_t>(number) > std::numeric_limits<Unsigned>::max()) {
    return std::unexpected(toml_error_at(
        value, fmt::format("invalid value: integer `{}`, expected {}", number, kind)));
  }
  return static_cast<Unsigned>(number);
}

}  // namespace

std::string TomlReadError::text() const {
  return fmt::format("TOML parse error at line {}, column {}: {}", line, column, message);
}

TomlReadError toml_error_at(const toml::node& where, std::string message) {
  const auto& begin = where.source().begin;
  return TomlReadError{std::move(message), begin.line, begin.column};
}

std::string describe_found(const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::string: return "string " + base::quoted_text(value.as_string()->get());
    case toml::node_type::integer: return fmt::format("integer `{}`", value.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", format_float(value.as_floating_point()->get()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", value.as_boolean()->get() ? "true" : "false");
    case toml::node_type::array: return "sequence";
    default: return "map";  // tables, and date-times, which read as tables
  }
}

TomlRead<std::string> read_string(const toml::node& value) {
  if (const auto* text = value.as_string()) return text->get();
  return std::unexpected(toml_error_at(value, type_error(value, "a string")));
}

TomlRead<bool> read_bool(const toml::node& value) {
  if (const auto* flag = value.as_boolean()) return flag->get();
  return std::unexpected(toml_error_at(value, type_error(value, "a boolean")));
}

TomlRead<std::uint32_t> read_u32(const toml::node& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

TomlRead<std::uint64_t> read_u64(const toml::node& value) {
  // Larger values than 2^63 - 1 are not TOML integers; the parser refuses them.
  return read_unsigned<std::uint64_t>(value, "u64");
}

TomlRead<toml::table> parse_toml_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!is_valid_utf8(text)) return std::unexpected(TomlReadError{"stream did not contain valid UTF-8", 1, 1});
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    // The parser's exception ends here and becomes an ordinary error value; its description is
    // copied because the exception object dies with the handler.
    const auto& begin = error.source().begin;
    return std::unexpected(TomlReadError{std::string(error.description()), begin.line, begin.column});
  }
}

TomlRead<RecordFields> RecordFields::open(const toml::node& value, std::string expecting,
                                          std::initializer_list<std::string_view> fields,
                                          bool strict) {
  return open(value, std::move(expecting), std::span(fields.begin(), fields.size()), strict);
}

TomlRead<RecordFields> RecordFields::open(const toml::node& value, std::string expecting,
                                          std::span<const std::string_view> fields,
                                          bool strict) {
  // A null slot means the field was not given. The names are stored as views, so their characters
  // must outlive the result, as string literals do.
  RecordFields result;
  result.origin_ = &value;
  result.expecting_ = std::move(expecting);
  result.names_.assign(fields.begin(), fields.end());
  result.slots_.assign(fields.size(), nullptr);
  if (const auto* table = value.as_table()) {
    std::vector<std::string_view> unexpected;
    for (const auto& [key, node] : *table) {
      const auto found = std::ranges::find(result.names_, key.str());
      if (found != result.names_.end()) {
        // This is the address of the node inside the table, so it stays valid after the loop moves
        // on.
        result.slots_[static_cast<std::size_t>(found - result.names_.begin())] = &node;
      } else if (strict) {
        unexpected.push_back(key.str());
      }
    }
    // Unknown keys are gathered over the whole table first, so one error lists them all next to
    // the accepted names.
    if (!unexpected.empty()) {
      std::string extra, available;
      for (std::size_t i = 0; i < unexpected.size(); ++i) {
        extra += (i ? ", " : "") + std::string(unexpected[i]);
      }
      for (std::size_t i = 0; i < result.names_.size(); ++i) {
        available += (i ? ", " : "") + std::string(result.names_[i]);
      }
      return std::unexpected(toml_error_at(
          value, fmt::format("unexpected keys in table: {}, available keys: {}", extra, available)));
    }
    return result;
  }
  if (const auto* array = value.as_array()) {
    result.positional_ = true;
    result.given_ = array->size();
    // Stops at the shorter of the two. With three fields, two elements leave the last slot null,
    // and five elements have their last two ignored, even when strict. The full count is kept for
    // the length error.
    for (std::size_t i = 0; i < result.slots_.size() && i < array->size(); ++i) {
      result.slots_[i] = array->get(i);
    }
    return result;
  }
  if (is_date_time(value)) return result;  // a table without the record's keys
  return std::unexpected(toml_error_at(value, type_error(value, result.expecting_)));
}

// By position a gap fails at once: one element for a two-field record gives "invalid length 1,
// expected ... with 2 elements". By key it returns success and only notes the first index, so a
// bad value in a later field is reported ahead of the missing one. Callers must therefore end with
// finish().
TomlRead<void> RecordFields::missing(std::size_t index) {
  if (positional_) {
    const std::size_t count = names_.size();
    return std::unexpected(toml_error_at(
        *origin_, fmt::format("invalid length {}, expected {} with {} element{}", given_,
                              expecting_, count, count == 1 ? "" : "s")));
  }
  if (!first_missing_) first_missing_ = index;
  return {};
}

TomlRead<void> RecordFields::finish() const {
  if (first_missing_) {
    return std::unexpected(
        toml_error_at(*origin_, fmt::format("missing field `{}`", names_[*first_missing_])));
  }
  return {};
}

// The names and has_fields lists must have equal length, as an index found in the first is used in
// the second. Unlike records, a variant is not accepted from an array or a date-time at the top
// level.
TomlRead<VariantRead> read_variant(const toml::node& value, const VariantSpec& variants) {
  auto unknown = [&](std::string_view name) {
    return std::unexpected(toml_error_at(
        value, fmt::format("unknown variant `{}`, expected {}", name, backquoted_list(variants.names))));
  };
  if (const auto* text = value.as_string()) {
    const auto found = std::ranges::find(variants.names, std::string_view(text->get()));
    if (found == variants.names.end()) return unknown(text->get());
    const auto index = static_cast<std::size_t>(found - variants.names.begin());
    // A bare string has nowhere to hold fields, so it can only name a variant without them.
    if (variants.has_fields[index]) {
      return std::unexpected(
          toml_error_at(value, "invalid type: unit variant, expected struct variant"));
    }
    return VariantRead{index, nullptr};
  }
  if (const auto* table = value.as_table()) {
    if (table->empty()) {
      return std::unexpected(toml_error_at(value, "wanted exactly 1 element, found 0 elements"));
    }
    if (table->size() > 1) {
      return std::unexpected(toml_error_at(value, "wanted exactly 1 element, more than 1 element"));
    }
    // The iterator owns the key/value pair its operator* refers to: keep it alive.
    const auto first = table->begin();
    const toml::key& key = first->first;
    const toml::node& content = first->second;
    const auto found = std::ranges::find(variants.names, key.str());
    if (found == variants.names.end()) return unknown(key.str());
    const auto index = static_cast<std::size_t>(found - variants.names.begin());
    // The content is handed on unchecked; whoever reads the fields has to validate its type and
    // keys.
    if (variants.has_fields[index]) return VariantRead{index, &content};
    // A variant without fields may still be written as a table key, provided its content is an
    // empty table or array: both "x" and { x = {} } select x.
    if (const auto* inner = content.as_table()) {
      if (!inner->empty()) return std::unexpected(toml_error_at(content, "expected empty table"));
    } else if (const auto* array = content.as_array()) {
      if (!array->empty()) return std::unexpected(toml_error_at(content, "expected empty array"));
    } else {
      return std::unexpected(
          toml_error_at(content, fmt::format("expected table, found {}", type_name(content))));
    }
    return VariantRead{index, nullptr};
  }
  return std::unexpected(toml_error_at(value, "wanted string or table"));
}

}  // namespace zorvel::app
