// The token store and access tokens: one refresh for many callers, expiry on the monotonic clock,
// the protected token file (atomic, kept aside when unreadable), sign-out.

#include "account/account_client.hpp"
#include "account_test_support.hpp"

#include "account/token_file.hpp"

#include "zorvel/providers/https_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorvel::app {
namespace {

using fakes::HostedReply;
using testing::run;
using Action = HostedReply::Action;
using namespace std::chrono_literals;

class AccountTokensTest : public testing::HostedServiceTest {
 public:
  // For the cases of a table, which get the fixture.
  using HostedServiceTest::block;
  using HostedServiceTest::unblock;

 protected:
  // The Idempotency-Key of every refresh sent so far, in order.
  std::vector<std::string> refresh_keys() const {
    std::vector<std::string> keys;
    for (const auto& r : service.requests()) {
      if (r.method != "POST" || r.target != "/v1/auth/refresh") continue;
      if (auto value = r.header("Idempotency-Key")) keys.push_back(*value);
    }
    return keys;
  }
};

TEST_F(AccountTokensTest, ConcurrentCallersShareOneRefresh) {
  auto c = signed_in_client();
  // Slow enough that every caller finds the refresh in flight.
  service.script("POST", "/v1/auth/refresh", {.status = 200,
                                              .body = R"({"access_token":"fresh","refresh_token":"next","expires_in_seconds":3600})",
                                              .delay = 300ms});
  std::vector<std::thread> callers;
  std::vector<AccountResult<std::string>> results(10);
  for (std::size_t i = 0; i < results.size(); ++i) {
    callers.emplace_back([&, i] { results[i] = run(c.access_token()); });  // each on its own runtime
  }
  for (auto& t : callers) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "fresh");
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(stored_token(), "next");
  EXPECT_EQ(c.cached_access_token(), "fresh");
}

TEST_F(AccountTokensTest, ExpiryOnTheMonotonicClock) {
  auto c = signed_in_client();
  service.set_access_lifetime(20);  // below the 30 s margin: expired at once
  ASSERT_TRUE(run(c.access_token()));
  EXPECT_FALSE(c.cached_access_token());
  ASSERT_TRUE(run(c.access_token()));
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 2u);

  service.set_access_lifetime(3600);
  auto first = run(c.access_token());
  ASSERT_TRUE(first);
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 3u);
  clock.advance(3569s);
  EXPECT_EQ(run(c.access_token()), first);  // reused for 3,570 s
  EXPECT_EQ(c.cached_access_token(), first);
  clock.advance(1s);
  EXPECT_FALSE(c.cached_access_token());
  auto second = run(c.access_token());
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 4u);

  // A lifetime too large for the clock is capped, not an overflow.
  service.set_access_lifetime(UINT64_MAX);
  clock.advance(3600s);
  ASSERT_TRUE(run(c.access_token()));
  clock.advance(std::chrono::hours(24 * 365));
  EXPECT_TRUE(c.cached_access_token());
}

// The service refuses the token (400 or 401): the sign-in is over. The client signs out as a
// completed sign-out does and says to sign in again, instead of failing every later call.
TEST_F(AccountTokensTest, RefusedRefreshSignsOutWithTheSignInAgainText) {
  for (unsigned status : {401u, 400u}) {
    auto c = signed_in_client();
    service.script("POST", "/v1/auth/refresh",
                   {.status = status, .body = R"({"code":"INVALID_REFRESH_TOKEN","message":"gone"})"});
    EXPECT_EQ(run(c.access_token()), std::unexpected(std::string(account_text::kSignInAgain))) << status;
    EXPECT_FALSE(stored_token()) << "the refused token is not kept";
    EXPECT_FALSE(c.session_held());
    EXPECT_TRUE(c.sign_in_refused());
    EXPECT_EQ(run(c.access_token()), std::unexpected(std::string(account_text::kSignInFirst)));
  }
  // A reply of another status without tokens changes nothing.
  auto c = signed_in_client();
  const auto before = stored_token();
  service.script("POST", "/v1/auth/refresh", {.status = 503, .body = R"({"code":"BUSY","message":"later"})"});
  EXPECT_EQ(run(c.access_token()), std::unexpected(std::string("BUSY: later")));
  EXPECT_EQ(stored_token(), before);
  EXPECT_TRUE(c.session_held());
  EXPECT_FALSE(c.sign_in_refused());
  EXPECT_TRUE(run(c.access_token()));  // the next call tries again
}

// The service rotates refresh tokens: the one sent is spent. A new one that cannot be written
// (a file stands where the settings folder should be by the time the answer comes) is used for
// the run and written by the first call after the folder is back.
TEST_F(AccountTokensTest, ARotatedTokenThatCannotBeWrittenIsKeptAndWrittenLater) {
  auto c = signed_in_client();
  const auto before = stored_token();
  ASSERT_TRUE(before);
  block_as_the_next_refresh_is_answered();

  auto token = run(c.access_token());
  ASSERT_TRUE(token) << token.error();
  EXPECT_TRUE(c.session_held());
  EXPECT_FALSE(service.refresh_token_valid(*before)) << "spent";
  EXPECT_EQ(run(c.access_token()), token) << "the kept sign-in serves the run";

  unblock();
  EXPECT_EQ(stored_token(), before) << "nothing was written meanwhile";
  EXPECT_EQ(run(c.access_token()), token);  // the next use writes the kept token
  const auto written = stored_token();
  ASSERT_TRUE(written);
  EXPECT_NE(written, before);
  EXPECT_TRUE(service.refresh_token_valid(*written));
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 1u);
}

// What the save watch follows: a rotated token that could not be written counts as a failure
// and is held unsaved until a write of it succeeds, which counts as a kept token saved; retries
// that fail count nothing, and a sign-out that drops a kept token counts as no save.
TEST_F(AccountTokensTest, AKeptTokenIsCountedUnsavedUntilWrittenAndASignOutSavesNothing) {
  service.set_access_lifetime(20);  // every use refreshes

  auto c = signed_in_client();
  EXPECT_FALSE(c.token_unsaved());
  block_as_the_next_refresh_is_answered();
  ASSERT_TRUE(run(c.access_token()));
  EXPECT_TRUE(c.token_unsaved());
  EXPECT_EQ(c.token_save_failures(), 1u);
  EXPECT_FALSE(c.save_pending_token());
  EXPECT_EQ(c.token_save_failures(), 1u) << "a retry is no new failure";
  unblock();
  EXPECT_TRUE(c.save_pending_token());
  EXPECT_FALSE(c.token_unsaved());
  EXPECT_EQ(c.kept_tokens_saved(), 1u);
  EXPECT_TRUE(service.refresh_token_valid(*stored_token()));

  block_as_the_next_refresh_is_answered();
  ASSERT_TRUE(run(c.access_token()));
  EXPECT_EQ(c.token_save_failures(), 2u);
  ASSERT_TRUE(run(c.logout()));
  EXPECT_FALSE(c.token_unsaved());
  EXPECT_EQ(c.kept_tokens_saved(), 1u) << "dropped by the sign-out, not saved";
  unblock();
}

TEST_F(AccountTokensTest, NoSessionNeedsSignIn) {
  auto c = client();
  EXPECT_FALSE(c.session_held());
  EXPECT_EQ(run(c.access_token()), std::unexpected(std::string(account_text::kSignInFirst)));
  EXPECT_EQ(run(c.fetch_profile()), std::unexpected(std::string(account_text::kSignInFirst)));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountTokensTest, SignOut) {
  // Confirmed: file gone, state cleared, generation moved on.
  auto c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  const auto generation = c.current_identity()->generation;
  const auto held = (*c.lock_account_state())->refresh_token;
  ASSERT_TRUE(held);
  ASSERT_TRUE(service.refresh_token_valid(*held));
  ASSERT_TRUE(run(c.logout()));
  EXPECT_FALSE(std::filesystem::exists(token_path()));
  EXPECT_FALSE(c.session_held());
  EXPECT_FALSE(c.cached_access_token());
  EXPECT_FALSE(c.profile_snapshot());
  EXPECT_EQ((*c.lock_account_state())->sign_in_generation, generation + 1);
  EXPECT_FALSE(service.refresh_token_valid(*held));

  // Offline: everything is kept.
  auto offline = signed_in_client();
  service.script("POST", "/v1/auth/logout", {.action = Action::Drop}, 2);
  EXPECT_EQ(run(offline.logout()), std::unexpected(std::string(account_text::kRevocationUnconfirmed)));
  EXPECT_TRUE(offline.session_held());
  EXPECT_TRUE(stored_token());

  // Another status than 2xx, 400 and 401 is no confirmation either.
  service.script("POST", "/v1/auth/logout", {.status = 503, .body = ""});
  EXPECT_EQ(run(offline.logout()), std::unexpected(std::string(account_text::kRevocationUnconfirmed)));
  EXPECT_TRUE(offline.session_held());

  // A refresh token the service refuses (401, or 400) has nothing left to revoke: signed out.
  service.revoke_all_tokens();
  ASSERT_TRUE(run(offline.logout()));
  EXPECT_FALSE(offline.session_held());
  EXPECT_FALSE(std::filesystem::exists(token_path()));
  auto refused = signed_in_client();
  service.script("POST", "/v1/auth/logout", {.status = 400, .body = R"({"code":"BAD","message":"m"})"});
  ASSERT_TRUE(run(refused.logout()));
  EXPECT_FALSE(refused.session_held());

  // Nobody signed in: nothing is sent.
  const auto sent = service.requests().size();
  ASSERT_TRUE(run(client().logout()));
  EXPECT_EQ(service.requests().size(), sent);
}

TEST_F(AccountTokensTest, UnreadableTokenFileStartsSignedOutAndIsKept) {
  std::filesystem::create_directories(token_path().parent_path());
  std::ofstream(token_path()) << "not a protected blob";
  auto c = AccountClient::create(config());
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->token_load_failure());
  EXPECT_FALSE(c->session_held());
  EXPECT_TRUE(std::filesystem::exists(token_path()));  // untouched until the next save

  ASSERT_TRUE(c->store_tokens({"a", "r", 3600}));
  EXPECT_EQ(stored_token(), "r");
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(token_path().parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("auth.dpapi.unreadable-", 0) == 0) {
      ++kept;
      std::ifstream in(entry.path());
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a protected blob");
    }
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  EXPECT_EQ(kept, 1u);

  // Plain bytes that are not UTF-8.
  const std::vector<std::uint8_t> invalid = {0xFF, 0xFE};
  const auto blob = protection().protect(invalid);
  ASSERT_TRUE(blob);
  std::ofstream(token_path(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(blob->data()), static_cast<std::streamsize>(blob->size()));
  auto corrupted = AccountClient::create(config());
  ASSERT_TRUE(corrupted);
  EXPECT_EQ(corrupted->token_load_failure(), std::string(account_text::kTokenStoreCorrupted));
}

TEST_F(AccountTokensTest, ConcurrentStoresEndEqual) {
  auto c = signed_in_client();
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 6; ++i) {
      writers.emplace_back([&, i] {
        const std::string token = "token-" + std::to_string(round) + "-" + std::to_string(i);
        EXPECT_TRUE(c.store_tokens({"access-" + token, token, 3600}));
      });
    }
    for (auto& w : writers) w.join();
    const auto held = (*c.lock_account_state())->refresh_token;
    EXPECT_EQ(stored_token(), held) << round;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(token_path().parent_path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

// A refresh the service answered (it rotated the token and retired the old one) whose answer was
// never written: the process ended first, or the reply was lost on the way. Here the earlier
// copy's request is sent by hand, after the note it writes first. The next client, holding only
// the spent token, asks again under the noted key, gets the token the service rotated to, and
// stays signed in; the note is gone once the new token is written.
class LostRefreshTest : public AccountTokensTest {
 protected:
  // A refresh of the stored token noted under `kKey` whose answer never came back: the service
  // rotated the token and retired it. Answers the spent token.
  std::string refresh_answered_but_lost() {
    const std::string spent = service.sign_in().refresh_token;
    AuthTokenFile file(token_path(), protection());
    EXPECT_TRUE(file.save(spent));
    EXPECT_TRUE(file.note_refresh(kKey, spent));
    auto https = providers::HttpsClient::create({}, testing::no_proxy_env);
    EXPECT_TRUE(https) << https.error();
    providers::HttpsRequest request;
    request.method = boost::beast::http::verb::post;
    request.url = service.base_url() + "/v1/auth/refresh";
    request.headers = {{"Idempotency-Key", std::string(kKey)}, {"Content-Type", "application/json"}};
    request.body = R"({"refresh_token":")" + spent + R"("})";
    const auto lost = run(https->send(request));
    EXPECT_EQ(lost.status, 200u) << lost.body;
    EXPECT_FALSE(service.refresh_token_valid(spent)) << "the service retired the token it rotated";
    return spent;
  }
  static constexpr std::string_view kKey = "5f0c1e9a-3b7d-4c2e-9a61-0d8e4b2f7c13";
};

// While it lives, every file this process writes stops after `bytes` bytes (as a full disk cuts a
// write short); a write past them fails instead of ending the process.
class WritesCutShort {
 public:
  explicit WritesCutShort(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit cut{bytes, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &cut);
  }
  ~WritesCutShort() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_);
  }
  WritesCutShort(const WritesCutShort&) = delete;
  WritesCutShort& operator=(const WritesCutShort&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(LostRefreshTest, ARefreshAnsweredButNeverWrittenIsAskedAgainUnderItsKey) {
  const std::string spent = refresh_answered_but_lost();
  AuthTokenFile file(token_path(), protection());

  auto c = client();
  auto access = run(c.access_token());
  ASSERT_TRUE(access) << access.error();
  const auto stored = stored_token();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(service.refresh_token_valid(*stored));
  EXPECT_NE(*stored, spent);
  EXPECT_FALSE(file.unanswered_refresh(spent)) << "the note is gone once the new token is written";
  EXPECT_FALSE(std::filesystem::exists(token_path().parent_path() / kRefreshNoteFileName));
}

// The next start refreshes the spent token again under the noted key, and its answer is lost once
// more; meanwhile every write this process makes stops short after a few bytes (a kill or a full
// disk between the start of a rewrite and its last byte). The note of the key is still whole
// afterwards: the start after that asks under the same key, gets the token the service rotated
// to, and stays signed in.
TEST_F(LostRefreshTest, ARefreshAskedAgainLeavesTheNoteOfItsKeyWholeWhateverAWriteDoes) {
  const std::string spent = refresh_answered_but_lost();
  const auto note = token_path().parent_path() / kRefreshNoteFileName;
  const std::string noted = testing::file_bytes(note);
  service.script("POST", "/v1/auth/refresh", {.action = Action::Drop}, 10);  // every attempt
  {
    auto again = client();
    const WritesCutShort cut(8);
    EXPECT_FALSE(run(again.access_token()));
  }
  service.clear_scripts();
  EXPECT_TRUE(testing::file_bytes(note) == noted) << "the note was written again";
  EXPECT_EQ(stored_token(), spent);

  auto next = client();
  auto access = run(next.access_token());
  ASSERT_TRUE(access) << access.error();
  const auto stored = stored_token();
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, spent);
  EXPECT_TRUE(service.refresh_token_valid(*stored));
  for (const auto& entry : std::filesystem::directory_iterator(token_path().parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// A refresh that was answered is dealt with, whatever the answer: an error leaves no note, so
// the next refresh is a new request (a repetition would only get the error again).
TEST_F(AccountTokensTest, ARefreshAnsweredWithAnErrorIsNotAskedAgainUnderItsKey) {
  auto c = signed_in_client();
  service.script("POST", "/v1/auth/refresh", {.status = 500, .body = R"({"code":"INTERNAL","message":"down"})"});
  EXPECT_FALSE(run(c.access_token()));
  EXPECT_FALSE(std::filesystem::exists(token_path().parent_path() / kRefreshNoteFileName));
  auto access = run(c.access_token());
  ASSERT_TRUE(access) << access.error();
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 2u);
  const auto requests = service.requests();
  std::vector<std::string> keys;
  for (const auto& r : requests) {
    if (r.method != "POST" || r.target != "/v1/auth/refresh") continue;
    if (auto value = r.header("Idempotency-Key")) keys.push_back(*value);
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
}

// A refresh spends the only token on disk. When its note cannot be written beside it, nothing
// could take the sign-in up again should the program end before the new token is written: the
// refresh waits and says why, the token on disk stays valid, and once the note can be written the
// next use refreshes and saves.
TEST_F(AccountTokensTest, ARefreshThatCannotBeNotedWaitsAndSpendsNothing) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>(AccountTokensTest&)> cannot_write;  // released: it can again
  };
  const Case cases[] = {
      {"the settings folder cannot be written",
       [](AccountTokensTest& t) {
         t.block();
         return std::shared_ptr<void>(nullptr, [&t](void*) { t.unblock(); });
       }},
      {"every write stops short, as on a full disk",
       [](AccountTokensTest&) { return std::make_shared<WritesCutShort>(8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sent = service.count("POST", "/v1/auth/refresh");
    auto client = signed_in_client();
    const auto before = stored_token();
    ASSERT_TRUE(before);
    {
      const auto blocked = c.cannot_write(*this);
      for (int use = 0; use < 2; ++use) {
        EXPECT_EQ(run(client.access_token()), std::unexpected(std::string(account_text::kRefreshWaits))) << use;
      }
      EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), sent) << "nothing was sent";
      EXPECT_TRUE(client.refresh_waiting());
      EXPECT_EQ(client.refreshes_held(), 1u) << "one spell";
      EXPECT_TRUE(client.session_held());
    }
    EXPECT_EQ(stored_token(), before);
    EXPECT_TRUE(service.refresh_token_valid(*before)) << "the token on disk is not spent";

    auto access = run(client.access_token());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), sent + 1);
    EXPECT_FALSE(client.refresh_waiting());
    EXPECT_EQ(client.held_refreshes_done(), 1u);
    const auto after = stored_token();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_TRUE(service.refresh_token_valid(*after));
    EXPECT_FALSE(std::filesystem::exists(settings() / kRefreshNoteFileName));
  }
}

// The folder fills as a refresh is answered: the rotated token is held for the run, the note of
// the refresh stays. A later refresh of the token held in memory only would spend the token the
// note brings back, so it waits; the next start (after a kill) asks again under the noted key and
// is signed in with the token the service rotated to.
TEST_F(AccountTokensTest, ATokenHeldInMemoryOnlyIsNotRefreshedSoItsNoteStillRecoversIt) {
  service.set_access_lifetime(20);  // every use refreshes
  auto c = signed_in_client();
  const auto spent = stored_token();
  ASSERT_TRUE(spent);
  block_as_the_next_refresh_is_answered();
  ASSERT_TRUE(run(c.access_token()));
  ASSERT_TRUE(c.token_unsaved());
  EXPECT_EQ(run(c.access_token()), std::unexpected(std::string(account_text::kRefreshWaits)));
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 1u) << "the token held in memory only was not spent";
  unblock();

  auto next = client();
  auto access = run(next.access_token());
  ASSERT_TRUE(access) << access.error();
  const auto keys = refresh_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], keys[0]) << "asked again under the noted key";
  const auto stored = stored_token();
  ASSERT_TRUE(stored);
  EXPECT_NE(stored, spent);
  EXPECT_TRUE(service.refresh_token_valid(*stored));
}

// The note of a refresh is written whole or not at all: a write that fails at any byte of it
// leaves the note that was there. The next start refreshes under the key the note holds.
TEST_F(AccountTokensTest, ANoteWhoseWriteFailsAtAnyByteIsTheOldOrTheNewOneAndItsKeyIsSent) {
  constexpr std::string_view kOld = "0b6e1f2a-4c3d-4e5f-8a9b-0c1d2e3f4a5b";
  constexpr std::string_view kNew = "9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  const auto note = settings() / kRefreshNoteFileName;
  AuthTokenFile file(token_path(), protection());
  for (std::size_t cut = 0;; ++cut) {
    SCOPED_TRACE(cut);
    const std::string token = service.sign_in().refresh_token;
    ASSERT_TRUE(file.save(token));
    ASSERT_TRUE(file.note_refresh(kOld, token));
    const std::size_t size = testing::file_bytes(note).size();  // the new note's too: keys of one length
    {
      const WritesCutShort writes(static_cast<rlim_t>(cut));
      EXPECT_EQ(file.note_refresh(kNew, token), cut >= size);
    }
    const auto noted = file.unanswered_refresh(token);
    ASSERT_TRUE(noted) << "the note is not whole";
    EXPECT_EQ(*noted, cut >= size ? kNew : kOld);

    auto started = client();
    auto access = run(started.access_token());
    ASSERT_TRUE(access) << access.error();
    ASSERT_FALSE(refresh_keys().empty());
    EXPECT_EQ(refresh_keys().back(), *noted);
    if (cut >= size) break;
  }
  for (const auto& entry : std::filesystem::directory_iterator(settings())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// A writer of the note killed at any byte of its write (the kernel ends it as it passes the file
// size it may write) leaves the old note or the new one, whole.
TEST(AccountTokenFile, ANoteWhoseWriterIsKilledAtAnyByteIsTheOldOrTheNewOne) {
  testing::TempFolder folder;
  const auto path = folder.path() / "auth.dpapi";
  const auto note = folder.path() / kRefreshNoteFileName;
  const platform::SecretStore store(folder.path() / "keys");
  constexpr std::string_view kOld = "0b6e1f2a-4c3d-4e5f-8a9b-0c1d2e3f4a5b";
  constexpr std::string_view kNew = "9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  AuthTokenFile file(path, store);
  ASSERT_TRUE(file.save("token-a"));
  ASSERT_TRUE(file.note_refresh(kOld, "token-a"));
  const std::size_t size = testing::file_bytes(note).size();
  for (std::size_t cut = 0; cut <= size; ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(file.note_refresh(kOld, "token-a"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit cut_at{static_cast<rlim_t>(cut), RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &cut_at);
      AuthTokenFile writer(path, store);
      ::_exit(writer.note_refresh(kNew, "token-a") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (cut < size) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(file.unanswered_refresh("token-a"), std::optional<std::string>(cut < size ? kOld : kNew));
  }
}

// Not on the service fixture: the child must not inherit the service's threads.
TEST(AccountTokenFile, KilledWriterLeavesOldOrNewToken) {
  testing::TempFolder folder;
  const auto path = folder.path() / "auth.dpapi";
  const platform::SecretStore store(folder.path() / "keys");
  AuthTokenFile file(path, store);
  ASSERT_TRUE(file.save("token-old"));
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AuthTokenFile writer(path, store);
      for (unsigned i = 0;; ++i) (void)writer.save(i % 2 == 0 ? "token-new" : "token-old");
    }
    ::usleep(2000 + random() % 20000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto loaded = AuthTokenFile(path, store).load();
    ASSERT_TRUE(loaded) << loaded.error().detail;
    ASSERT_TRUE(*loaded);
    EXPECT_TRUE(**loaded == "token-old" || **loaded == "token-new") << **loaded;
  }
}

TEST_F(AccountTokensTest, UnusableStateAfterAFailedHolder) {
  auto c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  try {
    auto state = c.lock_account_state();
    ASSERT_TRUE(state);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(c.lock_account_state().error(), std::string(account_text::kStateUnavailable));
  EXPECT_EQ(run(c.access_token()), std::unexpected(std::string(account_text::kStateUnavailable)));
  EXPECT_EQ(run(c.fetch_profile()), std::unexpected(std::string(account_text::kStateUnavailable)));
  EXPECT_EQ(run(c.logout()), std::unexpected(std::string(account_text::kStateUnavailable)));
  EXPECT_FALSE(c.cached_access_token());
  EXPECT_FALSE(c.profile_snapshot());
  EXPECT_FALSE(c.session_held());
}

}  // namespace
}  // namespace zorvel::app
