#pragma once
// Saving a personal API key: the handler of `save_provider_key` (the API-key dialog) and the one
// of `venue_save_key` (the venue page), which runs the same save and shows its outcome there.
//
// The key is trimmed (Unicode White_Space at both ends; an empty result removes the key), stored
// in credentials.dpapi through `StoredCredentials` and made effective for the rest of the run in
// `provider_keys`. A credentials file that could not be read at start-up is never written.
// `api_key_storage`: 1 saved to the file, 2 in effect for this run only (the save failed), 3
// nothing written (the file was unreadable at start-up).

#include "common/shared_cells.hpp"
#include "settings/credentials.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

inline constexpr std::string_view kKeySavedToFileText = "已保存到本机文件";
inline constexpr std::string_view kKeyThisRunOnlyText = "仅本次运行可用 · 保存失败";
inline constexpr std::string_view kKeyFileUnreadableText = "凭据文件读取失败，未写入新密钥";

// Refreshes the account and service-mode panels after a save (the account panel's
// `account_status_text` with the signed-in profile); called with the provider index saved.
// Installed by the account code; empty: nothing to refresh.
using AccountPanelRefresh = std::function<void(ui::MainWindow& window, int provider_index)>;

struct KeySavingInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<StoredCredentials> credentials;
  SharedCell<providers::ProviderKeys> provider_keys;
  SharedCell<bool> personal_key_mode;
  AccountPanelRefresh refresh_account_panel;
};

// The key text without Unicode White_Space at either end; none when nothing else is left.
std::optional<std::string> trimmed_key(std::string_view text);

// The save itself (handler of `save_provider_key`).
void on_save_provider_key(const KeySavingInputs& inputs, int provider_index, std::string_view text);

// The venue page's save (handler of `venue_save_key`): invokes `save_provider_key` on the window,
// then writes `venue_key_message` from `api_key_storage` and `english_ui`.
void show_key_save_result(const ui::MainWindowHandle& window, int provider_index, const std::string& text);

// The venue page's message for an `api_key_storage` value.
std::string_view venue_key_message(int api_key_storage, bool english);

// Installs both handlers.
void install_key_saving_callbacks(ui::MainWindow& window, KeySavingInputs inputs);

}  // namespace zorvel::app
