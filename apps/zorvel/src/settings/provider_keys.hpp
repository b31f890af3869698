#pragma once
// The provider keys in effect for this run (`ProviderKeys`): the environment's keys first, the
// stored credentials filling the gaps, and the stored Qwen workspace id when the environment
// gives none. Also the two small views of them the window shows: which services have a key
// (`provider_options`) and the key status of the chosen service.

#include "settings/credentials.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

inline constexpr std::string_view kKeyConfiguredText = "已配置密钥";
inline constexpr std::string_view kKeyMissingText = "未配置密钥";

// Every key the environment does not give is taken from `stored` (doubao, gemini, openai, qwen);
// the workspace id from `stored_workspace_id` when the environment gives none and it is not empty.
providers::ProviderKeys merge_provider_keys(providers::ProviderKeys from_environment, const Credentials& stored,
                                            std::string_view stored_workspace_id);

// The key of a provider index (0 Doubao, 1 Gemini, 2 OpenAI, 3 Qwen); nullptr for any other index.
std::optional<std::string>* provider_key_field(providers::ProviderKeys& keys, int provider_index);
const std::optional<std::string>* provider_key_field(const providers::ProviderKeys& keys, int provider_index);

// Presence of the four keys in provider-index order.
std::array<bool, 4> credential_presence_model(const providers::ProviderKeys& keys);

// What the start-up's credentials line reports (the OpenAI key is not listed).
CredentialPresence credential_presence(const providers::ProviderKeys& keys);

// The provider index of a `provider` setting: "gemini" 1, "openai" 2, "qwen" 3, any other text 0.
int provider_index_of(std::string_view provider) noexcept;

// "已配置密钥" when present, else "未配置密钥".
std::string_view key_status_text(bool present) noexcept;

}  // namespace zorvel::app
