#pragma once
// The engine reports the same errors as the provider sessions; both live in the base library.

#include "zorvel/base/engine_error.hpp"
#include "zorvel/base/redaction.hpp"

namespace zorvel::engine {

using base::EngineError;
using base::EngineErrorKind;
using base::ProviderKind;
using base::provider_kind_from_index;
using base::provider_kind_name;
using base::redact_secrets;

}  // namespace zorvel::engine
