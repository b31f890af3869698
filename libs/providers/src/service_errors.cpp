#include "service_errors.hpp"

#include "zorvel/base/redaction.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <vector>

namespace zorvel::providers {

std::string clean_service_text(std::string_view text, std::span<const std::string_view> secrets) {
  std::string out(text);
  std::vector<std::string_view> known;
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    out = redact_credential(out, secret);
    known.push_back(secret);
  }
  return base::redact_secrets(out, known);
}

base::EngineError clean_service_error(const base::EngineError& error, std::span<const std::string_view> secrets) {
  switch (error.kind()) {
    case base::EngineErrorKind::Network: return base::EngineError::network(clean_service_text(error.message(), secrets));
    case base::EngineErrorKind::Protocol: return base::EngineError::protocol(clean_service_text(error.message(), secrets));
    default: return error;
  }
}

}  // namespace zorvel::providers
