// Cable routes: validation messages, endpoint and cable resolution, the registry.

#include "zorvel/audio/windows_routes.hpp"

#include <gtest/gtest.h>

namespace zorvel::audio {
namespace {

using Dir = DeviceDirection;

// A route text as this build shows it: Windows names its cables, the other platforms the
// program's own virtual devices.
std::string here(std::string_view windows, std::string_view elsewhere) {
  // The choice is fixed for the whole build, so one run checks one spelling of each message and
  // the other needs a build for the other platform.
  return std::string(languages::kWindowsBuild ? windows : elsewhere);
}
// The key is the table's field name, such as speak_render_id, so an expected message also pins
// which of the four ids was blamed.
std::string malformed(std::string_view key) {
  return here("Windows virtual audio route ", "virtual audio route ") + std::string(key) + " is malformed";
}
// The caller passes the id already in quotes and escaped as the message shows it; nothing is added
// around it here.
std::string reused(std::string_view quoted) {
  return here("Windows virtual audio endpoint ", "virtual audio endpoint ") + std::string(quoted) +
         here(" is reused; Speak and Listen require separate cables",
              " is reused; Speak and Listen require separate virtual devices");
}

struct ValidationCase {
  const char* what;
  // Brace lists fill the ids in the order speak render, speak capture, listen render, listen
  // capture, so {"", "sc", "", ""} is half of the Speak pair.
  WindowsAudioRoutes routes;
  std::string error;  // empty: valid
};

class RouteValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(RouteValidation, Message) {
  const ValidationCase& c = GetParam();
  auto result = validate_windows_routes(c.routes);
  if (c.error.empty()) {
    // The streamed error() is evaluated only when the expectation has failed, so it is not read
    // from a successful result.
    EXPECT_TRUE(result) << c.what << ": " << result.error();
  } else {
    // ASSERT leaves the test here when the routes were accepted, so the next line never asks a
    // success for its error.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

// Reported when neither pair is complete, even if some ids are set: {"sr", "", "", "lc"} holds two
// halves and gets this text, not kPairs.
const std::string kNoPair = here("at least one complete Windows virtual cable pair is required",
                                 "at least one complete virtual device pair is required");
// Reported when one pair is complete and the other is only half filled, as with {"sr", "sc", "lr",
// ""}.
const std::string kPairs = here("Windows virtual cable render/capture IDs must be configured in pairs",
                                "virtual device render/capture IDs must be configured in pairs");

// The table also fixes precedence and comparison. {"same", "same "} is malformed, not reused, so
// blanks are checked before duplicates. Two empty ids do not count as reuse, or "speak only" would
// fail. Ids are compared exactly, so Cable and cable may stand together. In a reuse message the id
// a"b\c appears in quotes with a backslash before its inner quote and before its backslash. Tests
// are named by index because the descriptions hold blanks, which test names may not contain.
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
        ValidationCase{"trailing blank", {"sr ", "sc", "", ""}, malformed("speak_render_id")},
        ValidationCase{"leading tab", {"sr", "sc", "lr", "\tlc"},
                       malformed("listen_capture_id")},
        ValidationCase{"no-break space (Unicode white space)", {"sr", "sc", "lr\u00a0", "lc"},
                       malformed("listen_render_id")},
        ValidationCase{"ideographic space", {"\u3000sr", "sc", "", ""},
                       malformed("speak_render_id")},
        ValidationCase{"inner blank is fine", {"s r", "sc", "", ""}, ""},
        ValidationCase{"malformed before reused", {"same", "same ", "", ""},
                       malformed("speak_capture_id")},
        ValidationCase{"render equals capture", {"same", "same", "", ""},
                       reused("\"same\"")},
        ValidationCase{"speak capture equals listen capture", {"sr", "cap", "lr", "cap"},
                       reused("\"cap\"")},
        ValidationCase{"reused id quoted with escapes", {"a\"b\\c", "sc", "lr", "a\"b\\c"},
                       reused("\"a\\\"b\\\\c\"")},
        ValidationCase{"ids differing in letter case", {"Cable", "cable", "", ""}, "",}),
    [](const auto& info) { return std::to_string(info.index); });

// Only id, direction and label vary between the devices of these tests; the remaining fields are
// the same for each one.
AudioDeviceInfo device(std::string id, Dir direction, std::string label = "x") {
  return AudioDeviceInfo{std::move(id), std::move(label), 48000, 2, direction, false};
}

TEST(RouteEndpoint, FindsExactlyOneOfTheWantedDirection) {
  // The two "twice" entries share id and direction and differ only in label, while "out" and "Out"
  // differ in letter case and so must not make each other ambiguous.
  const std::vector<AudioDeviceInfo> list = {device("out", Dir::Output), device("in", Dir::Input),
                                             device("twice", Dir::Output, "1"), device("twice", Dir::Output, "2"),
                                             device("Out", Dir::Output)};
  EXPECT_EQ(resolve_route_endpoint(list, "out", Dir::Output)->label, "x");
  // The id is listed, but as an input, and a device of the other direction counts as missing.
  EXPECT_EQ(resolve_route_endpoint(list, "in", Dir::Output).error(), "configured Output endpoint \"in\" is unavailable");
  EXPECT_EQ(resolve_route_endpoint(list, "OUT", Dir::Output).error(), "configured Output endpoint \"OUT\" is unavailable");
  // Two matches are refused instead of the first being taken.
  EXPECT_EQ(resolve_route_endpoint(list, "twice", Dir::Output).error(), "configured Output endpoint \"twice\" is ambiguous");
  // The message names the direction that was asked for, not the one the listed device has.
  EXPECT_EQ(resolve_route_endpoint(list, "out", Dir::Input).error(), "configured Input endpoint \"out\" is unavailable");
}

struct CableCase {
  const char* what;
  WindowsAudioRoutes routes;
  // Picks the resolver under test and, on success, the half of the table its result is compared
  // with.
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
  // ZorvelMeetingBus.monitor is absent here and present among the inputs, which the case with a
  // render id found only among inputs relies on.
  const std::vector<AudioDeviceInfo> outputs = {device("ZorvelSpeakers", Dir::Output),
                                                device("ZorvelVirtualMic", Dir::Output),
                                                device("ZorvelMeetingBus", Dir::Output)};
  // Both lists have the same type, so swapping them would still compile; inputs come first in both
  // resolvers.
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

// These ids match entries in the device lists above, render ids among the outputs and capture ids
// among the inputs. Later tests reuse the table as the program's own set of devices.
const WindowsAudioRoutes kCables = {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus",
                                    "ZorvelMeetingBus.monitor"};

// The whole table is validated before any lookup: a half Listen pair fails a Speak request whose
// own two devices are listed, and an id with a trailing blank is reported as malformed, not as
// unavailable. After that the render side is looked up first, so with both devices gone the error
// names gone-render.
INSTANTIATE_TEST_SUITE_P(
    Cases, CableResolution,
    ::testing::Values(
        CableCase{"speak", kCables, true, ""},
        CableCase{"listen", kCables, false, ""},
        CableCase{"listen not configured", {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}, false,
                  here("Windows Listen cable is not configured", "the Listen virtual device is not configured")},
        CableCase{"speak not configured", {"", "", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}, true,
                  here("Windows Speak cable is not configured", "the Speak virtual device is not configured")},
        CableCase{"broken listen pair spoils speak", {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", ""},
                  true, kPairs},
        CableCase{"render id only among inputs", {"ZorvelMeetingBus.monitor", "ZorvelVirtualMicSource", "", ""}, true,
                  "configured Output endpoint \"ZorvelMeetingBus.monitor\" is unavailable"},
        CableCase{"render checked before capture", {"gone-render", "gone-capture", "", ""}, true,
                  "configured Output endpoint \"gone-render\" is unavailable"},
        CableCase{"capture missing", {"", "", "ZorvelMeetingBus", "gone"}, false,
                  "configured Input endpoint \"gone\" is unavailable"},
        CableCase{"trailing blank refused though a device has it", {"ZorvelVirtualMic ", "ZorvelVirtualMicSource", "", ""},
                  true, malformed("speak_render_id")}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(CableResolution, SameIdInBothListsIsNotAmbiguous) {
  // A sink and a source may share an id; only the wanted direction counts.
  const std::vector<AudioDeviceInfo> inputs = {device("cable", Dir::Input)};
  // "x" is listed as an output only, so looking it up as the capture side has to fail.
  const std::vector<AudioDeviceInfo> outputs = {device("cable", Dir::Output), device("x", Dir::Output)};
  // Because render is resolved before capture, an error about "x" shows that "cable" was already
  // accepted as the render id despite its twin among the inputs.
  EXPECT_EQ(resolve_speak_route({"cable", "x", "", ""}, inputs, outputs).error(),
            "configured Input endpoint \"x\" is unavailable");
}

TEST(RouteMembership, ContainsId) {
  // The second slot is empty, so a plain comparison with each slot would find "" here; the check
  // below demands that it is not found.
  const WindowsAudioRoutes routes = {"a", "", "C", "d"};
  EXPECT_TRUE(routes.contains_id("a"));
  EXPECT_TRUE(routes.contains_id("C"));
  EXPECT_FALSE(routes.contains_id("c"));
  EXPECT_FALSE(routes.contains_id(""));
  EXPECT_FALSE(WindowsAudioRoutes{}.contains_id(""));
}

// The program's own devices: which listings hold a usable pair of them, and which tables name
// no other device (and so may be set to them).
TEST(OwnVirtualDevices, PresentWhenAWholePairIsListedInItsDirections) {
  const auto mic = device("ZorvelVirtualMic", Dir::Output);
  const auto mic_source = device("ZorvelVirtualMicSource", Dir::Input);
  const auto bus = device("ZorvelMeetingBus", Dir::Output);
  const auto bus_monitor = device("ZorvelMeetingBus.monitor", Dir::Input);
  const struct {
    const char* what;
    // One list holds both directions, so each entry's own direction decides which side of a pair
    // it can fill.
    std::vector<AudioDeviceInfo> endpoints;
    bool present;
  } cases[] = {
      {"none", {device("ZorvelSpeakers", Dir::Output)}, false},
      {"all four", {mic, mic_source, bus, bus_monitor}, true},
      {"speak pair only", {mic_source, mic}, true},
      {"listen pair only", {bus, bus_monitor}, true},
      {"two halves", {mic, bus_monitor}, false},
      {"render side listed as an input", {device("ZorvelMeetingBus", Dir::Input), bus_monitor}, false},
      {"another letter case", {device("zorvelmeetingbus", Dir::Output), bus_monitor}, false},
  };
  // One complete pair is enough, but its halves must belong together: the Speak render with the
  // Listen capture gives false.
  for (const auto& c : cases) EXPECT_EQ(own_virtual_devices_present(c.endpoints), c.present) << c.what;
}

// Whether a listing (inputs and outputs together) still holds both sides of the Speak pair: the
// virtual microphone's card says "not created" when either side went.
TEST(CableResolution, SpeakRouteListedNeedsBothSidesInTheirDirections) {
  const auto render = device("ZorvelVirtualMic", Dir::Output);
  const auto capture = device("ZorvelVirtualMicSource", Dir::Input);
  const struct {
    const char* what;
    WindowsAudioRoutes routes;
    // Order does not matter and unrelated devices may be present; the first case lists capture
    // before render with another output between them.
    std::vector<AudioDeviceInfo> endpoints;
    bool listed;
  } cases[] = {
      {"both sides", kCables, {capture, device("ZorvelMeetingBus", Dir::Output), render}, true},
      {"render side gone", kCables, {capture}, false},
      {"capture side gone", kCables, {render, device("ZorvelMeetingBus.monitor", Dir::Input)}, false},
      {"capture side listed as an output", kCables, {render, device("ZorvelVirtualMicSource", Dir::Output)}, false},
      {"no Speak pair configured", {"", "", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}, {render, capture}, false},
  };
  // With no Speak pair configured the answer is false even though both devices are listed, so
  // empty ids never count as found.
  for (const auto& c : cases) EXPECT_EQ(speak_route_listed(c.routes, c.endpoints), c.listed) << c.what;
}

TEST(OwnVirtualDevices, OnlyATableOfEmptyOrOwnIdsNamesNoOtherDevice) {
  // Ties the test's literal ids to the program's own table; if the two drift apart, this line
  // fails.
  EXPECT_EQ(own_virtual_device_routes(), kCables);
  EXPECT_TRUE(names_no_other_device({}));
  EXPECT_TRUE(names_no_other_device(kCables));
  // Empty slots are allowed beside own ids, so a table with just one of the pairs still qualifies.
  EXPECT_TRUE(names_no_other_device({"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}));
  // A single foreign id is enough to refuse the table, even when the id beside it is the program's
  // own.
  EXPECT_FALSE(names_no_other_device({"", "", "ZorvelMeetingBus", "CABLE Output"}));
  // Each id counts at its own key only.
  EXPECT_FALSE(names_no_other_device({"ZorvelMeetingBus", "ZorvelMeetingBus.monitor", "", ""}));
}

// The steps share one registry and build on each other, so their order matters: each init call
// replaces what the previous one left.
TEST(RouteRegistry, HoldsOnlyValidRoutes) {
  const std::string missing =
      here("Windows virtual audio requires a complete Speak and/or Listen cable pair in settings.toml",
           "virtual audio requires the virtual devices ZorvelVirtualMic and ZorvelMeetingBus; create them in the "
           "audio-devices settings");
  // An empty table is accepted here although validate_windows_routes refuses it; it means that
  // nothing is configured, and the snapshot then reports the error instead.
  ASSERT_TRUE(init_windows_route_registry({}));
  EXPECT_EQ(windows_routes_snapshot().error(), missing);
  EXPECT_EQ(validate_windows_routes({}).error(), kNoPair);

  ASSERT_TRUE(init_windows_route_registry(kCables));
  EXPECT_EQ(*windows_routes_snapshot(), kCables);

  // A refused set empties what was registered.
  EXPECT_EQ(init_windows_route_registry({"a", "a", "", ""}).error(),
            reused("\"a\""));
  // kCables was registered just before the refused call, so this error shows that the old routes
  // were dropped and not kept.
  EXPECT_EQ(windows_routes_snapshot().error(), missing);

  // A refusal does not block later calls, and a Listen pair alone is enough to register.
  ASSERT_TRUE(init_windows_route_registry({"", "", "lr", "lc"}));
  EXPECT_EQ(windows_routes_snapshot()->listen_capture_id, "lc");
  // An empty table also clears valid routes, which leaves the registry without any when the test
  // ends.
  ASSERT_TRUE(init_windows_route_registry({}));
  EXPECT_EQ(windows_routes_snapshot().error(), missing);
}

}  // namespace
}  // namespace zorvel::audio
