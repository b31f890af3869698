#pragma once
// The error texts of the hosted-service client: short Chinese sentences shown to the user as
// they are (the interface's text table holds their English pairs). Callers show them and never
// parse them.

#include <string_view>

namespace zorvel::app::account_text {

inline constexpr std::string_view kServerUrlInvalid = "ZORVEL_SERVER_URL 无效";
inline constexpr std::string_view kHttpsRequired = "Zorvel 服务必须使用 HTTPS；本机 loopback 例外仅限开发构建";
inline constexpr std::string_view kAddressInvalid = "服务地址无效";
inline constexpr std::string_view kStateUnavailable = "账户状态不可用";
inline constexpr std::string_view kSignInFirst = "请先登录 Zorvel";
inline constexpr std::string_view kUnreachable = "Zorvel 服务端不可达";
inline constexpr std::string_view kCannotRetry = "登录请求无法重试";
inline constexpr std::string_view kInvalidData = "服务返回的数据无效";
inline constexpr std::string_view kRequestFailedPrefix = "服务请求失败：";
inline constexpr std::string_view kPhoneConflict = "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。";
inline constexpr std::string_view kTokenStoreCorrupted = "账户令牌存储损坏";
// auth.dpapi could not be read as a file (not a regular file, no permission, an I/O error), or
// its protection key is missing or damaged.
inline constexpr std::string_view kTokenFileUnreadable = "账户令牌文件无法读取";
inline constexpr std::string_view kTokenKeyUnavailable = "本机密钥缺失或损坏，账户令牌无法解密";
// A new sign-in whose refresh token could not be written: the file in the settings folder (a
// folder that cannot be written, a full disk), or its protection key (its folder or file).
inline constexpr std::string_view kTokenFileUnwritable = "登录信息无法写入设置文件夹，登录未完成";
inline constexpr std::string_view kTokenKeyUnusable = "本机密钥无法使用，登录信息无法保存，登录未完成";
inline constexpr std::string_view kSignInFailed = "登录失败";
inline constexpr std::string_view kRevocationUnconfirmed = "服务端撤销尚未确认，请联网后重试退出登录";
inline constexpr std::string_view kServiceVersionInvalid = "服务版本信息无效";
inline constexpr std::string_view kClientVersionInvalid = "客户端版本信息无效";
inline constexpr std::string_view kIncompatible = "客户端版本与 Zorvel 服务不兼容，请更新客户端";
inline constexpr std::string_view kSignInChanged = "登录状态已改变";
inline constexpr std::string_view kBindingNotApplied = "账号已切换，绑定结果未生效";
inline constexpr std::string_view kBindingStopped = "账号已切换，绑定已停止";
inline constexpr std::string_view kGoogleNotLinked = "Google 绑定尚未生效，请刷新账户后确认";
inline constexpr std::string_view kUnsupportedProvider = "不支持的供应商";
// A refresh held back: the token it would spend is the only one on disk, and nothing written
// beside it (the refresh's note, or the token held in memory only) could bring back its answer
// should the program end before the new token is written. It goes ahead once that can be written.
inline constexpr std::string_view kRefreshWaits = "登录信息无法写入设置文件夹，为免丢失登录暂不续期，稍后会自动重试";
// The service refused the stored sign-in (its refresh token is no longer valid): signed out.
inline constexpr std::string_view kSignInAgain = "登录已失效，请重新登录";

}  // namespace zorvel::app::account_text
