#pragma once
// The JSON of hosted-service replies, read whole and strictly.
//
// `parse_reply_json` turns a reply body into a tree that keeps what a DOM parser loses: every
// member of an object in order (a key given twice stays twice) and the written form of numbers
// (integer, non-negative integer, or with a fraction/exponent). Records are then read from the
// tree with `ReplyFields`: only the keys a record knows are looked at, so an unknown key is
// skipped with whatever well-formed value it holds (repeated or holding repeated keys itself),
// while a known key given twice refuses the record.
//
// The body must be UTF-8 JSON holding exactly one value, with only blank, tab, line feed and
// carriage return around it; an empty body, a byte-order mark or trailing text is refused.
// Nesting deeper than kMaxReplyDepth is refused too (no reply of the service nests so deep).
//
//   auto tree = parse_reply_json(body);                    // std::optional<ReplyJson>
//   auto fields = ReplyFields::of(*tree, {"id", "name"});  // std::optional<ReplyFields>
//   auto id = required_field<std::string>(fields->get(0));
//
// A failure carries no detail: nobody sees which key or position was wrong.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

inline constexpr std::size_t kMaxReplyDepth = 256;

struct ReplyJson {
  enum class Kind : std::uint8_t { Null, Boolean, Negative, NonNegative, Fraction, Text, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t negative = 0;      // Kind::Negative (written with a minus sign, no fraction)
  std::uint64_t non_negative = 0;  // Kind::NonNegative
  std::string text;                // Kind::Text
  std::vector<ReplyJson> items;    // Array elements, or Object member values
  std::vector<std::string> keys;   // Object member keys, parallel to `items`

  bool is_null() const noexcept { return kind == Kind::Null; }
};

std::optional<ReplyJson> parse_reply_json(std::string_view body);

// The members of one object that a record knows, by position in the list of names.
class ReplyFields {
 public:
  // Nothing when `value` is no object or one of `names` occurs more than once in it.
  static std::optional<ReplyFields> of(const ReplyJson& value, std::initializer_list<std::string_view> names);
  // The member's value, or null when the key is absent.
  const ReplyJson* get(std::size_t index) const noexcept { return index < found_.size() ? found_[index] : nullptr; }

 private:
  std::vector<const ReplyJson*> found_;
};

// One JSON value as a field type: std::string, bool, std::uint64_t, std::uint32_t,
// std::int64_t, std::vector<std::string>. Nothing for another type or a value out of range.
template <typename T>
std::optional<T> reply_value(const ReplyJson& value);

// Presence rules. required: present and not null. optional: absent or null reads as none.
// default: absent reads as the default, null is refused. The outer optional is the failure.
template <typename T>
std::optional<T> required_field(const ReplyJson* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return reply_value<T>(*value);
}

template <typename T>
std::optional<std::optional<T>> optional_field(const ReplyJson* value) {
  if (value == nullptr || value->is_null()) return std::optional<T>();
  auto read = reply_value<T>(*value);
  if (!read) return std::nullopt;
  return std::optional<T>(std::move(*read));
}

template <typename T>
std::optional<T> defaulted_field(const ReplyJson* value, T fallback) {
  if (value == nullptr) return fallback;
  if (value->is_null()) return std::nullopt;
  return reply_value<T>(*value);
}

// Compact JSON text of a string value: quotation mark, reverse solidus and U+0000..U+001F
// escaped, everything else (non-ASCII and "/" included) written as it is.
std::string json_quoted(std::string_view text);

}  // namespace zorvel::app
