/*
 * Defines the same make_gemini_session as gemini_session.cpp, so a program links one of them.
 */
#include "unbuilt_session.hpp"

namespace zorvel::providers {

std::unique_ptr<ProviderSession> make_gemini_session(const ProviderKeys&, const SessionOptions&, const RuntimeSettings&) {
  return std::make_unique<detail::UnbuiltSession>("Gemini", 16000);
}

}  // namespace zorvel::providers
