#include "settings/provider_keys.hpp"

namespace zorvel::app {

providers::ProviderKeys merge_provider_keys(providers::ProviderKeys keys, const Credentials& stored,
                                            std::string_view stored_workspace_id) {
  if (!keys.qwen_workspace_id && !stored_workspace_id.empty()) {
    keys.qwen_workspace_id = std::string(stored_workspace_id);
  }
  auto fill = [](std::optional<std::string>& slot, const std::optional<std::string>& from_file) {
    if (!slot) slot = from_file;
  };
  fill(keys.doubao_api_key, stored.doubao);
  fill(keys.gemini_api_key, stored.gemini);
  fill(keys.openai_api_key, stored.openai);
  fill(keys.dashscope_api_key, stored.qwen);
  return keys;
}

std::optional<std::string>* provider_key_field(providers::ProviderKeys& keys, int provider_index) {
  switch (provider_index) {
    case 0: return &keys.doubao_api_key;
    case 1: return &keys.gemini_api_key;
    case 2: return &keys.openai_api_key;
    case 3: return &keys.dashscope_api_key;
    default: return nullptr;
  }
}

const std::optional<std::string>* provider_key_field(const providers::ProviderKeys& keys, int provider_index) {
  return provider_key_field(const_cast<providers::ProviderKeys&>(keys), provider_index);
}

std::array<bool, 4> credential_presence_model(const providers::ProviderKeys& keys) {
  return {keys.doubao_api_key.has_value(), keys.gemini_api_key.has_value(), keys.openai_api_key.has_value(),
          keys.dashscope_api_key.has_value()};
}

CredentialPresence credential_presence(const providers::ProviderKeys& keys) {
  return CredentialPresence{keys.doubao_api_key.has_value(), keys.dashscope_api_key.has_value(),
                            keys.qwen_workspace_id.has_value(), keys.gemini_api_key.has_value()};
}

int provider_index_of(std::string_view provider) noexcept {
  if (provider == "gemini") return 1;
  if (provider == "openai") return 2;
  if (provider == "qwen") return 3;
  return 0;
}

std::string_view key_status_text(bool present) noexcept { return present ? kKeyConfiguredText : kKeyMissingText; }

}  // namespace zorvel::app
