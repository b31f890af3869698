// Cable routes: validation messages, endpoint and cable resolution, the registry.

#include "zorvel/audio/windows_routes.hpp"

#include <gtest/gtest.h>

namespace zorvel::audio {
namespace {

using Dir = DeviceDirection;

struct ValidationCase {
  const char* what;
  WindowsAudioRoutes routes;
  std::string error;  // empty: valid
};

class RouteValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(RouteValidation, Message) {
  const ValidationCase& c = GetParam();
  auto result = validate_windows_routes(c.routes);
  if (c.error.empty()) {
    EXPECT_TRUE(result) << c.what << ": " << result.error();
  } else {
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

const std::string kNoPair = "at least one complete Windows virtual cable pair is required";
const std::string kPairs = "Windows virtual cable render/capture IDs must be configured in pairs";

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteValidation,
    ::testing::Values(
        ValidationCase{"all empty", {}, kNoPair},
        ValidationCase{"two half pairs", {"sr", "", "", "lc"}, kNoPair},
        ValidationCase{"one half pair", {"", "sc", "", ""}, kNoPair},
        ValidationCase{"speak only", {"sr", "sc", "", ""}, ""},
        ValidationCase{"listen only", {"", "", "lr", "lc"}, ""},
        ValidationCase{"both", {"sr", "sc", "lr", "lc"}, ""},
        ValidationCase{"speak and listen render", {"sr", "sc", "lr", ""}, kPairs},
        ValidationCase{"listen and speak capture", {"", "sc", "lr", "lc"}, kPairs},
        ValidationCase{"trailing blank", {"sr ", "sc", "", ""}, "Windows virtual audio route speak_render_id is malformed"},
        ValidationCase{"leading tab", {"sr", "sc", "lr", "\tlc"},
                       "Windows virtual audio route listen_capture_id is malformed"},
        ValidationCase{"no-break space (Unicode white space)", {"sr", "sc", "lr\u00a0", "lc"},
                       "Windows virtual audio route listen_render_id is malformed"},
        ValidationCase{"ideographic space", {"\u3000sr", "sc", "", ""},
                       "Windows virtual audio route speak_render_id is malformed"},
        ValidationCase{"inner blank is fine", {"s r", "sc", "", ""}, ""},
        ValidationCase{"malformed before reused", {"same", "same ", "", ""},
                       "Windows virtual audio route speak_capture_id is malformed"},
        ValidationCase{"render equals capture", {"same", "same", "", ""},
                       "Windows virtual audio endpoint \"same\" is reused; Speak and Listen require separate cables"},
        ValidationCase{"speak capture equals listen capture", {"sr", "cap", "lr", "cap"},
                       "Windows virtual audio endpoint \"cap\" is reused; Speak and Listen require separate cables"},
        ValidationCase{"reused id quoted with escapes", {"a\"b\\c", "sc", "lr", "a\"b\\c"},
                       "Windows virtual audio endpoint \"a\\\"b\\\\c\" is reused; Speak and Listen require separate "
                       "cables"},
        ValidationCase{"ids differing in letter case", {"Cable", "cable", "", ""}, "",}),
    [](const auto& info) { return std::to_string(info.index); });

AudioDeviceInfo device(std::string id, Dir direction, std::string label = "x") {
  return AudioDeviceInfo{std::move(id), std::move(label), 48000, 2, direction, false};
}

TEST(RouteEndpoint, FindsExactlyOneOfTheWantedDirection) {
  const std::vector<AudioDeviceInfo> list = {device("out", Dir::Output), device("in", Dir::Input),
                                             device("twice", Dir::Output, "1"), device("twice", Dir::Output, "2"),
                                             device("Out", Dir::Output)};
  EXPECT_EQ(resolve_route_endpoint(list, "out", Dir::Output)->label, "x");
  EXPECT_EQ(resolve_route_endpoint(list, "in", Dir::Output).error(), "configured Output endpoint \"in\" is unavailable");
  EXPECT_EQ(resolve_route_endpoint(list, "OUT", Dir::Output).error(), "configured Output endpoint \"OUT\" is unavailable");
  EXPECT_EQ(resolve_route_endpoint(list, "twice", Dir::Output).error(), "configured Output endpoint \"twice\" is ambiguous");
  EXPECT_EQ(resolve_route_endpoint(list, "out", Dir::Input).error(), "configured Input endpoint \"out\" is unavailable");
}

struct CableCase {
  const char* what;
  WindowsAudioRoutes routes;
  bool speak;
  std::string error;  // empty: resolves
};

class CableResolution : public ::testing::TestWithParam<CableCase> {};

TEST_P(CableResolution, Resolves) {
  const CableCase& c = GetParam();
  // The Linux cables as the device lists show them.
  const std::vector<AudioDeviceInfo> inputs = {device("ZorvelMicrophone", Dir::Input),
                                               device("ZorvelVirtualMicSource", Dir::Input),
                                               device("ZorvelMeetingBus.monitor", Dir::Input),
                                               device("ZorvelVirtualMic", Dir::Input)};
  const std::vector<AudioDeviceInfo> outputs = {device("ZorvelSpeakers", Dir::Output),
                                                device("ZorvelVirtualMic", Dir::Output),
                                                device("ZorvelMeetingBus", Dir::Output)};
  auto result = c.speak ? resolve_speak_route(c.routes, inputs, outputs) : resolve_listen_route(c.routes, inputs, outputs);
  if (c.error.empty()) {
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ(result->render.id, c.speak ? c.routes.speak_render_id : c.routes.listen_render_id);
    EXPECT_EQ(result->render.direction, Dir::Output);
    EXPECT_EQ(result->capture.id, c.speak ? c.routes.speak_capture_id : c.routes.listen_capture_id);
    EXPECT_EQ(result->capture.direction, Dir::Input);
  } else {
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

const WindowsAudioRoutes kCables = {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus",
                                    "ZorvelMeetingBus.monitor"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CableResolution,
    ::testing::Values(
        CableCase{"speak", kCables, true, ""},
        CableCase{"listen", kCables, false, ""},
        CableCase{"listen not configured", {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}, false,
                  "Windows Listen cable is not configured"},
        CableCase{"speak not configured", {"", "", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}, true,
                  "Windows Speak cable is not configured"},
        CableCase{"broken listen pair spoils speak", {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", ""},
                  true, kPairs},
        CableCase{"render id only among inputs", {"ZorvelMeetingBus.monitor", "ZorvelVirtualMicSource", "", ""}, true,
                  "configured Output endpoint \"ZorvelMeetingBus.monitor\" is unavailable"},
        CableCase{"render checked before capture", {"gone-render", "gone-capture", "", ""}, true,
                  "configured Output endpoint \"gone-render\" is unavailable"},
        CableCase{"capture missing", {"", "", "ZorvelMeetingBus", "gone"}, false,
                  "configured Input endpoint \"gone\" is unavailable"},
        CableCase{"trailing blank refused though a device has it", {"ZorvelVirtualMic ", "ZorvelVirtualMicSource", "", ""},
                  true, "Windows virtual audio route speak_render_id is malformed"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(CableResolution, SameIdInBothListsIsNotAmbiguous) {
  // A sink and a source may share an id; only the wanted direction counts.
  const std::vector<AudioDeviceInfo> inputs = {device("cable", Dir::Input)};
  const std::vector<AudioDeviceInfo> outputs = {device("cable", Dir::Output), device("x", Dir::Output)};
  EXPECT_EQ(resolve_speak_route({"cable", "x", "", ""}, inputs, outputs).error(),
            "configured Input endpoint \"x\" is unavailable");
}

TEST(RouteMembership, ContainsId) {
  const WindowsAudioRoutes routes = {"a", "", "C", "d"};
  EXPECT_TRUE(routes.contains_id("a"));
  EXPECT_TRUE(routes.contains_id("C"));
  EXPECT_FALSE(routes.contains_id("c"));
  EXPECT_FALSE(routes.contains_id(""));
  EXPECT_FALSE(WindowsAudioRoutes{}.contains_id(""));
}

TEST(RouteRegistry, HoldsOnlyValidRoutes) {
  const std::string missing = "Windows virtual audio requires a complete Speak and/or Listen cable pair in settings.toml";
  ASSERT_TRUE(init_windows_route_registry({}));
  EXPECT_EQ(windows_routes_snapshot().error(), missing);
  EXPECT_EQ(validate_windows_routes({}).error(), kNoPair);

  ASSERT_TRUE(init_windows_route_registry(kCables));
  EXPECT_EQ(*windows_routes_snapshot(), kCables);

  // A refused set empties what was registered.
  EXPECT_EQ(init_windows_route_registry({"a", "a", "", ""}).error(),
            "Windows virtual audio endpoint \"a\" is reused; Speak and Listen require separate cables");
  EXPECT_EQ(windows_routes_snapshot().error(), missing);

  ASSERT_TRUE(init_windows_route_registry({"", "", "lr", "lc"}));
  EXPECT_EQ(windows_routes_snapshot()->listen_capture_id, "lc");
  ASSERT_TRUE(init_windows_route_registry({}));
  EXPECT_EQ(windows_routes_snapshot().error(), missing);
}

}  // namespace
}  // namespace zorvel::audio
