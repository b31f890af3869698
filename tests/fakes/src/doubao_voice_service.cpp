#include "zorvel/fakes/doubao_voice_service.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvel::fakes {

namespace {

constexpr std::string_view kBase = "/api/v3/tts";

struct Voice {
  bool postpaid = false;
  std::string speaker_id;
  int status = 0;
  std::uint32_t training_times = 10;
  std::uint64_t created_ms = 0;
  unsigned queries_since_upload = 0;
  bool training = false;  // an upload waits for its status queries
};

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

FakeHttpsReply answer(unsigned status, const nlohmann::json& body) { return {FakeHttpsReply::Action::Answer, status, body.dump()}; }

FakeHttpsReply refusal(unsigned status, std::string_view code, std::string_view message) {
  return answer(status, {{"code", code}, {"message", message}});
}

// The bytes of standard base64 text, or none when it is not that.
std::optional<std::string> decode_base64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  if (text.ends_with("==")) size -= 2;
  else if (text.ends_with("=")) size -= 1;
  out.resize(size);
  return out;
}

}  // namespace

struct FakeDoubaoVoiceService::Model {
  mutable std::mutex mutex;
  std::map<std::string, Voice> slots;  // by slot id (prepaid id or post-paid name)
  unsigned training_queries = 1;
  unsigned next_speaker = 1;
  std::string demo_base;

  nlohmann::json speaker(const std::string& id, const Voice& voice) const {
    nlohmann::json out = {{"status", voice.status}, {"available_training_times", voice.training_times}};
    if (!voice.speaker_id.empty()) out["speaker_id"] = voice.speaker_id;
    if (voice.postpaid) out["custom_speaker_id"] = id;
    if (voice.created_ms != 0) out["create_time"] = voice.created_ms;
    nlohmann::json status = nlohmann::json::array();
    if (voice.status == 2 || voice.status == 4) {
      status.push_back({{"model_type", 5}, {"demo_audio", demo_base + "/demo/" + voice.speaker_id + ".wav"}});
    }
    out["speaker_status"] = std::move(status);
    return out;
  }

  // The slot a request names: its id and whether it is a post-paid name; none when malformed.
  static std::optional<std::pair<std::string, bool>> slot_of(const nlohmann::json& body) {
    const auto speaker = body.find("speaker_id");
    if (speaker == body.end() || !speaker->is_string()) return std::nullopt;
    if (*speaker == "custom_speaker_id") {
      const auto custom = body.find("custom_speaker_id");
      if (custom == body.end() || !custom->is_string() || custom->get<std::string>().empty()) return std::nullopt;
      return std::pair{custom->get<std::string>(), true};
    }
    if (speaker->get<std::string>().empty()) return std::nullopt;
    return std::pair{speaker->get<std::string>(), false};
  }

  FakeHttpsReply handle(const RecordedHttpRequest& request) {
    const auto key = request.header("X-Api-Key");
    if (!key || key->empty()) return refusal(401, "45000010", "missing api key");
    if (request.method != "POST") return refusal(405, "MethodNotAllowed", "POST only");
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refusal(400, "InvalidParameter", "body is not a JSON object");
    const auto slot = slot_of(body);
    if (!slot) return refusal(400, "InvalidParameter", "no speaker");
    const auto& [id, postpaid] = *slot;
    std::lock_guard lock(mutex);
    if (request.target == std::string(kBase) + "/get_voice") return status(id, postpaid);
    if (request.target == std::string(kBase) + "/voice_clone") return upload(body, id, postpaid);
    return refusal(404, "NotFound", "no such route");
  }

  FakeHttpsReply status(const std::string& id, bool postpaid) {
    const auto found = slots.find(id);
    if (found == slots.end() || found->second.postpaid != postpaid) {
      Voice none;
      none.postpaid = postpaid;
      none.speaker_id = postpaid ? std::string() : id;
      return answer(200, speaker(id, none));
    }
    Voice& voice = found->second;
    if (voice.training && ++voice.queries_since_upload >= training_queries) {
      voice.training = false;
      voice.status = 2;
    }
    return answer(200, speaker(id, voice));
  }

  FakeHttpsReply upload(const nlohmann::json& body, const std::string& id, bool postpaid) {
    const auto audio = body.find("audio");
    if (audio == body.end() || !audio->is_object() || audio->value("format", "") != "wav" ||
        !audio->contains("data") || !(*audio)["data"].is_string()) {
      return refusal(400, "InvalidParameter", "audio");
    }
    const auto wav = decode_base64((*audio)["data"].get<std::string>());
    if (!wav || wav->size() < 44 || wav->compare(0, 4, "RIFF") != 0 || wav->compare(8, 4, "WAVE") != 0) {
      return refusal(400, "InvalidParameter", "audio is not a WAV file");
    }
    const std::string language = body.value("language", "");
    if (language != "zh" && language != "en") return refusal(400, "InvalidParameter", "language");
    const auto types = body.find("model_types");
    if (types == body.end() || !types->is_array() || std::find(types->begin(), types->end(), nlohmann::json(5)) == types->end()) {
      return refusal(400, "InvalidParameter", "model_types");
    }
    auto found = slots.find(id);
    if (found == slots.end()) {
      if (!postpaid) return refusal(400, "SlotNotFound", "no such prepaid slot");
      Voice made;
      made.postpaid = true;
      made.speaker_id = "S_fake" + std::to_string(next_speaker++);
      found = slots.emplace(id, made).first;
    }
    Voice& voice = found->second;
    if (voice.status == 4) return refusal(400, "VoiceActive", "the voice is active");
    if (voice.training_times == 0) return refusal(400, "NoTrainingTimes", "no training attempts left");
    --voice.training_times;
    voice.status = 1;
    voice.training = true;
    voice.queries_since_upload = 0;
    voice.created_ms = now_ms();
    return answer(200, speaker(id, voice));
  }
};

FakeDoubaoVoiceService::FakeDoubaoVoiceService(const TestPki& pki)
    : server_(pki), model_(std::make_shared<Model>()) {
  model_->demo_base = server_.url("");
  server_.set_handler([model = model_](const RecordedHttpRequest& request) { return model->handle(request); });
}

FakeDoubaoVoiceService::~FakeDoubaoVoiceService() = default;

std::string FakeDoubaoVoiceService::endpoint(std::string_view host) const { return server_.url(kBase, host); }

void FakeDoubaoVoiceService::add_prepaid_slot(std::string id, std::uint32_t training_times) {
  std::lock_guard lock(model_->mutex);
  Voice voice;
  voice.speaker_id = id;
  voice.training_times = training_times;
  model_->slots.insert_or_assign(std::move(id), voice);
}

void FakeDoubaoVoiceService::set_training_queries(unsigned queries) {
  std::lock_guard lock(model_->mutex);
  model_->training_queries = std::max(queries, 1u);
}

void FakeDoubaoVoiceService::set_state(std::string_view id, int status) {
  std::lock_guard lock(model_->mutex);
  const auto found = model_->slots.find(std::string(id));
  if (found == model_->slots.end()) return;
  found->second.status = status;
  found->second.training = false;
  if (found->second.created_ms == 0) found->second.created_ms = now_ms();
}

std::vector<RecordedHttpRequest> FakeDoubaoVoiceService::requests() const { return server_.requests(); }

FakeHttpsReply FakeDoubaoVoiceService::reply_to(const RecordedHttpRequest& request) { return model_->handle(request); }

std::size_t FakeDoubaoVoiceService::count(std::string_view target) const {
  const auto all = server_.requests();
  return static_cast<std::size_t>(
      std::ranges::count_if(all, [&](const RecordedHttpRequest& request) { return request.target == target; }));
}

}  // namespace zorvel::fakes
