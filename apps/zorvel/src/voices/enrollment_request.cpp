#include "voices/enrollment_request.hpp"

#include "voices/creation_receipts.hpp"
#include "zorvel/base/base64.hpp"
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

CreationResult refusal(VoiceCreateErrorCode code) { return CreationErrorReport{std::string(), static_cast<int>(code), false}; }

boost::asio::awaitable<Attempt<nlohmann::json>> send_with_credential(const providers::EnrollmentHttpClient& http,
                                                                     std::string url, std::string header,
                                                                     const providers::SensitiveHeaderValue& credential,
                                                                     std::string_view api_key, nlohmann::json body,
                                                                     bool may_have_acted) {
  auto text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto exchange = co_await http.post_json(std::move(url), std::move(header), credential, std::move(text));
  auto reply = providers::classify_enrollment_exchange(exchange, may_have_acted, api_key);
  if (!reply) co_return std::unexpected(reply.error());
  // Here the status is 2xx and the reply is an object; its own code may still say no.
  const auto code = reply->find("code");
  if (code == reply->end() || is_success_code(*code)) co_return std::move(*reply);
  co_return std::unexpected(VoiceEnrollmentError{providers::VoiceEnrollmentRejected{
      providers::sanitize_enrollment_code(&*code, api_key), static_cast<std::uint16_t>(exchange.status), false}});
}

DoubaoCreationMetadata metadata_of(const providers::DoubaoSpeakerInfo& info) {
  DoubaoCreationMetadata metadata;
  metadata.speaker_id = info.speaker_id;
  metadata.state = info.state;
  if (info.model_ready) metadata.model_type = info.model_type;
  metadata.available_training_times = info.available_training_times;
  metadata.created_at_ms = info.created_at;
  return metadata;
}

// The Doubao endpoint requests go to, after the key check: the service's own or the override.
struct DoubaoRequestTarget {
  std::string endpoint;
  providers::EnrollmentHttpClient http;
};
Attempt<DoubaoRequestTarget> doubao_request_target(const std::string& api_key, const EnrollmentSettings& settings) {
  auto client = providers::DoubaoEnrollmentClient::create(api_key, settings.limits);
  if (!client) return std::unexpected(client.error());
  auto http = providers::build_enrollment_http_client(settings.limits);
  if (!http) return std::unexpected(http.error());
  return DoubaoRequestTarget{settings.doubao_endpoint_override.value_or(client->endpoint()), *http};
}

boost::asio::awaitable<Attempt<DoubaoSlotReport>> read_doubao_slot(const DoubaoRequestTarget& target,
                                                                    const std::string& api_key,
                                                                    const providers::DoubaoVoiceSlot& slot) {
  auto speaker = providers::doubao_speaker_field(slot);
  if (!speaker) co_return std::unexpected(speaker.error());
  auto reply = co_await send_doubao_request(target.http, target.endpoint + std::string(kDoubaoStatusPath), api_key,
                                            std::move(*speaker), false);
  if (!reply) co_return std::unexpected(reply.error());
  auto info = providers::parse_doubao_speaker_info(*reply, slot, false);
  if (!info) co_return std::unexpected(info.error());
  co_return DoubaoSlotReport{slot, metadata_of(*info)};
}

boost::asio::awaitable<CreationResult> create_doubao_voice(const CreationJob& job, const DoubaoCreationTarget& target,
                                                           const EnrollmentSettings& settings) {
  const std::string language = job.reference_english ? "en" : "zh";
  auto where = doubao_request_target(job.api_key, settings);
  if (!where) co_return failure(where.error());
  static const std::vector<std::uint8_t> kNoBytes;
  const std::vector<std::uint8_t>& wav = job.reference ? job.reference->bytes : kNoBytes;
  if (auto refused = providers::validate_voice_reference(wav, true)) co_return failure(*refused);
  if (!job.reference_text.empty() && count_scalars(job.reference_text) > kMaxReferenceTextChars) {
    co_return failure(VoiceEnrollmentError::invalid("voice reference text is too long"));
  }
  if (!job.preview_text.empty() && (count_scalars(job.preview_text) < kMinPreviewTextChars ||
                                    count_scalars(job.preview_text) > kMaxPreviewTextChars)) {
    co_return failure(VoiceEnrollmentError::invalid("voice preview text must have 4..300 characters"));
  }
  auto body = doubao_clone_body(target.slot, language, wav, job.reference_text, job.preview_text);
  if (!body) co_return failure(body.error());

  // What the slot holds decides whether an upload may train it.
  auto before = co_await read_doubao_slot(*where, job.api_key, target.slot);
  if (!before) co_return failure(before.error());
  const DoubaoCreationMetadata& now = before->metadata;
  if (now.state == DoubaoVoiceState::Active) co_return refusal(VoiceCreateErrorCode::DoubaoActive);
  if (now.available_training_times == 0u) co_return refusal(VoiceCreateErrorCode::NoTrainingLeft);
  if (now.state == DoubaoVoiceState::Training) co_return refusal(VoiceCreateErrorCode::Training);
  if (now.state == DoubaoVoiceState::Ready && !job.retrain_confirmed) {
    co_return refusal(VoiceCreateErrorCode::RetrainUnconfirmed);
  }

  auto reply = co_await send_doubao_request(where->http, where->endpoint + std::string(kDoubaoClonePath), job.api_key,
                                            std::move(*body), true);
  if (!reply) co_return failure(reply.error());
  auto info = providers::parse_doubao_speaker_info(*reply, target.slot, true);
  if (!info) co_return failure(info.error());
  co_return DoubaoSlotReport{target.slot, metadata_of(*info)};
}

}  // namespace

CreationErrorReport enrollment_error_report(const VoiceEnrollmentError& error) {
  const bool unknown = result_unknown_of(error);
  return {error.text(), unknown ? 9 : 10, unknown};
}

nlohmann::json qwen_enrollment_body(std::string_view preferred_name, std::string_view language,
                                    std::span<const std::uint8_t> wav, std::string_view reference_text) {
  std::string data = "data:audio/wav;base64,";
  data += base::base64_encode(wav);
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

std::expected<nlohmann::json, VoiceEnrollmentError> doubao_clone_body(const providers::DoubaoVoiceSlot& slot,
                                                                      std::string_view language,
                                                                      std::span<const std::uint8_t> wav,
                                                                      std::string_view reference_text,
                                                                      std::string_view preview_text) {
  auto body = providers::doubao_speaker_field(slot);
  if (!body) return std::unexpected(body.error());
  nlohmann::json audio = {{"data", base::base64_encode(wav)}, {"format", "wav"}};
  if (!reference_text.empty()) audio["text"] = std::string(reference_text);
  (*body)["audio"] = std::move(audio);
  if (!preview_text.empty()) (*body)["demo_text"] = std::string(preview_text);
  (*body)["language"] = std::string(language);
  (*body)["model_types"] = nlohmann::json::array({5});
  return std::move(*body);
}

boost::asio::awaitable<Attempt<nlohmann::json>> send_enrollment_request(const providers::EnrollmentHttpClient& http,
                                                                        std::string url, std::string api_key,
                                                                        nlohmann::json body, bool may_have_acted) {
  const providers::SensitiveHeaderValue bearer("Bearer " + api_key);
  co_return co_await send_with_credential(http, std::move(url), "Authorization", bearer, api_key, std::move(body),
                                          may_have_acted);
}

boost::asio::awaitable<Attempt<nlohmann::json>> send_doubao_request(const providers::EnrollmentHttpClient& http,
                                                                    std::string url, std::string api_key,
                                                                    nlohmann::json body, bool may_have_acted) {
  const providers::SensitiveHeaderValue key(api_key);
  co_return co_await send_with_credential(http, std::move(url), "X-Api-Key", key, api_key, std::move(body),
                                          may_have_acted);
}

boost::asio::awaitable<Attempt<DoubaoSlotReport>> query_doubao_slot(std::string api_key,
                                                                    providers::DoubaoVoiceSlot slot,
                                                                    EnrollmentSettings settings) {
  auto where = doubao_request_target(api_key, settings);
  if (!where) co_return std::unexpected(where.error());
  co_return co_await read_doubao_slot(*where, api_key, slot);
}

boost::asio::awaitable<CreationResult> create_cloned_voice(const CreationJob& job, const EnrollmentSettings& settings) {
  if (const auto* doubao = std::get_if<DoubaoCreationTarget>(&job.target)) {
    co_return co_await create_doubao_voice(job, *doubao, settings);
  }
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
