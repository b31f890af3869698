#pragma once
// What a two-way or venue session of the whole program needs around it in a test: the fake
// hosted service with a signed-in account (ZORVEL_SERVER_URL points at it, auth.dpapi holds a
// valid refresh token), the Qwen echo service, the test session's virtual cables in the
// settings, and a way to read the archive's session files back.

#include "startup/app_harness.hpp"

#include "account/token_file.hpp"
#include "archive/session_record.hpp"

#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"

#include <cstdlib>
#include <future>
#include <fstream>
#include <string>
#include <vector>

namespace zorvel::app::testing {

// The test session's virtual cables (scripts/pulse-session.sh) as the settings name them.
inline constexpr std::string_view kTestCables =
    "[windows_audio]\n"
    "speak_render_id = \"ZorvelVirtualMic\"\n"
    "speak_capture_id = \"ZorvelVirtualMicSource\"\n"
    "listen_render_id = \"ZorvelMeetingBus\"\n"
    "listen_capture_id = \"ZorvelMeetingBus.monitor\"\n";

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The fake hosted service and the Qwen echo service, trusted through one test CA.
struct FakeServices {
  FakeServices() {
    pki.trust();
    qwen.set_script(fakes::qwen_echo_script());
  }
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeHostedService hosted{{.pki = &pki}};
  fakes::FakeWsServer qwen{{.tls = true, .pki = &pki}};
  ScopedEnv server_url{"ZORVEL_SERVER_URL", hosted.base_url()};

  std::string qwen_url() { return qwen.url("/api-ws/v1/realtime", "localhost"); }
  // A signed-in account in `home`: its refresh token in auth.dpapi.
  void sign_in(const PrivateHome& home) {
    std::filesystem::create_directories(home.settings_folder());
    const auto saved = AuthTokenFile(home.settings_folder() / "auth.dpapi").save(hosted.sign_in().refresh_token);
    if (!saved) throw std::runtime_error(saved.error().detail);
  }
};

// Real provider sessions aimed at the echo service.
struct EchoSessions final : engine::SessionSource {
  explicit EchoSessions(std::string to, providers::RuntimeSettings settings = {})
      : url(std::move(to)), runtime(settings) {}
  std::string url;
  providers::RuntimeSettings runtime;
  std::expected<providers::SessionOptions, engine::EngineError> resolve_session_voice(
      engine::ProviderKind, const providers::ProviderKeys&) override {
    providers::SessionOptions options;
    options.endpoint_override = url;
    return options;
  }
  std::expected<std::unique_ptr<providers::ProviderSession>, engine::EngineError> make_session(
      engine::ProviderKind kind, const providers::ProviderKeys& keys, const providers::SessionOptions& options) override {
    return providers::start_provider_session(kind, keys, options, runtime);
  }
};

// A short English sentence spoken into the test session's microphone (its feed sink), on a
// thread of its own; true once it was made and played.
inline std::future<bool> speak_into_microphone(const PrivateHome& home) {
  const std::string wav = (home.root() / "speech.wav").string();
  return std::async(std::launch::async, [wav] {
    return std::system(("espeak-ng -w '" + wav + "' 'Good morning everyone.'").c_str()) == 0 &&
           std::system(("paplay --device=ZorvelMicFeed '" + wav + "'").c_str()) == 0;
  });
}

// The names under `home`, for failure messages.
inline std::string archive_listing(const PrivateHome& home) {
  std::string names;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(home.root(), ignored)) {
    names += entry.path().string() + "\n";
  }
  return names;
}

// Every session file of the archive in `home`, parsed.
inline std::vector<Session> archived_sessions(const PrivateHome& home) {
  std::vector<Session> sessions;
  const fs::path folder = home.settings_folder() / "sessions";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (auto session = parse_session(text)) sessions.push_back(std::move(*session));
  }
  return sessions;
}

}  // namespace zorvel::app::testing
