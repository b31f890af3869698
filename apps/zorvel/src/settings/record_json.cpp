#include "settings/record_json.hpp"

#include "zorvel/base/hex.hpp"
#include "zorvel/base/quoted_text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <set>

namespace zorvel::app {
namespace {

using json = nlohmann::json;

// Builds the tree like nlohmann's own DOM parser, but refuses a key repeated in one object.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    json* object = place(json::object());
    stack_.push_back({object, {}});
    return true;
  }
  bool key(string_t& name) override {
    Frame& frame = stack_.back();
    if (!frame.keys.insert(name).second) {
      error_ = fmt::format("duplicate field `{}`", name);
      return false;
    }
    key_ = name;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* array = place(json::array());
    stack_.push_back({array, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    if (error_.empty()) error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    json* value;
    std::set<std::string> keys;
  };

  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }

  json& root_;
  std::vector<Frame> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<json, std::string> parse_json_strict(std::string_view text) {
  json root;
  StrictBuilder builder(root);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return root;
}

std::string json_describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return "string " + base::quoted_text(value.get_ref<const std::string&>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      std::string text = fmt::format("{}", number);
      if (std::isfinite(number) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::null: return "null";
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string json_type_error(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_describe_found(value), expected);
}

std::expected<std::string, std::string> json_expect_string(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(json_type_error(value, "a string"));
}

std::expected<bool, std::string> json_expect_bool(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(json_type_error(value, "a boolean"));
}

std::expected<std::uint64_t, std::string> json_expect_u64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
  }
  return std::unexpected(json_type_error(value, "u64"));
}

std::expected<std::int64_t, std::string> json_expect_i64(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", number));
  }
  return std::unexpected(json_type_error(value, "i64"));
}

std::string format_utc_date_time(UtcNanoseconds instant) {
  using namespace std::chrono;
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<nanoseconds> time{instant - day};
  const auto sub = time.subseconds().count();
  std::string fraction;
  if (sub != 0) {
    if (sub % 1'000'000 == 0) {
      fraction = fmt::format(".{:03}", sub / 1'000'000);
    } else if (sub % 1'000 == 0) {
      fraction = fmt::format(".{:06}", sub / 1'000);
    } else {
      fraction = fmt::format(".{:09}", sub);
    }
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(), fraction);
}

json json_date_time(std::optional<UtcNanoseconds> instant) {
  if (!instant) return nullptr;
  return format_utc_date_time(*instant);
}

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        base::append_hex(out, c);
    }
  }
  out.append(text.substr(plain));
}

}  // namespace zorvel::app
