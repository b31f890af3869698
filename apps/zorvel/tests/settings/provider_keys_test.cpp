/*
 * Checks how provider keys from the environment are merged with stored credentials, how their
 * presence is reported without showing the values, and how a provider name becomes an index. The
 * merge cases run from a table, and the presence test adds keys step by step to one record.
 */
#include "settings/provider_keys.hpp"

#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

using Key = std::optional<std::string>;

// Rows fill the key records by position, the workspace id coming last, so reordering those fields
// would change what a row means.
struct MergeCase {
  const char* name;
  providers::ProviderKeys environment;
  Credentials stored;
  const char* stored_workspace;
  providers::ProviderKeys expected;
};

// The environment wins over the file; the file fills only the gaps; the stored workspace id fills
// only a missing one and an empty stored id never replaces anything.
TEST(ProviderKeys, EnvironmentWinsAndTheFileFillsTheGaps) {
  // In the mixed row the environment holds the first and third keys and the file holds all four,
  // so the second and fourth come from the file. The last row shows that presence decides, not
  // content: a stored "" still yields a key.
  const MergeCase cases[] = {
      {"nothing anywhere", {}, {}, "", {}},
      {"file only", {}, {Key("d"), Key("g"), Key("o"), Key("q")}, "", {Key("d"), Key("g"), Key("o"), Key("q"), {}}},
      {"environment wins per key",
       {Key("env-d"), {}, Key("env-o"), {}, {}},
       {Key("d"), Key("g"), Key("o"), Key("q")},
       "",
       {Key("env-d"), Key("g"), Key("env-o"), Key("q"), {}}},
      {"stored workspace fills the gap", {}, {}, "ws-stored", {{}, {}, {}, {}, Key("ws-stored")}},
      {"environment workspace wins",
       {{}, {}, {}, {}, Key("ws-env")},
       {},
       "ws-stored",
       {{}, {}, {}, {}, Key("ws-env")}},
      {"empty stored key is still a key", {}, {Key("")}, "", {Key(""), {}, {}, {}, {}}},
  };
  for (const MergeCase& c : cases) {
    const providers::ProviderKeys merged = merge_provider_keys(c.environment, c.stored, c.stored_workspace);
    EXPECT_EQ(merged.doubao_api_key, c.expected.doubao_api_key) << c.name;
    EXPECT_EQ(merged.gemini_api_key, c.expected.gemini_api_key) << c.name;
    EXPECT_EQ(merged.openai_api_key, c.expected.openai_api_key) << c.name;
    EXPECT_EQ(merged.dashscope_api_key, c.expected.dashscope_api_key) << c.name;
    EXPECT_EQ(merged.qwen_workspace_id, c.expected.qwen_workspace_id) << c.name;
  }
}

// The start-up line lists doubao, qwen, the workspace and gemini; an OpenAI key changes nothing.
TEST(ProviderKeys, PresenceLineLeavesOpenAiOut) {
  providers::ProviderKeys keys;
  keys.openai_api_key = "o";
  EXPECT_EQ(credentials_presence_line(credential_presence(keys)),
            "ZORVEL_CREDENTIALS doubao=false qwen=false qwen_workspace=false gemini=false");
  keys.dashscope_api_key = "q";
  keys.qwen_workspace_id = "ws";
  EXPECT_EQ(credentials_presence_line(credential_presence(keys)),
            "ZORVEL_CREDENTIALS doubao=false qwen=true qwen_workspace=true gemini=false");
  // The array does not follow the order of the text line: the qwen key and the workspace take its
  // last two places.
  EXPECT_EQ(credential_presence_model(keys), (std::array<bool, 4>{false, false, true, true}));
}

TEST(ProviderKeys, ProviderIndexOfTheSetting) {
  EXPECT_EQ(provider_index_of("gemini"), 1);
  EXPECT_EQ(provider_index_of("openai"), 2);
  EXPECT_EQ(provider_index_of("qwen"), 3);
  // Matching is case-sensitive. Any name not recognised gives 0, the same index as "doubao", so a
  // caller cannot tell the two apart from the result.
  EXPECT_EQ(provider_index_of("Qwen"), 0);
  EXPECT_EQ(provider_index_of("doubao"), 0);
  EXPECT_EQ(provider_index_of(""), 0);
}

}  // namespace
}  // namespace zorvel::app
