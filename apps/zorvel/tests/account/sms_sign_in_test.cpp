// SMS sign-in and phone binding against the fake hosted service: request bodies byte for byte,
// idempotency keys, cancels before and during a request, the account-switch guard and the
// phone conflict text.

#include "account/sign_in_jobs.hpp"

#include "account_test_support.hpp"

#include "account/account_texts.hpp"

#include "zorvel/engine/session_commands.hpp"
#include "zorvel/languages/ui_text.hpp"

#include <fstream>
#include <future>
#include <regex>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::HostedServiceTest;
using testing::run;
using Action = fakes::HostedReply::Action;

class SmsFlow : public HostedServiceTest {
 protected:
  CancelReceiver quiet() {
    auto [signal, receiver] = engine::StopSignal::create();
    kept_.push_back(std::move(signal));
    return receiver;
  }
  template <typename T>
  std::future<T> start(boost::asio::awaitable<T> job) {
    return std::async(std::launch::async, [job = std::move(job)]() mutable { return run(std::move(job)); });
  }
  std::vector<fakes::RecordedHttpRequest> requests_to(std::string_view path) const {
    std::vector<fakes::RecordedHttpRequest> out;
    for (auto& r : service.requests()) {
      if (r.target == path) out.push_back(r);
    }
    return out;
  }
  // Signed in with the profile read.
  AccountClient profiled_client() {
    AccountClient c = signed_in_client();
    if (!run(c.fetch_profile())) throw std::runtime_error("profile");
    return c;
  }

  std::vector<engine::StopSignal> kept_;
};

TEST_F(SmsFlow, CodeRequestAndSignInWithTheirBodies) {
  AccountClient c = client();
  auto sent = run(run_sms_send(c, "+8613800000000", quiet()));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->challenge_id, "challenge-1");
  auto signed_in = run(run_sms_verify(c, sent->challenge_id, "123456", quiet()));
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in->profile.user.id, "user-1");
  EXPECT_EQ(stored_token(), signed_in->refresh_token);

  const auto send = requests_to("/v1/auth/sms/send");
  ASSERT_EQ(send.size(), 1u);
  EXPECT_EQ(send[0].body, R"({"phone":"+8613800000000"})");
  EXPECT_EQ(send[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(send[0].header("Authorization"));
  const auto verify = requests_to("/v1/auth/sms/verify");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].body, R"({"challenge_id":"challenge-1","code":"123456"})");
  EXPECT_NE(send[0].header("Idempotency-Key"), verify[0].header("Idempotency-Key"));
}

TEST_F(SmsFlow, EachCallHasItsOwnKeyAndTheRepetitionTheSameOne) {
  AccountClient c = client();
  service.script("POST", "/v1/auth/sms/send", {.action = Action::Drop});
  ASSERT_TRUE(run(run_sms_send(c, "+8613800000000", quiet())));  // dropped once, repeated
  ASSERT_TRUE(run(run_sms_send(c, "+8613800000000", quiet())));
  const auto send = requests_to("/v1/auth/sms/send");
  ASSERT_EQ(send.size(), 3u);
  EXPECT_EQ(send[0].header("Idempotency-Key"), send[1].header("Idempotency-Key"));
  EXPECT_NE(send[1].header("Idempotency-Key"), send[2].header("Idempotency-Key"));
  const auto key = send[2].header("Idempotency-Key").value_or("");
  EXPECT_EQ(key.size(), 36u);
  EXPECT_EQ(key[14], '4');
}

TEST_F(SmsFlow, ServiceRefusalsAndMalformedReplies) {
  AccountClient c = client();
  auto wrong = run(run_sms_verify(c, "challenge-9", "000000", quiet()));
  EXPECT_EQ(wrong, std::unexpected(std::string("INVALID_CODE: The code is not valid.")));
  service.script("POST", "/v1/auth/sms/verify",
                 {.status = 409, .body = R"({"code":"IDENTITY_CONFLICT","message":"Taken."})"});
  EXPECT_EQ(run(run_sms_verify(c, "challenge-1", "123456", quiet())),
            std::unexpected(std::string("IDENTITY_CONFLICT: Taken.")));
  service.script("POST", "/v1/auth/sms/send", {.status = 200, .body = R"({"phone_masked":"x"})"});
  EXPECT_EQ(run(run_sms_send(c, "+8613800000000", quiet())), std::unexpected(std::string("服务返回的数据无效")));
  EXPECT_FALSE(stored_token());
}

// A sign-in whose refresh token cannot be written fails with a text of the interface, which
// reads in both languages, not with the system's words; nothing is held or stored.
TEST_F(SmsFlow, ASignInThatCannotBeSavedSaysWhyInBothLanguages) {
  struct Case {
    const char* name;
    std::filesystem::path blocked;  // a file stands where this folder should be
    std::string_view text;
  };
  const Case cases[] = {
      {"the settings folder", token_path().parent_path(), account_text::kTokenFileUnwritable},
      {"the protection key's folder", folder.path() / "keys", account_text::kTokenKeyUnusable},
  };
  const std::regex cjk("[\xE4-\xE9][\x80-\xBF][\x80-\xBF]");  // U+4000..U+9FFF
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove_all(k.blocked);
    std::ofstream(k.blocked) << "a file where the folder should be";
    AccountClient c = client();
    auto sent = run(run_sms_send(c, "+8613800000000", quiet()));
    ASSERT_TRUE(sent) << sent.error();
    auto signed_in = run(run_sms_verify(c, sent->challenge_id, "123456", quiet()));
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error(), k.text);
    const std::string english = languages::translate_runtime_text(signed_in.error(), true);
    EXPECT_FALSE(std::regex_search(english, cjk)) << english;
    EXPECT_EQ(languages::translate_runtime_text(english, false), signed_in.error());
    EXPECT_FALSE(c.session_held());
    std::filesystem::remove(k.blocked);
    EXPECT_FALSE(stored_token());
  }
}

TEST_F(SmsFlow, ACancelBeforeTheJobSendsNothing) {
  auto [signal, receiver] = engine::StopSignal::create();
  signal.raise();
  AccountClient c = profiled_client();
  const std::size_t before = service.requests().size();
  EXPECT_EQ(run(run_sms_send(c, "+8613800000000", receiver)), std::unexpected(std::string("登录已取消")));
  EXPECT_EQ(run(run_sms_verify(c, "challenge-1", "123456", receiver)), std::unexpected(std::string("登录已取消")));
  EXPECT_EQ(run(run_bind_sms_send(c, "+8613800000000", receiver)), std::unexpected(std::string("绑定已取消")));
  EXPECT_EQ(run(run_bind_sms_verify(c, "challenge-1", "123456", receiver)),
            std::unexpected(std::string("绑定已取消")));
  EXPECT_EQ(service.requests().size(), before);
}

TEST_F(SmsFlow, ACancelInFlightEndsAtOnceAndStoresNoToken) {
  struct Case {
    std::string name;
    bool drop_sender;  // the sender replaced by a newer attempt instead of raised
  };
  for (const Case& k : {Case{"raised", false}, Case{"sender dropped", true}}) {
    AccountClient c = client();
    service.script("POST", "/v1/auth/sms/verify", {.action = Action::Stall});
    auto [signal, receiver] = engine::StopSignal::create();
    auto job = start(run_sms_verify(c, "challenge-1", "123456", receiver));
    ASSERT_TRUE(service.wait_for("POST", "/v1/auth/sms/verify", k.drop_sender ? 2u : 1u)) << k.name;
    const auto raised_at = std::chrono::steady_clock::now();
    if (k.drop_sender) {
      auto replaced = std::move(signal);
      (void)replaced;  // dropped here
    } else {
      signal.raise();
    }
    ASSERT_EQ(job.wait_for(20s), std::future_status::ready) << k.name;
    EXPECT_LT(std::chrono::steady_clock::now() - raised_at, 10s) << k.name;
    EXPECT_EQ(job.get(), std::unexpected(std::string("登录已取消"))) << k.name;
    EXPECT_FALSE(stored_token()) << k.name;
    EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 0u) << k.name;
  }
}

TEST_F(SmsFlow, PhoneBindingBodiesAndResult) {
  AccountClient c = profiled_client();
  auto sent = run(run_bind_sms_send(c, "+8613800000000", quiet()));
  ASSERT_TRUE(sent) << sent.error();
  auto bound = run(run_bind_sms_verify(c, sent->challenge_id, "123456", quiet()));
  ASSERT_TRUE(bound) << bound.error();
  const auto send = requests_to("/v1/auth/bind/sms/send");
  const auto verify = requests_to("/v1/auth/bind/sms/verify");
  ASSERT_EQ(send.size(), 1u);
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(send[0].body, R"({"phone":"+8613800000000"})");
  EXPECT_EQ(verify[0].body, R"({"challenge_id":")" + sent->challenge_id + R"(","code":"123456"})");
  for (const auto& r : {send[0], verify[0]}) {
    const auto bearer = r.header("Authorization").value_or("");
    ASSERT_TRUE(bearer.starts_with("Bearer "));
    EXPECT_TRUE(service.access_token_valid(bearer.substr(7)));
  }
  EXPECT_NE(send[0].header("Idempotency-Key"), verify[0].header("Idempotency-Key"));
  EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 0u);
}

TEST_F(SmsFlow, PhoneBindingRefusals) {
  AccountClient signed_out = client();
  EXPECT_EQ(run(run_bind_sms_send(signed_out, "+8613800000000", quiet())),
            std::unexpected(std::string("请先登录 Zorvel")));
  EXPECT_TRUE(service.requests().empty());

  AccountClient c = profiled_client();
  service.script("POST", "/v1/auth/bind/sms/send",
                 {.status = 409, .body = R"({"code":"IDENTITY_CONFLICT","message":"Taken."})"});
  EXPECT_EQ(run(run_bind_sms_send(c, "+8613800000000", quiet())),
            std::unexpected(std::string("此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。")));
  service.script("POST", "/v1/auth/bind/sms/verify",
                 {.status = 409, .body = R"({"code":"IDENTITY_CONFLICT","message":"Taken."})"});
  EXPECT_EQ(run(run_bind_sms_verify(c, "challenge-1", "123456", quiet())),
            std::unexpected(std::string("此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。")));
  service.script("POST", "/v1/auth/bind/sms/verify", {.status = 200, .body = R"({"bound":false})"});
  EXPECT_EQ(run(run_bind_sms_verify(c, "challenge-1", "123456", quiet())),
            std::unexpected(std::string("绑定未确认，请重试")));
}

TEST_F(SmsFlow, AnotherAccountBetweenIdentityAndTokenStopsTheBinding) {
  AccountClient c = profiled_client();
  clock.advance(std::chrono::hours(2));  // the access token expired: the binding refreshes it first
  service.script("POST", "/v1/auth/refresh",
                 {.status = 200,
                  .body = R"({"access_token":"a-x","refresh_token":"r-x","expires_in_seconds":3600})",
                  .before_reply = [&] {
                    auto state = c.lock_account_state();
                    ASSERT_TRUE(state);
                    (*state)->sign_in_generation += 1;  // another sign-in happened meanwhile
                  }});
  EXPECT_EQ(run(run_bind_sms_send(c, "+8613800000000", quiet())),
            std::unexpected(std::string("账号已切换，绑定已停止")));
  EXPECT_EQ(service.count("POST", "/v1/auth/bind/sms/send"), 0u);
}

}  // namespace
}  // namespace zorvel::app
