/*
 * Defines the same make_doubao_session as doubao_session.cpp, so a program links one of them.
 */
#include "unbuilt_session.hpp"

namespace zorvel::providers {

std::unique_ptr<ProviderSession> make_doubao_session(const ProviderKeys&, const SessionOptions&, const RuntimeSettings&) {
  return std::make_unique<detail::UnbuiltSession>("Doubao", 16000);
}

}  // namespace zorvel::providers
