/*
 * Puts the fake provider services behind one HTTPS server and gives a CONNECT proxy that server's
 * port. Requests are told apart by path alone: the Doubao voice prefix goes to its own service,
 * and other requests get the Qwen voice creation answer. Realtime websockets are carried to a
 * separate port when one is given.
 */
#include "zorvel/fakes/provider_hosts.hpp"

#include <string_view>

namespace zorvel::fakes {

namespace {

// Where the Doubao voice requests go on the providers' hosts.
constexpr std::string_view kDoubaoVoicePaths = "/api/v3/tts/";

// The Qwen live translation endpoint, the same on every Qwen host.
constexpr std::string_view kQwenRealtimeTarget = "/api-ws/v1/realtime?model=qwen3.8-livetranslate-flash-realtime";

// What the Qwen enrollment service answers for a created voice.
const std::string kQwenVoiceCreated =
    R"({"output":{"voice":"qwen-tts-vc-journey-7f3a","target_model":"qwen3.8-livetranslate-flash-realtime",)"
    R"("gmt_create":"2026-12-17 10:00:00"},"request_id":"req-1","usage":{"count":1}})";

// The target must match exactly, query included, and a token must follow the scheme: "Bearer x"
// has 8 characters against the prefix's 7 and passes.
bool qwen_realtime_request(const RecordedHttpRequest& request) {
  const auto authorization = request.header("Authorization");
  return request.target == kQwenRealtimeTarget && authorization && authorization->starts_with("Bearer ") &&
         authorization->size() > std::string_view("Bearer ").size();
}

}  // namespace

const std::vector<std::string>& FakeProviderHosts::host_names() {
  static const std::vector<std::string> names = {"dashscope.aliyuncs.com", "dashscope-intl.aliyuncs.com",
                                                 "openspeech.bytedance.com"};
  return names;
}

FakeProviderHosts::FakeProviderHosts(Options options)
    : doubao_voices_(std::make_unique<FakeDoubaoVoiceService>(*options.pki)),
      hosts_(std::make_unique<FakeHttpsServer>(*options.pki)) {
  doubao_voices_->add_prepaid_slot("S_ZorvelFake01");
  // The handler keeps a plain pointer and runs on the server's thread, so the voice service has to
  // outlive `hosts_`.
  hosts_->set_handler([doubao = doubao_voices_.get()](const RecordedHttpRequest& request) {
    if (request.target.starts_with(kDoubaoVoicePaths)) return doubao->reply_to(request);
    return FakeHttpsReply{.status = 200, .body = kQwenVoiceCreated};
  });
  // With port 0 nothing is carried, and an upgrade request is answered by the handler like any
  // other.
  if (options.realtime_port != 0) hosts_->carry_websockets(options.realtime_port, qwen_realtime_request);
  proxy_ = std::make_unique<FakeConnectProxy>(FakeConnectProxy::Options{.route_port = hosts_->port()});
}

}  // namespace zorvel::fakes
