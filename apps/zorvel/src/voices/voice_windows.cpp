#include "voices/voice_windows.hpp"

#include <utility>

namespace zorvel::app {

bool voice_windows_allowed(const providers::ProviderKeys& keys) { return has_api_key(keys.doubao_api_key); }

void apply_voice_windows_rule(ui::MainWindow& window, const SharedCell<providers::ProviderKeys>& keys) {
  const bool allowed = keys->with([](const providers::ProviderKeys& now) { return voice_windows_allowed(now); });
  window.set_voice_windows_allowed(allowed);
}

RefreshVoiceOptions with_voice_windows_rule(RefreshVoiceOptions refresh, SharedCell<providers::ProviderKeys> keys) {
  return [refresh = std::move(refresh), keys = std::move(keys)](ui::MainWindow& window, const Settings& settings) {
    if (refresh) refresh(window, settings);
    apply_voice_windows_rule(window, keys);
  };
}

}  // namespace zorvel::app
