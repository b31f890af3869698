#pragma once
// What every account handler writes on the window, whichever flow it belongs to (the sign-in,
// the binding, the billing, the profile checks): the panel, the account notice with its count,
// and the release of an attempt's stop slot and busy flag. Interface thread only.

#include "account/account_callbacks.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvel::app {

inline constexpr std::string_view kNoServiceText = "Zorvel 服务不可用";
inline constexpr std::string_view kWaitingBrowserText = "正在等待系统浏览器授权…";

// The panel with `profile` (or the client's, when none is given). Figures just fetched, or none
// at all, are not stale.
void show_panel(ui::MainWindow& window, const AccountCallbackInputs& in, std::optional<Profile> profile);

// True, with the account notice saying the service is unavailable, when no client is configured.
bool told_no_service(ui::MainWindow& window, const AccountCallbackInputs& in);

// An update of the figures failed: the balance and price shown are the last ones fetched.
void mark_figures_stale(ui::MainWindow& window, const AccountCallbackInputs& in);

// After the service refused the stored sign-in: the panel signed out and the message to sign
// in again. False (nothing written) for any other failure.
bool show_refused_sign_in(ui::MainWindow& window, const AccountCallbackInputs& in);

// Releases the attempt's stop slot and clears its busy flag, but only while the slot still
// holds this attempt: a newer attempt keeps both. True when the attempt was the slot's own.
bool release_attempt(ui::MainWindow& w, StopSlot& slot, std::uint64_t attempt, void (ui::MainWindow::*busy)(bool));

// A job's own notice at its start: written (counted even when the text is unchanged), and the
// count its result compares with.
std::uint64_t start_notice(ui::MainWindow& w, AccountScreenState& s, std::string_view text);

// A job's result notice: written unless a newer notice came after the job noted `seen`.
void result_notice(ui::MainWindow& w, const AccountScreenState& s, std::uint64_t seen, const QString& text);

}  // namespace zorvel::app
