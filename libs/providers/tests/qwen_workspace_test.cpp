/*
 * Checks how user input for a Qwen workspace is reduced to a bare lower-case label, and what
 * counts as such a label. The label test covers the grammar alone; the normalization test feeds in
 * plain ids and pasted URLs and expects either the label or no value. What the normalizer refuses
 * matters as much as what it accepts, because the label becomes part of a host name.
 */
#include "zorvel/providers/qwen_workspace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvel::providers {
namespace {

const std::string kDomain(kQwenBeijingWorkspaceDomain);

// The length runs from 1 to 63 characters, hence the pair at 63 and 64. A hyphen is allowed inside
// but not at either end.
TEST(QwenWorkspaceLabel, Rules) {
  EXPECT_TRUE(is_qwen_workspace_label("a"));
  EXPECT_TRUE(is_qwen_workspace_label("ws-01"));
  EXPECT_TRUE(is_qwen_workspace_label(std::string(63, 'a')));
  EXPECT_FALSE(is_qwen_workspace_label(std::string(64, 'a')));
  EXPECT_FALSE(is_qwen_workspace_label(""));
  EXPECT_FALSE(is_qwen_workspace_label("-ws"));
  EXPECT_FALSE(is_qwen_workspace_label("ws-"));
  EXPECT_FALSE(is_qwen_workspace_label("Ws"));
  EXPECT_FALSE(is_qwen_workspace_label("w_s"));
}

TEST(NormalizeQwenWorkspaceId, ExamplesAndEdgeCases) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  // Case is forgiven in scheme and host of a URL but not in a bare id. Port 443 passes for https
  // and wss, being their default, while 8443 does not. User info, extra labels and percent-escapes
  // in the host are refused, and the domain must match as whole labels up to the end.
  const Case cases[] = {
      {"ws-01", "ws-01"},
      {"  ws-01\t\n", "ws-01"},
      {"\u3000ws-01\u00a0", "ws-01"},  // Unicode White_Space, not only ASCII
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Workspace", std::nullopt},  // upper case: read as a host outside the domain
      {"https://WS-01." + kDomain, "ws-01"},
      {"https://ws-01.CN-BEIJING.MAAS.ALIYUNCS.COM/x", "ws-01"},
      {"HTTPS://ws-01." + kDomain, "ws-01"},
      {"wss://ws-01." + kDomain + "/api-ws/v1/realtime?model=m#frag", "ws-01"},
      {"ws-01." + kDomain, "ws-01"},  // no scheme: https:// is put in front
      {"ws-01." + kDomain + "/path", "ws-01"},
      {"http://ws-01." + kDomain, std::nullopt},
      {"ws://ws-01." + kDomain, std::nullopt},
      {"https://ws-01." + kDomain + ":8443", std::nullopt},
      {"https://ws-01." + kDomain + ":443/x", "ws-01"},
      {"wss://ws-01." + kDomain + ":443", "ws-01"},
      {"https://ws-01." + kDomain + ":", "ws-01"},  // an empty port is no port
      {"https://user@ws-01." + kDomain, std::nullopt},
      {"https://user:pw@ws-01." + kDomain, std::nullopt},
      {"https://" + std::string(64, 'a') + "." + kDomain, std::nullopt},
      {"https://" + std::string(63, 'a') + "." + kDomain, std::string(63, 'a')},
      {"https://ws-." + kDomain, std::nullopt},
      {"https://a.b." + kDomain, std::nullopt},  // two labels before the domain
      {"https://" + kDomain, std::nullopt},
      {"https://ws-01." + std::string(kQwenIntlWorkspaceDomain), std::nullopt},
      {"https://ws-01." + kDomain + ".evil.example", std::nullopt},
      {"https://evilcn-beijing.maas.aliyuncs.com", std::nullopt},
      {"https://ws%2d01." + kDomain, std::nullopt},
      {"https://[::1]", std::nullopt},
      {"not a url at all", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the input into the failure message, so the failing row can be identified.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_qwen_workspace_id(c.input), c.expected);
  }
}

}  // namespace
}  // namespace zorvel::providers
