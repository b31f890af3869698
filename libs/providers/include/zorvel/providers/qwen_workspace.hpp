#pragma once
// Qwen workspace ids and the hosts of the Qwen service.

#include <optional>
#include <string>
#include <string_view>

namespace zorvel::providers {

// The service's hosts: a default host per region and a workspace domain per region. The host
// of a workspace is the workspace id, a dot and the region's workspace domain.
inline constexpr std::string_view kQwenIntlDefaultHost = "dashscope-intl.aliyuncs.com";
inline constexpr std::string_view kQwenBeijingDefaultHost = "dashscope.aliyuncs.com";
inline constexpr std::string_view kQwenIntlWorkspaceDomain = "ap-southeast-1.maas.aliyuncs.com";
inline constexpr std::string_view kQwenBeijingWorkspaceDomain = "cn-beijing.maas.aliyuncs.com";

// 1 to 63 bytes of "a"-"z", "0"-"9" and "-", neither beginning nor ending with "-".
bool is_qwen_workspace_label(std::string_view text) noexcept;

// Turns what a user typed or pasted (a workspace id, or a URL of a Beijing workspace host) into
// a workspace id; nothing when it is neither. White space (Unicode White_Space) at both ends is
// ignored. A URL is accepted only with scheme https or wss, without user information, with no
// port or port 443, and a host that is one workspace label, a dot and the Beijing workspace
// domain (compared in lower case); the label is returned in lower case.
std::optional<std::string> normalize_qwen_workspace_id(std::string_view text);

}  // namespace zorvel::providers
