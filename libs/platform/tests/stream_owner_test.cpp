/*
 * Feeds stream_owner process-id and host texts, with "here" as the local host name, and expects an
 * id only for a positive decimal number on a matching or absent host.
 */
#include "linux/stream_owner.hpp"

#include <gtest/gtest.h>

namespace zp = zorvel::platform;

namespace {

TEST(StreamOwner, IsTheLocalProcessNamedByTheStream) {
  // The last row is 2^32, one past the largest 32-bit value: it must be refused, not wrapped to 0.
  const struct {
    const char* pid;
    const char* host;
    std::optional<zp::ProcessId> expected;
  } cases[] = {
      {"1234", "here", 1234u},
      {"1234", nullptr, 1234u},       // no host named: taken as local
      {"1234", "elsewhere", std::nullopt},
      {nullptr, "here", std::nullopt},
      {"0", "here", std::nullopt},
      {"-5", "here", std::nullopt},
      {"12a", "here", std::nullopt},
      {"", "here", std::nullopt},
      {"4294967296", "here", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pid ? c.pid : "(none)") << " on " << (c.host ? c.host : "(none)"));
    EXPECT_EQ(zp::pulse::stream_owner(c.pid, c.host, "here"), c.expected);
  }
}

}  // namespace
