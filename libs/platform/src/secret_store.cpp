/*
 * Turns a SecretError into one line of English chosen by its kind. Only the Io text uses os_error,
 * giving both the system's wording and the number, so the field has no effect on the message of
 * another kind.
 */
#include "zorvel/platform/secret_store.hpp"

#include <fmt/format.h>

#include <cstring>

namespace zorvel::platform {

std::string SecretError::message() const {
  switch (kind) {
    case SecretErrorKind::Io:
      return fmt::format("protection key unavailable: {} (os error {})", std::strerror(os_error), os_error);
    case SecretErrorKind::NoKey:
      return "no protection key for this user: the data was protected by another user or on "
             "another machine";
    case SecretErrorKind::KeyDamaged:
      return "the protection key file does not hold a key";
    case SecretErrorKind::Rejected:
      return "the protected data was made with another key or has been altered";
    case SecretErrorKind::Malformed:
      return "not protected data of a known format";
    case SecretErrorKind::TooLarge:
      return "data too large to protect";
    case SecretErrorKind::Crypto:
      return "the cipher or the random source failed";
    case SecretErrorKind::NoKeyFolder:
      return "no folder for the protection key: neither XDG_DATA_HOME nor a home folder is set";
  }
  // Reached only when kind holds a value that no case names, since each case returns by itself.
  return "unknown protection failure";
}

}  // namespace zorvel::platform
