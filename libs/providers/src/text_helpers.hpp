// Small text rules shared by the library's sources.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace zorvel::providers::detail {

// ASCII lower case (header names, URL parameter names, host names).
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A host as written in a URL or a no_proxy entry, without the brackets of an IPv6 literal.
inline std::string strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

}  // namespace zorvel::providers::detail
