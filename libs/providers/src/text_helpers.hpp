// Small text rules shared by the library's sources.
#pragma once

#include <string>
#include <string_view>

namespace zorvel::providers::detail {

// A host as written in a URL or a no_proxy entry, without the brackets of an IPv6 literal.
inline std::string strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

}  // namespace zorvel::providers::detail
