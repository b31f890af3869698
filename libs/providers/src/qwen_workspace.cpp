#include "zorvel/providers/qwen_workspace.hpp"

#include "zorvel/base/white_space.hpp"
#include "text_helpers.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cstdint>

namespace zorvel::providers {
namespace {

using detail::ascii_lower;
using base::is_white_space;

// Decodes one UTF-8 sequence at the start (or, with `backwards`, at the end) of `text`;
// returns the code point and its length, or length 0 for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> decode_first(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                       : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > text.size()) return {0, 0};
  char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return {code, length};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [code, length] = decode_first(text);
    if (length == 0 || !is_white_space(code)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back to the start of the last sequence (at most 4 bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto [code, length] = decode_first(text.substr(start));
    if (length != text.size() - start || !is_white_space(code)) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace

bool is_qwen_workspace_label(std::string_view text) noexcept {
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<std::string> normalize_qwen_workspace_id(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (is_qwen_workspace_label(trimmed)) return std::string(trimmed);
  if (trimmed.empty()) return std::nullopt;

  const std::string address = trimmed.find("://") == std::string_view::npos
                                  ? "https://" + std::string(trimmed)
                                  : std::string(trimmed);
  const auto parsed = boost::urls::parse_uri(address);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view url = *parsed;

  const std::string scheme = ascii_lower(url.scheme());
  if (scheme != "https" && scheme != "wss") return std::nullopt;
  if (url.has_userinfo()) return std::nullopt;
  // A written port must be 443 (leading zeros allowed); an empty port counts as none.
  if (url.has_port() && !url.port().empty()) {
    const std::string_view port = url.port();
    if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const std::size_t first = port.find_first_not_of('0');
    if (first == std::string_view::npos || port.substr(first) != "443") return std::nullopt;
  }
  if (!url.has_authority() || url.host_type() != boost::urls::host_type::name) return std::nullopt;
  const std::string host = ascii_lower(url.encoded_host());
  if (host.find('%') != std::string::npos) return std::nullopt;

  const std::string suffix = "." + std::string(kQwenBeijingWorkspaceDomain);
  if (host.size() <= suffix.size() || !std::string_view(host).ends_with(suffix)) return std::nullopt;
  const std::string label = host.substr(0, host.size() - suffix.size());
  if (!is_qwen_workspace_label(label)) return std::nullopt;
  return label;
}

}  // namespace zorvel::providers
