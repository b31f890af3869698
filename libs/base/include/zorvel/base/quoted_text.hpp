#pragma once
// Texts quoted for messages and state lines: "..." with double quotes, backslashes and control
// characters escaped by a backslash (\" \\ \n \r \t \0, others as \u{hex}); printable text,
// Chinese labels included, stays as it is.

#include <optional>
#include <string>
#include <string_view>

namespace zorvel::base {

// The text between double quotes, escaped as above.
std::string quoted_text(std::string_view text);

// An optional text as state lines show it: None, or Some("...") with the text quoted.
std::string optional_text(const std::optional<std::string>& text);

}  // namespace zorvel::base
