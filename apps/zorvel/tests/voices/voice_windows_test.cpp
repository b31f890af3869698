// Whether the Doubao voice windows are offered: the rule over the keys, and its application after
// a rebuild of the voice option lists and after a key change.

#include "voice_test_support.hpp"

#include "voices/voice_windows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zorvel::app::testing {
namespace {

TEST(VoiceWindowsRule, ADoubaoKeyWithSomethingInItOpensTheWindows) {
  struct Case {
    const char* name;
    std::optional<std::string> doubao;
    std::optional<std::string> qwen;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"no key at all", std::nullopt, std::nullopt, false},
      {"only a Qwen key", std::nullopt, "sk-qwen", false},
      {"an empty Doubao key", "", "sk-qwen", false},
      {"a Doubao key of blanks", " \t\u3000", std::nullopt, false},
      {"a Doubao key", "doubao-key", std::nullopt, true},
      {"a Doubao key with blanks around it", "  doubao-key ", std::nullopt, true},
  };
  for (const Case& c : cases) {
    providers::ProviderKeys keys;
    keys.doubao_api_key = c.doubao;
    keys.dashscope_api_key = c.qwen;
    EXPECT_EQ(voice_windows_allowed(keys), c.allowed) << c.name;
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

// A session does not take the windows away: their actions lock while translating instead.
TEST_F(VoiceWindowsTest, ASessionLeavesTheWindowsOffered) {
  keys->with([](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
  window->set_translating(true);
  with_voice_windows_rule(refresh_voice_options, keys)(*window, Settings{});
  EXPECT_TRUE(window->get_voice_windows_allowed());
}

}  // namespace
}  // namespace zorvel::app::testing
