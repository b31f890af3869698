// The credentials file: its protected blob as the store opens it (the header checks, then an
// authenticated decryption with this user's key), and the TOML text inside it, which must write
// back and read back to the same record.
#include "fuzz_check.hpp"
#include "settings/credentials.hpp"
#include "zorvel/platform/secret_store.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace {

const zorvel::platform::SecretStore& store() {
  static const zorvel::platform::SecretStore secrets = [] {
    static char folder[] = "/tmp/zorvel-fuzz-key-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    zorvel::platform::SecretStore made{std::filesystem::path(folder) / "Zorvel"};
    const std::uint8_t probe[] = {1};
    (void)made.protect(probe);  // creates the key
    return made;
  }();
  return secrets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::app;
  (void)store().unprotect(std::span<const std::uint8_t>(data, size));

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto credentials = credentials_from_toml(text);
  if (!credentials) return 0;
  const auto written = credentials_to_toml(*credentials);
  FUZZ_CHECK(written);
  const auto again = credentials_from_toml(*written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *credentials);
  return 0;
}
