#pragma once
// The one error type of the translation engine and the provider sessions. Its text passes
// through redact_secrets (redaction.hpp) before anyone shows or logs it.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::base {

// The four provider sessions, in picker order (0 Doubao, 1 Gemini, 2 OpenAI, 3 Qwen).
enum class ProviderKind : std::uint8_t {
  DoubaoAst = 0,
  GeminiLiveTranslate = 1,
  OpenAiTranslate = 2,
  QwenLiveTranslate = 3,
};

// "DoubaoAst", "GeminiLiveTranslate", "OpenAiTranslate", "QwenLiveTranslate".
std::string_view provider_kind_name(ProviderKind kind) noexcept;

// 0..3 in picker order; nothing for any other number.
std::optional<ProviderKind> provider_kind_from_index(unsigned index) noexcept;

enum class EngineErrorKind : std::uint8_t {
  SampleRateMismatch = 0,
  Resample = 1,
  MissingKey = 2,
  Protocol = 3,
  Network = 4,
};

class EngineError {
 public:
  static EngineError sample_rate_mismatch(std::uint32_t got, std::uint32_t expected);
  static EngineError resample(std::string text);
  static EngineError missing_key(ProviderKind provider);
  static EngineError protocol(std::string text);
  static EngineError network(std::string text);

  EngineErrorKind kind() const noexcept { return kind_; }
  // SampleRateMismatch only (0 otherwise).
  std::uint32_t got() const noexcept { return got_; }
  std::uint32_t expected() const noexcept { return expected_; }
  // MissingKey only (DoubaoAst otherwise).
  ProviderKind provider() const noexcept { return provider_; }
  // Resample, Protocol and Network: the text they carry (empty otherwise).
  const std::string& message() const noexcept { return message_; }

  // The display text: "sample rate 48000 != 16000", "missing api key for GeminiLiveTranslate",
  // or the carried text. Not redacted: callers pass it through redact_secrets.
  std::string text() const;
  // The debugging form: the variant and its payload, e.g.
  // SampleRateMismatch { got: 48000, expected: 16000 } or Protocol("...").
  std::string debug() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  EngineError() = default;
  EngineErrorKind kind_ = EngineErrorKind::Protocol;
  std::uint32_t got_ = 0;
  std::uint32_t expected_ = 0;
  ProviderKind provider_ = ProviderKind::DoubaoAst;
  std::string message_;
};

}  // namespace zorvel::base

// fmt prints the display text ("{}").
template <>
struct fmt::formatter<zorvel::base::EngineError> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const zorvel::base::EngineError& error, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.text(), ctx);
  }
};
