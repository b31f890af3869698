/*
 * Derives a fixed-length text key from a folder path, so that different spellings of one folder,
 * such as "a/./b" and "a/b", give the same key.
 */
#include "zorvel/platform/user_folders.hpp"

#include "zorvel/base/hex.hpp"

#include <openssl/sha.h>

#include <array>
#include <system_error>

namespace zorvel::platform {

std::string folder_key(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::path resolved = std::filesystem::absolute(folder, ignored);
  // Resolves symlinks in the part that exists; on an error the absolute path stands.
  if (auto canonical = std::filesystem::weakly_canonical(resolved, ignored); !ignored) resolved = canonical;
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();  // "a/b/" as "a/b"
  const std::string text = resolved.string();
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  // Keeps the first 16 of the digest's 32 bytes.
  return base::hex_encode(std::span<const std::uint8_t>(digest.data(), 16));
}

}  // namespace zorvel::platform
