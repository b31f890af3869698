#pragma once
// The file `auth.dpapi` in the settings folder: the refresh token and nothing else, its UTF-8
// bytes protected for the current user (platform/secret_store.hpp). No header, no JSON.
//
// Saving writes a unique temporary file beside it (created exclusively, without following a
// link, mode 0600), flushes it to the device and renames it over `auth.dpapi`, so a reader
// (or the next start, whatever happened to this process) finds the old or the new token whole.
// Concurrent saves never share a temporary file.
//
// A file that could not be read when the client was created is never replaced silently: the
// next save or removal first renames it to "auth.dpapi.unreadable-<unix ms>" beside it.
//
// A refresh under way is noted beside it, in "auth.dpapi.refreshing": the request's
// Idempotency-Key and the token it refreshes, protected the same way and written as the token is
// (a temporary file "auth.dpapi.refreshing.<pid>.<hex>.tmp" renamed over it, the folder synced),
// so it stands whole or not at all, before the request is sent; once per key (a refresh asked
// again under a noted key leaves the note as it is), and removed once an answer came and was
// dealt with (the new token written, or the answer a refusal or an error). The service retires the old token as it answers, so a process
// that ends before it has written the new token (a kill, a crash) or a reply that never arrives
// would leave only a spent token; the next refresh of that token asks again under the noted key,
// and the service answers the repetition with its first reply. A refresh that cannot be noted is
// not sent, so the token on disk is never spent without a note to take it up again; and a last
// exit that could not write the rotated token (its exit note says the sign-in was lost) leaves
// the token file and a note of it that the next start asks again under. The token file itself keeps its
// format: a program that knows nothing of the note reads it as before.

#include "zorvel/platform/secret_store.hpp"

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

inline constexpr std::string_view kAuthTokenFileName = "auth.dpapi";
inline constexpr std::string_view kRefreshNoteFileName = "auth.dpapi.refreshing";

// Why the stored token cannot be used.
struct TokenLoadError {
  // Shown to the user, an interface text: "账户令牌存储损坏" (the bytes are not protected data of
  // ours, or their plain text is not UTF-8), "本机密钥缺失或损坏，账户令牌无法解密" (this user's
  // protection key is missing or damaged) or "账户令牌文件无法读取" (the file itself).
  std::string text;
  // For the diagnostic line: the failing step in the system's or the protection's words.
  std::string detail;
  bool operator==(const TokenLoadError&) const = default;
};

// Why the token could not be written.
struct TokenSaveError {
  // Shown to the user, an interface text: "登录信息无法写入设置文件夹，登录未完成" (the folder or
  // the file: no permission, a full disk, something else under its name) or "本机密钥无法使用，
  // 登录信息无法保存，登录未完成" (this user's protection key cannot be made or read).
  std::string text;
  // For the diagnostic line: the failing step in the system's or the protection's words.
  std::string detail;
  bool operator==(const TokenSaveError&) const = default;
};

class AuthTokenFile {
 public:
  // `protection` none: the current user's (dpapi_protect / dpapi_unprotect).
  AuthTokenFile(std::filesystem::path path, std::optional<platform::SecretStore> protection = std::nullopt);

  const std::filesystem::path& path() const noexcept { return path_; }

  // The stored refresh token; none when the file does not exist. The text is the token as
  // stored (not trimmed; may be empty). Anything that is not a regular file under the name (a
  // FIFO, a device) is refused without blocking and left where it is.
  std::expected<std::optional<std::string>, TokenLoadError> load() const;

  // Writes the token (creating the folder and missing parents). On an error the previous file
  // stays as it was.
  std::expected<void, TokenSaveError> save(std::string_view refresh_token);

  // Removes the file (and the note of a refresh under way); every failure (a missing file
  // included) is ignored.
  void remove();

  // The Idempotency-Key of a refresh of `token` that was noted and not dealt with; none when
  // there is none (or the note is not whole, or is of another token).
  std::optional<std::string> unanswered_refresh(std::string_view token) const;
  // Notes a refresh of `token` under `key` (whole, flushed to the device, or not at all: the note
  // there before stays as it was); false when it could not be written, and then the refresh is
  // not sent (AccountClient::access_token waits until a note can be written).
  bool note_refresh(std::string_view key, std::string_view token);
  // The refresh noted was dealt with.
  void clear_refresh();

  // The file could not be read: keep it aside before it is next replaced or removed.
  void keep_before_replacing();

 private:
  // Renames an unreadable file aside once; the caller holds mutex_.
  std::expected<void, std::string> set_aside_locked();

  std::filesystem::path note_path() const { return path_.parent_path() / kRefreshNoteFileName; }

  std::filesystem::path path_;
  std::optional<platform::SecretStore> protection_;
  std::mutex mutex_;
  bool keep_unreadable_ = false;
};

// Whether `file` (not followed when it is a symbolic link) is a whole token file: protected for
// this user (`protection` none: the current user's) and holding a UTF-8 token.
bool holds_whole_token(const std::filesystem::path& file,
                       const std::optional<platform::SecretStore>& protection = std::nullopt);

}  // namespace zorvel::app
