// Whether the Doubao voice windows are offered: the rule over the keys and the session, and its
// application after a rebuild of the voice option lists, after a key change and as a session
// starts and ends.

#include "voice_test_support.hpp"

#include "voices/voice_windows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zorvel::app::testing {
namespace {

TEST(VoiceWindowsRule, ADoubaoKeyWithSomethingInItOpensTheWindowsOutsideASession) {
  struct Case {
    const char* name;
    std::optional<std::string> doubao;
    std::optional<std::string> qwen;
    bool translating;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"no key at all", std::nullopt, std::nullopt, false, false},
      {"only a Qwen key", std::nullopt, "sk-qwen", false, false},
      {"an empty Doubao key", "", "sk-qwen", false, false},
      {"a Doubao key of blanks", " \t\u3000", std::nullopt, false, false},
      {"a Doubao key", "doubao-key", std::nullopt, false, true},
      {"a Doubao key with blanks around it", "  doubao-key ", std::nullopt, false, true},
      {"a Doubao key during a session", "doubao-key", "sk-qwen", true, false},
      {"no Doubao key during a session", std::nullopt, "sk-qwen", true, false},
  };
  for (const Case& c : cases) {
    providers::ProviderKeys keys;
    keys.doubao_api_key = c.doubao;
    keys.dashscope_api_key = c.qwen;
    EXPECT_EQ(voice_windows_allowed(keys, c.translating), c.allowed) << c.name;
  }
}

class VoiceWindowsTest : public VoiceWindowTest {};

// Every rebuild of the lists ends with the rule's answer: a rebuild never closes the windows of a
// user with a Doubao key, and never opens them without one; a key change is followed at once.
TEST_F(VoiceWindowsTest, TheRuleIsReappliedAfterEveryRebuildAndKeyChange) {
  const RefreshVoiceOptions rebuild = with_voice_windows_rule(refresh_voice_options, keys);
  const Settings none;
  window->set_voice_windows_allowed(true);
  rebuild(*window, none);
  EXPECT_EQ(options_refreshed, 1) << "the lists are published";
  EXPECT_FALSE(window->get_voice_windows_allowed()) << "no Doubao key";

  keys->with([](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
  apply_voice_windows_rule(*window, keys);
  EXPECT_TRUE(window->get_voice_windows_allowed());
  for (int i = 0; i < 3; ++i) rebuild(*window, none);
  EXPECT_TRUE(window->get_voice_windows_allowed());

  keys->with([](providers::ProviderKeys& k) { k.doubao_api_key.reset(); });
  apply_voice_windows_rule(*window, keys);
  EXPECT_FALSE(window->get_voice_windows_allowed());
}

// A session takes the windows away as it starts and gives them back as it ends; a rebuild of the
// lists during the session does not bring them back.
TEST_F(VoiceWindowsTest, ASessionTakesTheWindowsAwayUntilItEnds) {
  follow_sessions_with_voice_windows_rule(*window, keys);
  keys->with([](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
  apply_voice_windows_rule(*window, keys);
  ASSERT_TRUE(window->get_voice_windows_allowed());

  window->set_translating(true);
  EXPECT_FALSE(window->get_voice_windows_allowed()) << "the session started";
  with_voice_windows_rule(refresh_voice_options, keys)(*window, Settings{});
  EXPECT_FALSE(window->get_voice_windows_allowed()) << "a rebuild during the session";
  window->set_translating(false);
  EXPECT_TRUE(window->get_voice_windows_allowed()) << "the session ended";

  keys->with([](providers::ProviderKeys& k) { k.doubao_api_key.reset(); });
  window->set_translating(true);
  window->set_translating(false);
  EXPECT_FALSE(window->get_voice_windows_allowed()) << "a session ended without a Doubao key";
}

}  // namespace
}  // namespace zorvel::app::testing
