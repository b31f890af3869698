#include "protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zh = zorvel::audio_host;

namespace {

std::string as_json(std::string_view text) {
  std::string out;
  zh::append_json_string(out, text);
  return out;
}

TEST(JsonString, EscapesTheMinimalSet) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"/ \x7f", "\"/ \x7f\""},               // slash and DEL stay as they are
      {"会议 é", "\"会议 é\""},               // UTF-8 bytes verbatim
  };
  for (const auto& c : cases) EXPECT_EQ(as_json(c.in), c.out) << c.in;
}

TEST(EventLines, AreCompactSingleLinesWithSortedKeys) {
  EXPECT_EQ(zh::format_line(),
            R"({"backend":"pulse-sink-input-monitor","channels":1,"event":"format","sampleFormat":"s16le","sampleRate":48000})"
            "\n");
  const std::string line = zh::error_line("open \"x\"\\y:\nline two\r\x01");
  EXPECT_EQ(line,
            R"({"code":"capture_failed","event":"error","message":"open \"x\"\\y:\nline two\r\u0001"})"
            "\n");
  // Exactly one line feed, at the end, whatever the message holds.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find(R"("event":"error")"), std::string::npos);
}

}  // namespace
