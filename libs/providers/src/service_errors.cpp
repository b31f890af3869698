/*
 * Runs service and connection texts through base::redact_secrets before they are shown as errors.
 */
#include "service_errors.hpp"

#include "zorvel/base/redaction.hpp"

namespace zorvel::providers {

std::string clean_service_text(std::string_view text, std::span<const std::string_view> secrets) {
  return base::redact_secrets(text, secrets);
}

base::EngineError clean_service_error(const base::EngineError& error, std::span<const std::string_view> secrets) {
  // The error is rebuilt by the factory of its own kind, so code that branches on kind() sees no
  // change.
  switch (error.kind()) {
    case base::EngineErrorKind::Network: return base::EngineError::network(clean_service_text(error.message(), secrets));
    case base::EngineErrorKind::Protocol: return base::EngineError::protocol(clean_service_text(error.message(), secrets));
    default: return error;
  }
}

}  // namespace zorvel::providers
