#include "zorvel/providers/voice_enrollment.hpp"

#include "zorvel/providers/qwen_workspace.hpp"
#include "zorvel/base/white_space.hpp"

#include <boost/beast/http/verb.hpp>

namespace zorvel::providers {

namespace asio = boost::asio;

namespace {

bool code_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::expected<SensitiveHeaderValue, VoiceEnrollmentError> validate_enrollment_api_key(std::string_view key) {
  if (base::trim_white_space(key).empty()) return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentKeyMissing{}});
  for (char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != 9) || b == 127) {
      return std::unexpected(VoiceEnrollmentError::invalid("invalid voice enrollment api key"));
    }
  }
  return SensitiveHeaderValue(std::string(key));
}

std::expected<std::string, VoiceEnrollmentError> qwen_enrollment_url(const QwenVoiceScope& scope) {
  const bool intl = scope.region == QwenRegion::intl;
  std::string host;
  if (!scope.workspace_id.empty()) {
    if (!is_qwen_workspace_label(scope.workspace_id)) {
      return std::unexpected(VoiceEnrollmentError::invalid("invalid qwen voice workspace"));
    }
    host = scope.workspace_id + "." + std::string(intl ? kQwenIntlWorkspaceDomain : kQwenBeijingWorkspaceDomain);
  } else {
    host = std::string(intl ? kQwenIntlDefaultHost : kQwenBeijingDefaultHost);
  }
  return "https://" + host + std::string(kQwenEnrollmentPath);
}

std::optional<VoiceEnrollmentError> validate_voice_reference(std::span<const std::uint8_t> bytes, bool as_base64) {
  auto tag = [&](std::size_t at, std::string_view text) {
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (bytes.size() < kVoiceReferenceMinBytes || !tag(0, "RIFF") || !tag(8, "WAVE")) {
    return VoiceEnrollmentError::invalid("voice reference must be a WAV file");
  }
  const std::size_t groups = (bytes.size() + 2) / 3;
  if (bytes.size() >= kVoiceReferenceMaxBytes || (as_base64 && groups > kVoiceReferenceMaxBase64Groups)) {
    return VoiceEnrollmentError::invalid("voice reference exceeds upload size limit");
  }
  return std::nullopt;
}

std::optional<std::string> sanitize_enrollment_code(const nlohmann::json* code, std::string_view api_key) {
  if (code == nullptr) return std::nullopt;
  std::string text;
  if (code->is_number()) {
    text = code->dump();
  } else if (code->is_string()) {
    text = code->get<std::string>();
  } else {
    return std::nullopt;
  }
  if (text.empty() || text.size() > 80 || api_key.empty()) return std::nullopt;
  if (text.find(api_key) != std::string::npos) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), code_char)) return std::nullopt;
  return text;
}

std::expected<nlohmann::json, VoiceEnrollmentError> classify_enrollment_exchange(const EnrollmentExchange& ex,
                                                                                bool state_changing,
                                                                                std::string_view api_key) {
  using O = EnrollmentExchange::Outcome;
  const bool success = ex.status >= 200 && ex.status <= 299;
  switch (ex.outcome) {
    case O::NotSent:
      return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentRequestFailed{false, false}});
    case O::Failed:
      return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentRequestFailed{false, state_changing}});
    case O::TimedOut:
      return std::unexpected(
          VoiceEnrollmentError{VoiceEnrollmentRequestFailed{true, state_changing && ex.request_started}});
    case O::Unreadable:
      return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentInvalidResponse{state_changing}});
    case O::Oversized:
    case O::Answered:
      break;
  }
  if (!success && ex.status != 0) {
    std::optional<std::string> code;
    if (ex.outcome == O::Answered) {
      const auto reply = nlohmann::json::parse(ex.body, nullptr, false);
      if (reply.is_object()) {
        const auto it = reply.find("code");
        code = sanitize_enrollment_code(it == reply.end() ? nullptr : &*it, api_key);
      }
    }
    const bool client_error = ex.status >= 400 && ex.status <= 499;
    return std::unexpected(
        VoiceEnrollmentError{VoiceEnrollmentRejected{std::move(code), static_cast<std::uint16_t>(ex.status),
                                                     state_changing && !client_error}});
  }
  if (ex.outcome == O::Oversized) {
    return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentInvalidResponse{state_changing}});
  }
  auto reply = nlohmann::json::parse(ex.body, nullptr, false);
  if (!reply.is_object()) return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentInvalidResponse{state_changing}});
  return reply;
}

asio::awaitable<EnrollmentExchange> EnrollmentHttpClient::post_json(std::string url, std::string credential_header,
                                                                    const SensitiveHeaderValue& credential,
                                                                    std::string body) const {
  auto client = HttpsClient::create({limits_.connect, limits_.request, limits_.max_reply_bytes, limits_.clock});
  if (!client) co_return EnrollmentExchange{};
  HttpsRequest request;
  request.method = boost::beast::http::verb::post;
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}, {std::move(credential_header), credential.expose()}};
  request.body = std::move(body);
  co_return co_await client->send(std::move(request));
}

std::expected<EnrollmentHttpClient, VoiceEnrollmentError> build_enrollment_http_client(EnrollmentLimits limits) {
  if (!make_client_tls_context()) {
    return std::unexpected(VoiceEnrollmentError::invalid("cannot initialize voice enrollment client"));
  }
  return EnrollmentHttpClient(limits);
}

std::expected<DoubaoEnrollmentClient, VoiceEnrollmentError> DoubaoEnrollmentClient::create(std::string api_key,
                                                                                            EnrollmentLimits limits) {
  if (auto checked = validate_enrollment_api_key(api_key); !checked) return std::unexpected(checked.error());
  auto http = build_enrollment_http_client(limits);
  if (!http) return std::unexpected(http.error());
  return DoubaoEnrollmentClient(std::move(api_key), *http);
}

asio::awaitable<std::expected<nlohmann::json, VoiceEnrollmentError>> DoubaoEnrollmentClient::post(
    std::string path, nlohmann::json body, bool state_changing) const {
  std::string url = endpoint_ + path;
  std::string header = "X-Api-Key";
  std::string text = body.dump();
  auto ex = co_await http_.post_json(std::move(url), std::move(header), api_key_, std::move(text));
  co_return classify_enrollment_exchange(ex, state_changing, api_key_.expose());
}

std::expected<QwenEnrollmentClient, VoiceEnrollmentError> QwenEnrollmentClient::create(std::string api_key,
                                                                                        QwenVoiceScope scope,
                                                                                        EnrollmentLimits limits) {
  if (auto checked = validate_enrollment_api_key(api_key); !checked) return std::unexpected(checked.error());
  auto url = qwen_enrollment_url(scope);
  if (!url) return std::unexpected(url.error());
  auto http = build_enrollment_http_client(limits);
  if (!http) return std::unexpected(http.error());
  return QwenEnrollmentClient(std::move(api_key), std::move(scope), std::move(*url), *http);
}

asio::awaitable<std::expected<nlohmann::json, VoiceEnrollmentError>> QwenEnrollmentClient::post(
    nlohmann::json body, bool state_changing) const {
  const SensitiveHeaderValue bearer("Bearer " + api_key_);
  std::string url = endpoint_;
  std::string header = "Authorization";
  std::string text = body.dump();
  auto ex = co_await http_.post_json(std::move(url), std::move(header), bearer, std::move(text));
  co_return classify_enrollment_exchange(ex, state_changing, api_key_);
}

}  // namespace zorvel::providers
