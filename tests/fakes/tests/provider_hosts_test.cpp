// The fake hosted service and the fake providers' hosts answer a Qwen live translation session
// the way the program starts one: through the hosted relay, or with a personal key at the Qwen
// host of its region through the system proxy; with the real-time clone voice (the program's
// default) or a system voice. The session confirms its voice, and the echo behind it speaks
// back what it hears.

#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/provider_hosts.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zorvel::fakes {
namespace {

using namespace std::chrono_literals;

const std::string kRealtimeTarget = "/api-ws/v1/realtime?model=qwen3.8-livetranslate-flash-realtime";

std::vector<std::string> certificate_names() {
  std::vector<std::string> names = {"localhost"};
  const auto& hosts = FakeProviderHosts::host_names();
  names.insert(names.end(), hosts.begin(), hosts.end());
  return names;
}

// 0.2 s of a loud 440 Hz tone, 16,000 Hz 16-bit mono: speech to the echo.
providers::SharedBytes loud_audio() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 3200; ++i) {
    const auto sample = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
    bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
  }
  return providers::make_shared_bytes(std::move(bytes));
}

// Sets an environment variable for the life of the object (the previous value comes back).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

enum class Access : std::uint8_t { Relay, PersonalKey };

struct SessionCase {
  const char* name;
  Access access;
  std::uint8_t region;  // 0 Singapore, 1 Beijing
  bool realtime_clone;
  const char* voice;
  friend void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }
};

class FakeQwenService : public ::testing::TestWithParam<SessionCase> {
 protected:
  FakeQwenService() {
    pki.trust();
    echo.set_script(qwen_echo_script());
  }

  TestPki pki{certificate_names(), {"127.0.0.1"}};
  FakeWsServer echo{{}};
  FakeProviderHosts hosts{{.pki = &pki, .realtime_port = echo.port()}};
  FakeHostedService service{{.pki = &pki, .provider_port = echo.port()}};
  ScopedEnv proxy{"https_proxy", hosts.proxy_url()};
  ScopedEnv direct{"no_proxy", "127.0.0.1,localhost"};
};

TEST_P(FakeQwenService, ConfirmsTheSessionsVoiceAndSpeaksBack) {
  const SessionCase& c = GetParam();
  providers::ProviderKeys keys;
  providers::SessionOptions options;
  options.qwen_voice = c.voice;
  options.qwen_realtime_clone = c.realtime_clone;
  options.qwen_region = c.region;
  if (c.access == Access::Relay) {
    options.hosted_relay = providers::HostedRelay{"wss://127.0.0.1:" + std::to_string(service.port()) +
                                                      "/v1/proxy/qwen/realtime",
                                                  service.sign_in().access_token, "meeting", false};
  } else {
    keys.dashscope_api_key = "sk-any-key";
  }
  // The runtime goes first: its end ends whatever of the session still runs on it.
  auto session = providers::start_provider_session(providers::ProviderKind::QwenLiveTranslate, keys, options);
  auto runtime = base::RuntimeThread::start("fake-test");
  ASSERT_TRUE(runtime) << runtime.error();
  auto [events_tx, events] = base::channel<providers::ProviderEvent>(providers::kProviderEventCapacity);
  auto started = boost::asio::co_spawn((*runtime)->executor(),
                                       session->start({"en", "zh"}, std::move(events_tx)), boost::asio::use_future);
  ASSERT_EQ(started.wait_for(20s), std::future_status::ready);
  const auto result = started.get();
  ASSERT_TRUE(result) << result.error().text();

  if (c.access == Access::PersonalKey) {
    const auto requests = hosts.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, kRealtimeTarget);
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer sk-any-key");
  }
  ASSERT_TRUE(session->push_audio({loud_audio(), 16000}));
  bool spoken = false;
  while (!spoken) {
    auto event = events.receive_blocking_for(10s);
    ASSERT_TRUE(event) << "the echo's speech";
    spoken = std::holds_alternative<providers::ProviderAudio>(*event);
  }
  session->finish();
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, FakeQwenService,
    ::testing::Values(SessionCase{"RelayRealtimeClone", Access::Relay, 1, true, "Tina"},
                      SessionCase{"RelaySystemVoice", Access::Relay, 1, false, "Serena"},
                      SessionCase{"PersonalKeyBeijingRealtimeClone", Access::PersonalKey, 1, true, "Tina"},
                      SessionCase{"PersonalKeySingaporeSystemVoice", Access::PersonalKey, 0, false, "Ethan"}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::fakes
