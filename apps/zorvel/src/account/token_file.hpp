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

#include "zorvel/platform/secret_store.hpp"

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

inline constexpr std::string_view kAuthTokenFileName = "auth.dpapi";

class AuthTokenFile {
 public:
  // `protection` none: the current user's (dpapi_protect / dpapi_unprotect).
  AuthTokenFile(std::filesystem::path path, std::optional<platform::SecretStore> protection = std::nullopt);

  const std::filesystem::path& path() const noexcept { return path_; }

  // The stored refresh token; none when the file does not exist. Errors: the system's text for
  // another read failure, the protection's text, "账户令牌存储损坏" when the plain bytes are not
  // UTF-8. The text is the token as stored (not trimmed; may be empty).
  std::expected<std::optional<std::string>, std::string> load() const;

  // Writes the token (creating the folder and missing parents). The error is the system's or
  // the protection's text; the previous file then stays as it was.
  std::expected<void, std::string> save(std::string_view refresh_token);

  // Removes the file; every failure (a missing file included) is ignored.
  void remove();

  // The file could not be read: keep it aside before it is next replaced or removed.
  void keep_before_replacing();

 private:
  // Renames an unreadable file aside once; the caller holds mutex_.
  std::expected<void, std::string> set_aside_locked();

  std::filesystem::path path_;
  std::optional<platform::SecretStore> protection_;
  std::mutex mutex_;
  bool keep_unreadable_ = false;
};

}  // namespace zorvel::app
