/*
 * Builds engine errors through one factory per kind and renders them in a short form and a debug
 * form. Each factory sets the kind and just the fields that belong to it; text() and debug()
 * switch on the kind to choose which fields to read, so a new kind needs a factory and a case in
 * both.
 */
#include "zorvel/base/engine_error.hpp"

#include <utility>

namespace zorvel::base {

std::string_view provider_kind_name(ProviderKind kind) noexcept {
  // Without a default label the compiler can warn about an enumerator that has no case; the return
  // below covers values outside the enum's list.
  switch (kind) {
    case ProviderKind::DoubaoAst: return "DoubaoAst";
    case ProviderKind::GeminiLiveTranslate: return "GeminiLiveTranslate";
    case ProviderKind::OpenAiTranslate: return "OpenAiTranslate";
    case ProviderKind::QwenLiveTranslate: return "QwenLiveTranslate";
  }
  return "UnknownProvider";
}

// The limit and the cast depend on the enumerators being numbered 0 to 3 without a gap, so adding
// one means raising the limit.
std::optional<ProviderKind> provider_kind_from_index(unsigned index) noexcept {
  if (index > 3) return std::nullopt;
  return static_cast<ProviderKind>(index);
}

EngineError EngineError::sample_rate_mismatch(std::uint32_t got, std::uint32_t expected) {
  EngineError error;
  error.kind_ = EngineErrorKind::SampleRateMismatch;
  error.got_ = got;
  error.expected_ = expected;
  return error;
}

EngineError EngineError::resample(std::string text) {
  EngineError error;
  error.kind_ = EngineErrorKind::Resample;
  error.message_ = std::move(text);
  return error;
}

EngineError EngineError::missing_key(ProviderKind provider) {
  EngineError error;
  error.kind_ = EngineErrorKind::MissingKey;
  error.provider_ = provider;
  return error;
}

EngineError EngineError::protocol(std::string text) {
  EngineError error;
  error.kind_ = EngineErrorKind::Protocol;
  error.message_ = std::move(text);
  return error;
}

EngineError EngineError::network(std::string text) {
  EngineError error;
  error.kind_ = EngineErrorKind::Network;
  error.message_ = std::move(text);
  return error;
}

// Resample, protocol and network errors give just their message, so the kind cannot be told from
// this text; debug() names it. A mismatch of 44100 against 48000 reads "sample rate 44100 !=
// 48000".
std::string EngineError::text() const {
  switch (kind_) {
    case EngineErrorKind::SampleRateMismatch: return fmt::format("sample rate {} != {}", got_, expected_);
    case EngineErrorKind::MissingKey: return fmt::format("missing api key for {}", provider_kind_name(provider_));
    case EngineErrorKind::Resample:
    case EngineErrorKind::Protocol:
    case EngineErrorKind::Network: return message_;
  }
  return message_;
}

// Doubled braces print as single ones, and {:?} quotes and escapes the message, so a line break in
// it shows as \n.
std::string EngineError::debug() const {
  switch (kind_) {
    case EngineErrorKind::SampleRateMismatch:
      return fmt::format("SampleRateMismatch {{ got: {}, expected: {} }}", got_, expected_);
    case EngineErrorKind::MissingKey: return fmt::format("MissingKey({})", provider_kind_name(provider_));
    case EngineErrorKind::Resample: return fmt::format("Resample({:?})", message_);
    case EngineErrorKind::Protocol: return fmt::format("Protocol({:?})", message_);
    case EngineErrorKind::Network: return fmt::format("Network({:?})", message_);
  }
  return message_;
}

}  // namespace zorvel::base
