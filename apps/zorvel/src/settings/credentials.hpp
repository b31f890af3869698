#pragma once
// The user's personal provider keys and the file that keeps them, `credentials.dpapi` in the
// settings folder: the TOML text of `Credentials`, protected for the current user
// (zorvel/platform/secret_store.hpp).
//
// The file is read once at start-up. An unreadable file (anything but a missing one) is
// remembered for the whole run, and `StoredCredentials` then refuses every key save, so a file
// that failed to decrypt or to parse is never overwritten. Error texts never carry any text of
// the file: only the kind of failure and, for TOML, a line and column.

#include "zorvel/platform/secret_store.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorvel::app {

// Personal keys in field order. An absent key is no key; an empty text is a present key.
struct Credentials {
  std::optional<std::string> doubao{};
  std::optional<std::string> gemini{};
  std::optional<std::string> openai{};
  std::optional<std::string> qwen{};

  bool operator==(const Credentials&) const = default;
};

// Provider index as the interface numbers it: 0 Doubao, 1 Gemini, 2 OpenAI, 3 Qwen.
// Nullptr for any other index.
std::optional<std::string>* credential_field(Credentials& credentials, int provider_index);

enum class CredentialsErrorKind {
  Io,           // the file or folder could not be examined, read, created or written
  Protection,   // protecting or unprotecting failed (another user's or a damaged file)
  InvalidData,  // the unprotected bytes are not UTF-8, not TOML, or not a `Credentials`
};

struct CredentialsError {
  CredentialsErrorKind kind = CredentialsErrorKind::Io;
  std::string message;  // never holds any text of the file
};

// TOML text of the record: the present keys as strings in field order. Fails (and produces no
// text) for a key that is not valid UTF-8, which could never be read back.
std::expected<std::string, CredentialsError> credentials_to_toml(const Credentials& credentials);

// Reads the TOML text of a record (a leading byte-order mark is skipped). Keys may come in any
// order; other keys are skipped; a known key with a value other than a string fails.
std::expected<Credentials, CredentialsError> credentials_from_toml(std::string_view text);

// Where the file lives and how it is protected.
struct CredentialsFile {
  std::filesystem::path folder;  // the settings folder
  // None: the current user's protection (`dpapi_protect` / `dpapi_unprotect`).
  std::optional<platform::SecretStore> secrets;
  // Names the temporary file of a save.
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };

  std::filesystem::path path() const { return folder / "credentials.dpapi"; }
};

// A missing file (or folder) gives a record with every key absent. Any other failure to
// examine or read the file is an error.
std::expected<Credentials, CredentialsError> load_credentials(const CredentialsFile& file);

// Creates the folder when needed, then replaces the file atomically through the temporary file
// `credentials.<process id>.<nanoseconds since the Unix epoch>.tmp`, created exclusively with
// mode 0600 beside it. A failed save leaves the file as it was; a temporary file left by a
// failed write is not removed.
std::expected<void, CredentialsError> save_credentials(const CredentialsFile& file,
                                                       const Credentials& credentials);

// The current user's file: the settings folder of the process environment, asked on every
// call (no folder variable at all ends the program, as for settings.toml), and the user's own
// protection.
CredentialsFile current_user_credentials_file();
std::expected<Credentials, CredentialsError> load_credentials();
std::expected<void, CredentialsError> save_credentials(const Credentials& credentials);

// The temporary file name of a save at `now`; fails for a clock set before 1970.
std::expected<std::string, CredentialsError> credentials_temp_name(
    std::chrono::system_clock::time_point now);

// Start-up's diagnostic lines (no key text: presence only).
struct CredentialPresence {
  bool doubao = false;
  bool qwen = false;
  bool qwen_workspace = false;
  bool gemini = false;
};
std::string credentials_presence_line(const CredentialPresence& presence);
std::string credentials_unreadable_line(const CredentialsError& error);

enum class KeySaveOutcome {
  Saved,       // in memory and in the file
  SaveFailed,  // in memory for this run; the file is unchanged
  Refused,     // the file was unreadable at start-up: nothing changed, nothing written
  UnknownProvider,  // an index outside 0 to 3: nothing changed, nothing written
};

struct KeySaveResult {
  KeySaveOutcome outcome = KeySaveOutcome::Saved;
  std::optional<CredentialsError> error;  // set for SaveFailed
};

// The stored credentials shared by start-up and the key-save handler, behind one lock that is
// held across every file write, so saves never overlap and the file always holds the record
// last changed.
class StoredCredentials {
 public:
  StoredCredentials(CredentialsFile file, Credentials credentials, bool readable);

  // Loads the file. On failure writes "ZORVEL_CREDENTIALS file unreadable: <error>" to
  // standard error and continues with no keys and the file marked unreadable for the run.
  static std::shared_ptr<StoredCredentials> load_at_startup(CredentialsFile file);

  // True when the start-up load succeeded (a missing file counts as loaded). Never changes.
  bool readable() const noexcept { return readable_; }
  Credentials snapshot() const;

  // Sets (or, for nullopt, removes) the key of one provider (index as for credential_field)
  // and saves the whole record while holding the lock. Refused without any change while the
  // file is unreadable. A failed save keeps the change in memory.
  KeySaveResult set_key(int provider_index, std::optional<std::string> key);

 private:
  const CredentialsFile file_;
  const bool readable_;
  mutable std::mutex mutex_;
  Credentials credentials_;
};

}  // namespace zorvel::app
