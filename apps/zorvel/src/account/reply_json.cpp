#include "account/reply_json.hpp"

#include "settings/record_json.hpp"
#include <nlohmann/json.hpp>

#include <limits>

namespace zorvel::app {

namespace {

// Builds the tree from nlohmann's SAX events (its lexer checks UTF-8, escapes and number
// syntax; strict parsing refuses trailing text).
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  ReplyJson root;

  bool null() { return put(ReplyJson{}); }
  bool boolean(bool value) {
    ReplyJson v;
    v.kind = ReplyJson::Kind::Boolean;
    v.boolean = value;
    return put(std::move(v));
  }
  bool number_integer(number_integer_t value) {
    ReplyJson v;
    if (value >= 0) {  // "-0"
      v.kind = ReplyJson::Kind::NonNegative;
      v.non_negative = static_cast<std::uint64_t>(value);
    } else {
      v.kind = ReplyJson::Kind::Negative;
      v.negative = value;
    }
    return put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) {
    ReplyJson v;
    v.kind = ReplyJson::Kind::NonNegative;
    v.non_negative = value;
    return put(std::move(v));
  }
  // A fraction or an exponent, or an integer too large for 64 bits.
  bool number_float(number_float_t, const string_t&) {
    ReplyJson v;
    v.kind = ReplyJson::Kind::Fraction;
    return put(std::move(v));
  }
  bool string(string_t& value) {
    ReplyJson v;
    v.kind = ReplyJson::Kind::Text;
    v.text = std::move(value);
    return put(std::move(v));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(ReplyJson::Kind::Object); }
  bool key(string_t& value) {
    stack_.back()->keys.push_back(std::move(value));
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(ReplyJson::Kind::Array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Where the next value goes: the root, or the end of the innermost open container.
  ReplyJson* slot() {
    if (stack_.empty()) return &root;
    ReplyJson* container = stack_.back();
    container->items.emplace_back();
    return &container->items.back();
  }
  bool put(ReplyJson value) {
    *slot() = std::move(value);
    return true;
  }
  bool open(ReplyJson::Kind kind) {
    if (stack_.size() >= kMaxReplyDepth) return false;
    ReplyJson* target = slot();
    target->kind = kind;
    stack_.push_back(target);
    return true;
  }

  // Pointers into the tree stay valid: a container's items only grow at its end while it is
  // the innermost open one, and nothing deeper is open then.
  std::vector<ReplyJson*> stack_;
};

}  // namespace

std::optional<ReplyJson> parse_reply_json(std::string_view body) {
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(body, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(builder.root);
}

std::optional<ReplyFields> ReplyFields::of(const ReplyJson& value, std::initializer_list<std::string_view> names) {
  if (value.kind != ReplyJson::Kind::Object) return std::nullopt;
  ReplyFields fields;
  fields.found_.assign(names.size(), nullptr);
  for (std::size_t m = 0; m < value.keys.size(); ++m) {
    std::size_t index = 0;
    for (std::string_view name : names) {
      if (value.keys[m] == name) {
        if (fields.found_[index] != nullptr) return std::nullopt;
        fields.found_[index] = &value.items[m];
        break;
      }
      ++index;
    }
  }
  return fields;
}

template <>
std::optional<std::string> reply_value<std::string>(const ReplyJson& value) {
  if (value.kind != ReplyJson::Kind::Text) return std::nullopt;
  return value.text;
}

template <>
std::optional<bool> reply_value<bool>(const ReplyJson& value) {
  if (value.kind != ReplyJson::Kind::Boolean) return std::nullopt;
  return value.boolean;
}

template <>
std::optional<std::uint64_t> reply_value<std::uint64_t>(const ReplyJson& value) {
  if (value.kind != ReplyJson::Kind::NonNegative) return std::nullopt;
  return value.non_negative;
}

template <>
std::optional<std::uint32_t> reply_value<std::uint32_t>(const ReplyJson& value) {
  if (value.kind != ReplyJson::Kind::NonNegative || value.non_negative > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value.non_negative);
}

template <>
std::optional<std::int64_t> reply_value<std::int64_t>(const ReplyJson& value) {
  if (value.kind == ReplyJson::Kind::Negative) return value.negative;
  if (value.kind != ReplyJson::Kind::NonNegative ||
      value.non_negative > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value.non_negative);
}

template <>
std::optional<std::vector<std::string>> reply_value<std::vector<std::string>>(const ReplyJson& value) {
  if (value.kind != ReplyJson::Kind::Array) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(value.items.size());
  for (const ReplyJson& item : value.items) {
    if (item.kind != ReplyJson::Kind::Text) return std::nullopt;
    texts.push_back(item.text);
  }
  return texts;
}

std::string json_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  append_json_escaped(out, text);
  out.push_back('"');
  return out;
}

}  // namespace zorvel::app
