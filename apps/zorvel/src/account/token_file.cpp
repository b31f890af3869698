#include "account/token_file.hpp"

#include "account/account_texts.hpp"

#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/hex.hpp"
#include "zorvel/base/user_files.hpp"
#include "zorvel/base/utf8.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <unistd.h>

namespace zorvel::app {

namespace {

std::string system_text(int error_number) { return std::generic_category().message(error_number); }

// "<file>.<pid>.<hex>.tmp": a name no other save, in this process or another, uses.
std::string unique_temp_name(std::string_view file) {
  std::array<unsigned char, 8> random{};
  std::string suffix;
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) == 1) {
    suffix = base::hex_encode(random);
  } else {
    static std::atomic<unsigned long> counter{0};
    suffix = std::to_string(counter.fetch_add(1));
  }
  return std::string(file) + "." + std::to_string(::getpid()) + "." + suffix + ".tmp";
}

// Writes `blob` over `target` atomically: a temporary file of a unique name (exclusive, no link
// followed, 0600), flushed, renamed over it, the folder synced; removed again when a step fails.
std::expected<void, base::AtomicWriteError> write_secret_atomically(const std::filesystem::path& target,
                                                                   std::span<const std::uint8_t> blob) {
  base::AtomicWriteOptions options;
  options.temp_name = unique_temp_name(target.filename().string());
  options.exclusive = true;
  options.mode = 0600;
  options.remove_temp_on_failure = true;
  options.sync_directory = true;
  return base::write_file_atomically(target, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()),
                                     options);
}

}  // namespace

AuthTokenFile::AuthTokenFile(std::filesystem::path path, std::optional<platform::SecretStore> protection)
    : path_(std::move(path)), protection_(std::move(protection)) {}

namespace {

// The token that `path` holds (see AuthTokenFile::load).
std::expected<std::optional<std::string>, TokenLoadError> load_token(const std::filesystem::path& path,
                                                                    const std::optional<platform::SecretStore>& protection,
                                                                    bool follow_symlink) {
  auto bytes = base::read_regular_file(path, {.follow_symlink = follow_symlink});
  if (!bytes) {
    if (bytes.error().missing()) return std::optional<std::string>();
    return std::unexpected(TokenLoadError{std::string(account_text::kTokenFileUnreadable), bytes.error().message()});
  }
  const std::span<const std::uint8_t> blob(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto plain = protection ? protection->unprotect(blob) : platform::dpapi_unprotect(blob);
  if (!plain) {
    using Kind = platform::SecretErrorKind;
    const Kind kind = plain.error().kind;
    const bool data = kind == Kind::Malformed || kind == Kind::Rejected || kind == Kind::TooLarge;
    return std::unexpected(TokenLoadError{
        std::string(data ? account_text::kTokenStoreCorrupted : account_text::kTokenKeyUnavailable),
        plain.error().message()});
  }
  std::string token(plain->begin(), plain->end());
  if (!base::is_valid_utf8(token)) {
    return std::unexpected(
        TokenLoadError{std::string(account_text::kTokenStoreCorrupted), "the stored token is not UTF-8"});
  }
  return std::optional<std::string>(std::move(token));
}

}  // namespace

std::expected<std::optional<std::string>, TokenLoadError> AuthTokenFile::load() const {
  return load_token(path_, protection_, true);
}

bool holds_whole_token(const std::filesystem::path& file, const std::optional<platform::SecretStore>& protection) {
  const auto token = load_token(file, protection, false);
  return token && token->has_value();
}

std::expected<void, std::string> AuthTokenFile::set_aside_locked() {
  if (!keep_unreadable_) return {};
  const std::filesystem::path kept =
      path_.parent_path() / (std::string(kAuthTokenFileName) + ".unreadable-" + std::to_string(base::unix_ms_now()));
  if (::rename(path_.c_str(), kept.c_str()) != 0 && errno != ENOENT) return std::unexpected(system_text(errno));
  keep_unreadable_ = false;
  return {};
}

std::expected<void, TokenSaveError> AuthTokenFile::save(std::string_view refresh_token) {
  auto unwritable = [](std::string detail) {
    return std::unexpected(TokenSaveError{std::string(account_text::kTokenFileUnwritable), std::move(detail)});
  };
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return unwritable(fmt::format("cannot create {}: {}", path_.parent_path().string(), ec.message()));
  const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(refresh_token.data()),
                                            refresh_token.size());
  auto blob = protection_ ? protection_->protect(plain) : platform::dpapi_protect(plain);
  if (!blob) {
    return std::unexpected(TokenSaveError{std::string(account_text::kTokenKeyUnusable),
                                          "protecting the token: " + blob.error().message()});
  }
  std::lock_guard lock(mutex_);
  if (auto kept = set_aside_locked(); !kept) {
    return unwritable(fmt::format("cannot set {} aside: {}", path_.string(), kept.error()));
  }
  auto written = write_secret_atomically(path_, *blob);
  if (!written) return unwritable(written.error().message());
  return {};
}

void AuthTokenFile::remove() {
  clear_refresh();
  std::lock_guard lock(mutex_);
  if (!set_aside_locked()) return;  // the unreadable file stays where it is
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::optional<std::string> AuthTokenFile::unanswered_refresh(std::string_view token) const {
  auto noted = load_token(note_path(), protection_, false);
  if (!noted || !*noted) return std::nullopt;
  const std::string& text = **noted;
  const auto end = text.find('\n');
  if (end == std::string::npos || end == 0 || std::string_view(text).substr(end + 1) != token) return std::nullopt;
  return text.substr(0, end);
}

bool AuthTokenFile::note_refresh(std::string_view key, std::string_view token) {
  const std::string text = std::string(key) + "\n" + std::string(token);
  const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto blob = protection_ ? protection_->protect(plain) : platform::dpapi_protect(plain);
  if (!blob) return false;
  // Never written in place: whatever ends this process, the note that was there or this one
  // stands whole.
  return write_secret_atomically(note_path(), *blob).has_value();
}

void AuthTokenFile::clear_refresh() {
  std::error_code ignored;
  std::filesystem::remove(note_path(), ignored);
}

void AuthTokenFile::keep_before_replacing() {
  std::lock_guard lock(mutex_);
  keep_unreadable_ = true;
}

}  // namespace zorvel::app
