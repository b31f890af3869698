/*
 * Helpers that turn account records into display text or filtered results, plus the browser call
 * that swaps the system's error for a fixed sentence.
 */
#include "account/account_lookups.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/platform/browser.hpp"

#include <algorithm>

namespace zorvel::app {

std::expected<void, std::string> open_in_browser(const std::string& address) {
  auto opened = platform::open_in_browser(address);
  if (opened) return {};
  base::diag_err("ZORVEL_ACCOUNT browser not opened: {}", opened.error());
  return std::unexpected(std::string(kBrowserFailedText));
}

std::string sign_in_methods_summary(const User& user) {
  auto listed = [&](std::string_view method) {
    return std::find(user.login_methods.begin(), user.login_methods.end(), method) != user.login_methods.end();
  };
  std::vector<std::string> parts;
  if (listed("google")) parts.push_back("Google · " + user.email.value_or("邮箱未提供"));
  if (listed("sms")) parts.push_back("手机号 " + user.phone_masked.value_or("已绑定"));
  // Must run before the id is appended, since afterwards the list is never empty. A user "u1" with
  // neither method gives "Zorvel 账号 · u1".
  if (parts.empty()) parts.emplace_back("Zorvel 账号");
  parts.push_back(user.id);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += " · ";
    out += parts[i];
  }
  return out;
}

std::optional<PendingRechargeLink> take_pending_recharge_link(const Shared<std::optional<PendingRechargeLink>>& slot,
                                                              std::string_view key, const base::WallClock& wall) {
  // One copy serves both checks and the result, so a concurrent replacement cannot mix two links.
  // The slot is not emptied.
  const std::optional<PendingRechargeLink> link = slot.get();
  if (!link || link->owner != key) return std::nullopt;
  // With an expiry of 1000, a clock at 999 still returns the link and 1000 does not.
  if (link->expires_at_ms > 0 && wall.now_unix_ms() >= link->expires_at_ms) return std::nullopt;
  return link;
}

// The results refer into `usage`, so that vector must outlive them and stay unmodified.
std::vector<std::reference_wrapper<const Usage>> active_device_sessions(const std::vector<Usage>& usage,
                                                                        std::string_view device_session_id) {
  std::vector<std::reference_wrapper<const Usage>> out;
  for (const Usage& entry : usage) {
    if (entry.state == "active" && entry.device_session_id && *entry.device_session_id == device_session_id) {
      out.emplace_back(entry);
    }
  }
  return out;
}

}  // namespace zorvel::app
