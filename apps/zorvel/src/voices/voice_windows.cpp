#include "voices/voice_windows.hpp"

#include <QObject>

#include <utility>

namespace zorvel::app {

bool voice_windows_allowed(const providers::ProviderKeys& keys, bool translating) {
  return !translating && has_api_key(keys.doubao_api_key);
}

void apply_voice_windows_rule(ui::MainWindow& window, const SharedCell<providers::ProviderKeys>& keys) {
  const bool translating = window.get_translating();
  const bool allowed =
      keys->with([translating](const providers::ProviderKeys& now) { return voice_windows_allowed(now, translating); });
  window.set_voice_windows_allowed(allowed);
}

RefreshVoiceOptions with_voice_windows_rule(RefreshVoiceOptions refresh, SharedCell<providers::ProviderKeys> keys) {
  return [refresh = std::move(refresh), keys = std::move(keys)](ui::MainWindow& window, const Settings& settings) {
    if (refresh) refresh(window, settings);
    apply_voice_windows_rule(window, keys);
  };
}

void follow_sessions_with_voice_windows_rule(ui::MainWindow& window, SharedCell<providers::ProviderKeys> keys) {
  QObject::connect(&window, &ui::MainWindow::translating_changed, &window,
                   [&window, keys = std::move(keys)] { apply_voice_windows_rule(window, keys); });
}

}  // namespace zorvel::app
