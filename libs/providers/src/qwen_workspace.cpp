/*
 * Accepts a Qwen workspace id typed as a bare label or as the address of a workspace host, and
 * reduces both to the label. An address passes through checks of scheme, user info, port and host
 * before its label is cut out and tested again.
 */
#include "zorvel/providers/qwen_workspace.hpp"

#include "zorvel/base/text_case.hpp"
#include "zorvel/base/white_space.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>

namespace zorvel::providers {

// The length limit of 63 is that of a DNS label, because the id becomes the first label of a host
// name. Upper case is refused, not folded.
bool is_qwen_workspace_label(std::string_view text) noexcept {
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<std::string> normalize_qwen_workspace_id(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (is_qwen_workspace_label(trimmed)) return std::string(trimmed);
  if (trimmed.empty()) return std::nullopt;

  const std::string address = trimmed.find("://") == std::string_view::npos
                                  ? "https://" + std::string(trimmed)
                                  : std::string(trimmed);
  const auto parsed = boost::urls::parse_uri(address);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view url = *parsed;

  const std::string scheme = base::ascii_lowercase(url.scheme());
  if (scheme != "https" && scheme != "wss") return std::nullopt;
  if (url.has_userinfo()) return std::nullopt;
  // A written port must be 443 (leading zeros allowed); an empty port counts as none.
  if (url.has_port() && !url.port().empty()) {
    const std::string_view port = url.port();
    if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // "0443" is cut to "443" and passes; "000" has no other digit and is refused.
    const std::size_t first = port.find_first_not_of('0');
    if (first == std::string_view::npos || port.substr(first) != "443") return std::nullopt;
  }
  if (!url.has_authority() || url.host_type() != boost::urls::host_type::name) return std::nullopt;
  const std::string host = base::ascii_lowercase(url.encoded_host());
  // The host is compared in its encoded form, so one with percent escapes is refused instead of
  // decoded.
  if (host.find('%') != std::string::npos) return std::nullopt;

  const std::string suffix = "." + std::string(kQwenBeijingWorkspaceDomain);
  // Requiring more than the suffix leaves at least one character for the label. A deeper name such
  // as "a.b" before the suffix fails the label test below, since a dot is not allowed.
  if (host.size() <= suffix.size() || !std::string_view(host).ends_with(suffix)) return std::nullopt;
  const std::string label = host.substr(0, host.size() - suffix.size());
  if (!is_qwen_workspace_label(label)) return std::nullopt;
  return label;
}

}  // namespace zorvel::providers
