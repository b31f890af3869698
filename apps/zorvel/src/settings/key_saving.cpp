#include "settings/key_saving.hpp"

#include "settings/provider_keys.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/white_space.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <QString>

namespace zorvel::app {

std::optional<std::string> trimmed_key(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

void on_save_provider_key(const KeySavingInputs& inputs, int provider_index, std::string_view text) {
  if (!inputs.credentials->readable()) {
    if (auto window = inputs.window.upgrade()) {
      window->set_api_key_storage(3);
      window->set_notice_text(qt_text(kKeyFileUnreadableText));
    }
    return;
  }
  const std::optional<std::string> key = trimmed_key(text);
  const KeySaveResult saved = inputs.credentials->set_key(provider_index, key);
  if (saved.outcome == KeySaveOutcome::UnknownProvider || saved.outcome == KeySaveOutcome::Refused) return;
  const bool save_failed = saved.outcome == KeySaveOutcome::SaveFailed;
  if (save_failed) {
    base::diag_err("ZORVEL_CREDENTIALS save failed: {}", saved.error ? saved.error->message : std::string());
  }

  const std::array<bool, 4> presence = inputs.provider_keys->with([&](providers::ProviderKeys& keys) {
    *provider_key_field(keys, provider_index) = key;
    return credential_presence_model(keys);
  });

  auto window = inputs.window.upgrade();
  if (!window) return;
  window->set_provider_options(ui::make_rows(std::vector<bool>(presence.begin(), presence.end())));
  window->set_api_key_storage(save_failed ? 2 : 1);
  if (provider_index == window->get_provider_index()) {
    window->set_api_key_configured(key.has_value());
    window->set_api_key_status_text(
        qt_text(!key ? kKeyMissingText : (save_failed ? kKeyThisRunOnlyText : kKeySavedToFileText)));
  }
  if (inputs.refresh_account_panel) inputs.refresh_account_panel(*window, provider_index);
}

std::string_view venue_key_message(int api_key_storage, bool english) {
  switch (api_key_storage) {
    case 1: return english ? "Key saved" : "密钥已保存";
    case 2: return english ? "Available for this run only; save failed" : kKeyThisRunOnlyText;
    default: return english ? "Could not save the key; check configuration" : "密钥保存失败，请检查配置";
  }
}

void show_key_save_result(const ui::MainWindowHandle& handle, int provider_index, const std::string& text) {
  auto window = handle.upgrade();
  if (!window) return;
  window->invoke_save_provider_key(provider_index, QString::fromStdString(text));
  window->set_venue_key_message(qt_text(venue_key_message(window->get_api_key_storage(), window->get_english_ui())));
}

void install_key_saving_callbacks(ui::MainWindow& window, KeySavingInputs inputs) {
  auto shared = std::make_shared<const KeySavingInputs>(std::move(inputs));
  window.on_save_provider_key([shared](int provider, const QString& key) {
    on_save_provider_key(*shared, provider, key.toStdString());
  });
  window.on_venue_save_key([handle = shared->window](int provider, const QString& key) {
    show_key_save_result(handle, provider, key.toStdString());
  });
}

}  // namespace zorvel::app
