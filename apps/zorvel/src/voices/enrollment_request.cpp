#include "voices/enrollment_request.hpp"

#include "voices/creation_receipts.hpp"
#include "zorvel/providers/session_runtime.hpp"
#include "zorvel/providers/voice_checks.hpp"

namespace zorvel::app {

namespace {

using providers::VoiceEnrollmentError;

template <typename T>
using Attempt = std::expected<T, VoiceEnrollmentError>;

bool result_unknown_of(const VoiceEnrollmentError& error) {
  return std::visit(
      [](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, providers::VoiceEnrollmentRequestFailed> ||
                      std::is_same_v<V, providers::VoiceEnrollmentRejected> ||
                      std::is_same_v<V, providers::VoiceEnrollmentInvalidResponse>) {
          return variant.result_unknown;
        } else {
          return false;
        }
      },
      error.value);
}

bool is_success_code(const nlohmann::json& code) {
  if (!code.is_number_integer()) return false;
  if (code.is_number_unsigned()) {
    const auto value = code.get<std::uint64_t>();
    return value == 0 || value == 20'000'000;
  }
  const auto value = code.get<std::int64_t>();
  return value == 0 || value == 20'000'000;
}

CreationResult failure(const VoiceEnrollmentError& error) { return enrollment_error_report(error); }

}  // namespace

CreationErrorReport enrollment_error_report(const VoiceEnrollmentError& error) {
  const bool unknown = result_unknown_of(error);
  return {error.text(), unknown ? 9 : 10, unknown};
}

nlohmann::json qwen_enrollment_body(std::string_view preferred_name, std::string_view language,
                                    std::span<const std::uint8_t> wav, std::string_view reference_text) {
  std::string data = "data:audio/wav;base64,";
  data += providers::base64_encode(wav);
  nlohmann::json input = {
      {"action", "create"},
      {"audio", {{"data", std::move(data)}}},
      {"language", std::string(language)},
      {"preferred_name", std::string(preferred_name)},
      {"target_model", std::string(providers::kQwenCloneTargetModel)},
  };
  if (!reference_text.empty()) input["text"] = std::string(reference_text);
  return nlohmann::json{
      {"input", std::move(input)},
      {"model", std::string(kQwenEnrollmentModel)},
      {"parameters", {{"voice_clone_mode", "normal"}}},
  };
}

boost::asio::awaitable<Attempt<nlohmann::json>> send_enrollment_request(const providers::EnrollmentHttpClient& http,
                                                                        std::string url, std::string api_key,
                                                                        nlohmann::json body, bool may_have_acted) {
  const providers::SensitiveHeaderValue bearer("Bearer " + api_key);
  auto text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto exchange = co_await http.post_json(std::move(url), "Authorization", bearer, std::move(text));
  auto reply = providers::classify_enrollment_exchange(exchange, may_have_acted, api_key);
  if (!reply) co_return std::unexpected(reply.error());
  // Here the status is 2xx and the reply is an object; its own code may still say no.
  const auto code = reply->find("code");
  if (code == reply->end() || is_success_code(*code)) co_return std::move(*reply);
  co_return std::unexpected(VoiceEnrollmentError{providers::VoiceEnrollmentRejected{
      providers::sanitize_enrollment_code(&*code, api_key), static_cast<std::uint16_t>(exchange.status), false}});
}

boost::asio::awaitable<CreationResult> create_cloned_voice(const CreationJob& job, const EnrollmentSettings& settings) {
  const auto* target = std::get_if<QwenCreationTarget>(&job.target);
  if (target == nullptr) co_return CreationErrorReport{"creation provider mismatch", 10, false};
  const std::string language = job.reference_english ? "en" : "zh";

  auto client = providers::QwenEnrollmentClient::create(job.api_key, target->scope, settings.limits);
  if (!client) co_return failure(client.error());

  static const std::vector<std::uint8_t> kNoBytes;
  const std::vector<std::uint8_t>& wav = job.reference ? job.reference->bytes : kNoBytes;
  if (auto refused = providers::validate_voice_reference(wav, true)) co_return failure(*refused);
  if (!is_qwen_preferred_name(target->preferred_name)) {
    co_return failure(VoiceEnrollmentError::invalid("qwen voice name must be 1..16 ASCII letters, digits or underscores"));
  }
  if (language != "zh" && language != "en") {
    co_return failure(VoiceEnrollmentError::invalid("voice reference language must be zh or en"));
  }
  if (!job.reference_text.empty() && count_scalars(job.reference_text) > kMaxReferenceTextChars) {
    co_return failure(VoiceEnrollmentError::invalid("voice reference text is too long"));
  }
  if (auto header = providers::validate_enrollment_api_key(job.api_key); !header) co_return failure(header.error());
  auto http = providers::build_enrollment_http_client(settings.limits);
  if (!http) co_return failure(http.error());

  std::string url = settings.endpoint_override.value_or(client->endpoint());
  auto body = qwen_enrollment_body(target->preferred_name, language, wav, job.reference_text);
  auto reply = co_await send_enrollment_request(*http, std::move(url), job.api_key, std::move(body), true);
  if (!reply) co_return failure(reply.error());

  const auto output = reply->find("output");
  if (output == reply->end()) co_return failure(VoiceEnrollmentError{providers::VoiceEnrollmentInvalidResponse{true}});
  auto voice = providers::qwen_voice_from_reply(*output, target->scope, true);
  if (!voice) co_return failure(voice.error());
  co_return std::move(*voice);
}

}  // namespace zorvel::app
