#pragma once
// What a session does with the texts a service (or the connection to it) sends back before
// they become an error: the session's own secrets and anything that looks like a credential
// are cut out.

#include "zorvel/base/engine_error.hpp"

#include <span>
#include <string>
#include <string_view>

namespace zorvel::providers {

// base::redact_secrets with `secrets` as the known ones (an empty one matches nothing).
std::string clean_service_text(std::string_view text, std::span<const std::string_view> secrets);

inline std::string clean_service_text(std::string_view text, std::string_view credential) {
  return clean_service_text(text, std::span<const std::string_view>(&credential, 1));
}

// A Network or Protocol error with its text cleaned as above; any other error as it is.
base::EngineError clean_service_error(const base::EngineError& error, std::span<const std::string_view> secrets);

inline base::EngineError clean_service_error(const base::EngineError& error, std::string_view credential) {
  return clean_service_error(error, std::span<const std::string_view>(&credential, 1));
}

}  // namespace zorvel::providers
