#pragma once
// Secrets at rest, protected for the current user.
//
// `dpapi_protect` turns bytes into an opaque blob that only the same user can turn back with
// `dpapi_unprotect`. On Windows this is the Data Protection API. On Linux the blob is
// AES-256-GCM under a random 256-bit key that belongs to the user: it lives in the file
// `protection.key` (mode 0600) inside the key folder (mode 0700 when created here), which is
// `$XDG_DATA_HOME/Zorvel`, else `~/.local/share/Zorvel`. The key is created the first time
// something is protected and never otherwise; no key is built into the program. A blob whose
// key is missing or different fails to unprotect, as a Windows blob of another user does.
//
// Blob layout (version 1):
//   magic "ZRVS" (4 bytes) | version 0x01 (1 byte) | nonce (12 bytes) | ciphertext | tag (16)
// The magic and version are authenticated together with the ciphertext.
//
// Nothing here throws; nothing here logs; no error text carries any of the data.

#include "zorvel/platform/user_folders.hpp"  // EnvLookup

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::platform {

using SecretBytes = std::vector<std::uint8_t>;

enum class SecretErrorKind {
  Io,           // the key folder or key file could not be examined, created, read or written
  NoKey,        // unprotect: this user has no protection key (as for another user's blob)
  KeyDamaged,   // the key file exists but does not hold a key
  Rejected,     // the blob does not authenticate: made with another key, or altered
  Malformed,    // not a protected blob of a known version (too short, wrong magic or version)
  TooLarge,     // the input is longer than 4,294,967,295 bytes
  Crypto,       // the random source or the cipher failed
  NoKeyFolder,  // no folder for the key could be found (neither XDG_DATA_HOME nor a home)
};

struct SecretError {
  SecretErrorKind kind = SecretErrorKind::Io;
  int os_error = 0;  // errno, for kind Io

  // A fixed description of the failure; the errno text for kind Io. Never any data.
  std::string message() const;
  bool operator==(const SecretError&) const = default;
};

// The largest input `protect` accepts (the size field of a Windows blob is 32 bits).
inline constexpr std::uint64_t kMaxSecretSize = 4'294'967'295ULL;

// The per-user protection of one key folder. Copies are cheap and share nothing; any thread may
// use any instance. Several processes and threads may protect at the same time with a folder
// that has no key yet: exactly one key is created and every blob is made with it.
class SecretStore {
 public:
  explicit SecretStore(std::filesystem::path key_folder);

  const std::filesystem::path& key_folder() const noexcept { return key_folder_; }
  std::filesystem::path key_file() const;

  // Creates the key folder (and missing parents, mode 0700) and the key when they are missing.
  std::expected<SecretBytes, SecretError> protect(std::span<const std::uint8_t> plain) const;
  // Never creates anything.
  std::expected<SecretBytes, SecretError> unprotect(std::span<const std::uint8_t> blob) const;

 private:
  std::filesystem::path key_folder_;
};

// The key folder rule over a given environment: the Data folder (user_folders.hpp) joined with
// "Zorvel", that is `XDG_DATA_HOME` when it is set to an absolute path (an empty or relative
// value is ignored, as the XDG rules say), else the home folder joined with ".local/share", where
// the home folder is `HOME` when it is an absolute path, else `account_home` (the password
// database's entry) when it is absolute. Nullopt when neither gives a folder.
std::optional<std::filesystem::path> secret_key_folder_from(
    const EnvLookup& env, const std::optional<std::filesystem::path>& account_home);

// The current user's key folder, from the process environment.
std::expected<std::filesystem::path, SecretError> secret_key_folder();

// Protection for the current user (the key folder from `secret_key_folder` on every call).
std::expected<SecretBytes, SecretError> dpapi_protect(std::span<const std::uint8_t> plain);
std::expected<SecretBytes, SecretError> dpapi_unprotect(std::span<const std::uint8_t> blob);

}  // namespace zorvel::platform
