#pragma once
// What the JSON services' message builders and readers share.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zorvel::providers {

// The compact text of a message; a string that is not valid UTF-8 gets U+FFFD in its place.
inline std::string compact_json_text(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text as a JSON object whose "type" is a string, or nothing.
inline std::optional<nlohmann::json> typed_json_object(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return std::nullopt;
  return value;
}

// The "type" of `text` when it is such an object.
inline std::optional<std::string> json_message_type(std::string_view text) {
  auto value = typed_json_object(text);
  if (!value) return std::nullopt;
  return (*value)["type"].get<std::string>();
}

// The string member `name` of `object`, or nothing when it is missing or not a string.
inline std::optional<std::string> json_string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace zorvel::providers
