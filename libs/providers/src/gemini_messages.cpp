/*
 * Builds the URL and JSON texts sent to the Gemini live translation service and turns its replies
 * into parsed messages. The functions share no state; the session code uses the URL and setup
 * first, then gemini_setup_reply until the setup is acknowledged, and after that the audio and
 * parse functions. Malformed JSON raises no exception, because parsing runs with exceptions off.
 */
#include "zorvel/providers/gemini_messages.hpp"

#include "json_messages.hpp"
#include "zorvel/base/base64.hpp"
#include "zorvel/base/hex.hpp"

#include <algorithm>

namespace zorvel::providers {

using nlohmann::json;

bool is_gemini_target(std::string_view code) noexcept {
  // Refused before the search, so the result is false whether or not the table lists this code.
  if (code == "cmn-CN") return false;
  return std::find(kGeminiTargetLanguages.begin(), kGeminiTargetLanguages.end(), code) != kGeminiTargetLanguages.end();
}

// Keeps the unreserved characters of RFC 3986 and encodes the other bytes, so "a+b/" becomes
// "a%2Bb%2F".
std::string percent_encode_query_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could be negative in the
    // comparisons and the hex call.
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      base::append_hex(out, b, base::HexCase::Upper);
    }
  }
  return out;
}

// An override is returned as it is, without the key being added.
std::string gemini_endpoint_url(const std::optional<std::string>& endpoint_override, std::string_view key) {
  if (endpoint_override) return *endpoint_override;
  return "wss://" + std::string(kGeminiDefaultHost) + std::string(kGeminiEndpointPath) + "?key=" +
         percent_encode_query_value(key);
}

json build_gemini_setup(std::string_view target) {
  json generation = {{"responseModalities", json::array({"AUDIO"})},
                     {"translationConfig", {{"echoTargetLanguage", true}, {"targetLanguageCode", std::string(target)}}}};
  // json::object() is needed for the empty entries, since a default-constructed json would be
  // written as null.
  json setup = {{"generationConfig", std::move(generation)},
                {"inputAudioTranscription", json::object()},
                {"model", std::string(kGeminiModel)},
                {"outputAudioTranscription", json::object()}};
  return json{{"setup", std::move(setup)}};
}

// Base64 grows the audio by a third: 3,200 bytes become 4,268 characters.
std::string build_gemini_audio_message(std::span<const std::uint8_t> pcm) {
  const json message = {
      {"realtimeInput", {{"audio", {{"data", base::base64_encode(pcm)}, {"mimeType", std::string(kGeminiAudioMimeType)}}}}}};
  return gemini_text(message);
}

std::string gemini_text(const json& message) { return compact_json_text(message); }

GeminiSetupReply gemini_setup_reply(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  // Tested before the word search, so an acknowledgement that happens to contain "error" still
  // counts as one.
  if (!value.is_discarded() && value.is_object() && value.contains("setupComplete")) return GeminiSetupReply::Acknowledged;
  // Searches the raw text, which also catches error replies that are not JSON.
  if (text.find("error") != std::string_view::npos) return GeminiSetupReply::Failed;
  return GeminiSetupReply::Skip;
}

namespace {

// The non-empty string at `pointer`, or nothing.
const std::string* non_empty_string(const json& value, const char* pointer) {
  const json::json_pointer p(pointer);
  // Checks the whole path, so the at() below finds its item and does not throw.
  if (!value.contains(p)) return nullptr;
  const json& item = value.at(p);
  if (!item.is_string() || item.get_ref<const std::string&>().empty()) return nullptr;
  // Points into `value`, so it is valid only as long as that document.
  return &item.get_ref<const std::string&>();
}

}  // namespace

// One message can give several results, in the order input transcript, translated transcript,
// audio parts.
std::vector<ParsedServerMessage> parse_gemini_message(std::string_view text) {
  std::vector<ParsedServerMessage> out;
  // Found in the raw text, and nothing else in the message is then reported. A transcript quoting
  // the word does not match, because JSON puts a backslash before its closing quote.
  if (text.find("\"goAway\"") != std::string_view::npos) {
    out.emplace_back(ParsedNotice{"goAway"});
    return out;
  }
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return out;
  if (const auto* input = non_empty_string(value, "/serverContent/inputTranscription/text")) {
    out.emplace_back(ParsedTranscript{*input, false, TranscriptStage::Final});
  }
  if (const auto* output = non_empty_string(value, "/serverContent/outputTranscription/text")) {
    out.emplace_back(ParsedTranscript{*output, true, TranscriptStage::Final});
  }
  const json::json_pointer parts_pointer("/serverContent/modelTurn/parts");
  if (value.contains(parts_pointer) && value.at(parts_pointer).is_array()) {
    for (const json& part : value.at(parts_pointer)) {
      // Each level's type is checked first, so a malformed part is skipped and the parts after it
      // are still read.
      if (!part.is_object()) continue;
      const auto inline_data = part.find("inlineData");
      if (inline_data == part.end() || !inline_data->is_object()) continue;
      const auto data = inline_data->find("data");
      if (data == inline_data->end() || !data->is_string()) continue;
      if (auto bytes = base::base64_decode(data->get_ref<const std::string&>())) {
        out.emplace_back(ParsedSpeechAudio{std::move(*bytes)});
      }
    }
  }
  return out;
}

}  // namespace zorvel::providers
