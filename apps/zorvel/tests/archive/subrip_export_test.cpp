/*
 * Checks the SubRip text that subrip_text builds from a session's mode and captions, including the
 * end times, which captions do not store.
 */
#include "archive/subrip_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvel::app {
namespace {

TEST(SubRip, CuesFollowTheCaptionTimesAndSpeakers) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<Caption> captions;
    std::string expected;
  };
  // A cue lasts until the next one starts, but at least one second and at most six; the last lasts
  // five. With starts at 0, 500 and 20000 ms, the ends are 1000, 6500 and 25000, so the first two
  // overlap. Hours may outgrow two digits.
  const std::vector<Case> cases = {
      {"cue ends between one and six seconds after the start",
       "meeting",
       {{true, " 你好 ", "Hello\n", 0}, {false, "Hi", "嗨", 500}, {true, "Bye", "再见", 20'000}},
       "1\n00:00:00,000 --> 00:00:01,000\n[我] 你好\nHello\n\n"
       "2\n00:00:00,500 --> 00:00:06,500\n[对方] Hi\n嗨\n\n"
       "3\n00:00:20,000 --> 00:00:25,000\n[我] Bye\n再见\n\n"},
      {"long sessions and empty translations",
       "meeting",
       {{false, "a", "", 3'725'004}, {true, "b", "", 360'000'000}},
       "1\n01:02:05,004 --> 01:02:11,004\n[对方] a\n\n\n"
       "2\n100:00:00,000 --> 100:00:05,000\n[我] b\n\n\n"},
      {"every venue line is the venue", "venue", {{true, "x", "y", 0}, {false, "z", "w", 9000}},
       "1\n00:00:00,000 --> 00:00:06,000\n[会场] x\ny\n\n2\n00:00:09,000 --> 00:00:14,000\n[会场] z\nw\n\n"},
      {"no captions, no cues", "meeting", {}, ""},
  };
  for (const Case& c : cases) {
    Session session;
    session.mode = c.mode;
    session.captions = c.captions;
    EXPECT_EQ(subrip_text(session), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zorvel::app
