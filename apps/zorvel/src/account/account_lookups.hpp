#pragma once
// Small operations the account features share, none of which talks to the hosted service:
// opening a web address in the default browser, the one-line summary of a user's sign-in
// methods, the kept recharge link, and the usage entries still running on this device.

#include "account/records.hpp"
#include "common/shared_cells.hpp"

#include "zorvel/base/clock.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

inline constexpr std::string_view kBrowserFailedText = "无法打开系统浏览器";

// Opens `address` in the default browser; "无法打开系统浏览器" on any failure (the system's own
// reason goes to the diagnostics only, without the address). Blocks its thread for up to 10 s
// (see platform/browser.hpp): run it on a job thread, never on the interface thread.
std::expected<void, std::string> open_in_browser(const std::string& address);

// How the browser flows open an address (tests pass their own).
using BrowserOpener = std::function<std::expected<void, std::string>(const std::string& address)>;

// "Google · <email or 邮箱未提供>", "手机号 <masked phone or 已绑定>", or "Zorvel 账号" when
// neither method is listed, then the user id, joined with " · ".
std::string sign_in_methods_summary(const User& user);

// The recharge page link last opened in the browser.
struct PendingRechargeLink {
  std::string url;
  std::string owner;               // the user id the link was issued for; empty: nobody
  std::int64_t expires_at_ms = 0;  // Unix milliseconds; 0 or less: no end
  friend bool operator==(const PendingRechargeLink&, const PendingRechargeLink&) = default;
};

using RechargeLinkSlot = SharedCell<std::optional<PendingRechargeLink>>;

// A copy of the kept link when it belongs to `key` (the signed-in user's id, empty when
// signed out) and has not expired on `wall` (at its expiry millisecond it has); else nothing.
std::optional<PendingRechargeLink> take_pending_recharge_link(const Shared<std::optional<PendingRechargeLink>>& slot,
                                                              std::string_view key,
                                                              const base::WallClock& wall = base::real_wall_clock());

// The entries with state "active" whose device session id is present and equal to `device_session_id`,
// in the order given.
std::vector<std::reference_wrapper<const Usage>> active_device_sessions(const std::vector<Usage>& usage,
                                                                        std::string_view device_session_id);

}  // namespace zorvel::app
