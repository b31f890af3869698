#pragma once
// The account operations report their errors as the texts the window shows.

#include <expected>
#include <string>
#include <string_view>

namespace zorvel::app {

inline std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace zorvel::app
