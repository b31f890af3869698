#pragma once
// The recharge page: the checks every recharge address passes before it is opened, and the
// intent tokens that tie the page to an account. The request itself is
// AccountClient::recharge_intent (a signed-in user's intent link, or the plain page
// "/account/recharge" of the service when nobody is signed in).

#include <boost/url/url.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace zorvel::app {

// The four characters the service begins its recharge intent tokens with.
inline constexpr std::string_view kRechargeIntentPrefix = "rch_";

inline constexpr std::string_view kRechargePath = "/account/recharge";
inline constexpr std::string_view kRechargeAddressInvalid = "充值网页地址无效";
inline constexpr std::string_view kRechargeOriginMissing = "充值链接缺少账号来源，请重试";
inline constexpr std::string_view kRechargeAccountChanged = "账号已切换，请重试";
inline constexpr std::string_view kRechargePageInvalid = "服务网页地址无效";

// 20 to 128 bytes of ASCII letters, digits, "_" and "-", starting with the prefix.
bool valid_recharge_intent(std::string_view token);

// The address in its normalised form when it is an absolute https address (http only to the
// literal hosts 127.0.0.1 and [::1]) without user name, password or fragment, on the origin of
// `base`, with the path "/account/recharge" and no query key but one "intent". With
// `account_source_required` the intent must be present and valid ("充值链接缺少账号来源，请重试"),
// without it the address must carry none. Every other refusal: "充值网页地址无效".
std::expected<std::string, std::string> recharge_url(std::string_view address, const boost::urls::url& base,
                                                     bool account_source_required);

}  // namespace zorvel::app
