/*
 * Defines the same make_openai_session as openai_session.cpp, returning an UnbuiltSession, so a
 * program can link only one of the two.
 */
#include "unbuilt_session.hpp"

namespace zorvel::providers {

std::unique_ptr<ProviderSession> make_openai_session(const ProviderKeys&, const SessionOptions&, const RuntimeSettings&) {
  return std::make_unique<detail::UnbuiltSession>("OpenAI", 24000);
}

}  // namespace zorvel::providers
