// Audio option lists: keys and labels, the listen-source list (order, duplicate executables,
// own process, process ids), and turning saved keys back into rows, with the rows appended
// for missing choices.

#include "zorvel/audio/option_lists.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvel::audio {
namespace {

// The meeting-bus row as this build platform labels it.
const char* const kBusLabel = languages::for_build_platform(languages::kMeetingBusRecommendedLabel).data();

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Flattens the row variants into their displayed text, so one matcher can check both the order and
// the wording of a whole list.
std::vector<std::string> labels(const ListenSourceOptions& options) {
  std::vector<std::string> out;
  for (const auto& row : options.rows) out.push_back(listen_source_label(row));
  return out;
}
std::vector<std::string> labels(const MicOptions& options) {
  std::vector<std::string> out;
  for (const auto& row : options.rows) out.push_back(device_selection_label(row));
  return out;
}

// The start time defaults to 1, so a plain call gives a row with a known start. Pass std::nullopt
// to get a row without one, as the "alpha" row with pid 50 does.
ProcessRow process(std::string id, std::string label, std::string exe, std::optional<std::uint64_t> start = 1) {
  return ProcessRow{std::move(id), std::move(label), std::move(exe), start, false};
}

TEST(ListenSources, KeysAndLabels) {
  const ListenSourceApp app{std::nullopt, "/usr/bin/zoom", "zoom", 4242};
  EXPECT_EQ(listen_source_key(ListenSourceOff{}), "off");
  EXPECT_EQ(listen_source_key(ListenSourceMeetingBus{}), "meeting-bus");
  EXPECT_EQ(listen_source_key(ListenSourceSystem{}), "system");
  // The key holds only the executable path, while the label holds name and pid. A saved choice
  // therefore still matches after the app restarts under another pid.
  EXPECT_EQ(listen_source_key(app), "app:/usr/bin/zoom");
  // A missing app uses the same key form as a running one, so a row appended for a saved key gives
  // back that very key.
  EXPECT_EQ(listen_source_key(ListenSourceAppNotRunning{"/opt/x"}), "app:/opt/x");
  EXPECT_EQ(listen_source_label(ListenSourceOff{}), "关闭");
  EXPECT_EQ(listen_source_label(ListenSourceMeetingBus{}), kBusLabel);
  EXPECT_EQ(listen_source_label(ListenSourceSystem{}), "系统声音（所有应用）");
  EXPECT_EQ(listen_source_label(app), "zoom (4242)");
  EXPECT_EQ(listen_source_label(ListenSourceAppNotRunning{"/opt/x"}), "应用未运行 · /opt/x");

  // App values differ by any field, the start time included.
  EXPECT_NE(ListenSource(app), ListenSource(ListenSourceApp{1, "/usr/bin/zoom", "zoom", 4242}));
  EXPECT_EQ(ListenSource(app), ListenSource(ListenSourceApp{std::nullopt, "/usr/bin/zoom", "zoom", 4242}));
}

TEST(ListenSources, ProcessIds) {
  struct Case {
    std::string id;
    std::optional<std::int32_t> pid;
  };
  // An id is accepted only if it is exactly "pid:" plus at most one sign and digits up to the end,
  // within 32 signed bits. So 2147483647 parses, while 2147483648 yields no value instead of
  // wrapping round.
  for (const Case& c : {Case{"pid:42", 42}, Case{"pid:+42", 42}, Case{"pid:-7", -7}, Case{"pid:0", 0},
                        Case{"pid:2147483647", 2147483647}, Case{"pid:-2147483648", INT32_MIN},
                        Case{"pid:2147483648", std::nullopt}, Case{"pid:abc", std::nullopt},
                        Case{"pid:", std::nullopt}, Case{"pid:+", std::nullopt}, Case{"pid: 4", std::nullopt},
                        Case{"pid:4 ", std::nullopt}, Case{"pid:+-4", std::nullopt}, Case{"42", std::nullopt},
                        Case{"PID:42", std::nullopt}, Case{"pid:99999999999999999999", std::nullopt}}) {
    // The id is streamed into the message because all cases share one test, and the two values
    // alone would not tell which case failed.
    EXPECT_EQ(parse_process_row_id(c.id), c.pid) << c.id;
  }
}

TEST(ListenSources, ListOrderDuplicatesAndOwnProcess) {
  const std::vector<ProcessRow> rows = {
      process("pid:30", "zoom", "/usr/bin/zoom"),
      process("pid:12", "Zorvel", "/opt/zorvel/zorvel"),  // the program itself
      process("pid:40", "Ärzte-Radio", "/opt/radio"),
      process("pid:41", "browser", "/usr/lib/Browser/browser"),
      process("pid:42", "browser", "/usr/lib/browser/BROWSER"),  // same path without regard to case
      process("pid:x", "bad", "/bin/bad"),
      process("no-prefix", "bad", "/bin/bad2"),
      process("pid:+9", "Alpha", "/bin/alpha"),
      process("pid:50", "alpha", "/bin/alpha2", std::nullopt),
      process("pid:60", "ÉCOUTE", "/bin/ecoute"),
  };
  // Of the ten rows, five survive. Pid 12 is the own process, "pid:x" and "no-prefix" do not
  // parse, and both browser rows go because their paths match, not just the second. "pid:+9"
  // counts as 9.
  const ListenSourceOptions options = listen_source_options(rows, 12, true);
  // Sorted by the lower-cased label with its pid: "alpha (50)" < "alpha (9)", "ärzte" and
  // "écoute" (non-ASCII bytes) after the ASCII names.
  EXPECT_THAT(labels(options), ElementsAre("关闭", kBusLabel, "系统声音（所有应用）",
                                           "alpha (50)", "Alpha (9)", "zoom (30)", "Ärzte-Radio (40)", "ÉCOUTE (60)"));
  // Index 4 is the second app row after the three leading ones. Lower-casing serves only the
  // comparison: the row keeps its name "Alpha", along with its start time and parsed pid.
  EXPECT_EQ(options.rows[4], ListenSource(ListenSourceApp{1, "/bin/alpha", "Alpha", 9}));

  // With no processes the leading rows remain, and the false flag takes out the bus row alone,
  // which moves the later rows up by one.
  const ListenSourceOptions without_bus = listen_source_options({}, 12, false);
  EXPECT_THAT(labels(without_bus), ElementsAre("关闭", "系统声音（所有应用）"));
  EXPECT_EQ(leading_listen_sources(true).rows.size(), 3u);
}

TEST(ListenSources, SortUsesFullUnicodeLowerCasing) {
  // "Ω" (U+03A9) lower-cases to "ω" (U+03C9), which sorts after "ο" (U+03BF) byte for byte;
  // upper-case bytes alone would put "Ω..." first.
  const std::vector<ProcessRow> rows = {process("pid:1", "Ωmega", "/a"), process("pid:2", "οmicron", "/b")};
  // Own pid 0 matches neither row, so nothing is dropped and the result depends on the sort alone.
  EXPECT_THAT(labels(listen_source_options(rows, 0, false)),
              ElementsAre("关闭", "系统声音（所有应用）", "οmicron (2)", "Ωmega (1)"));
  // Executables that differ only beyond ASCII letter case are one path too.
  const std::vector<ProcessRow> twins = {process("pid:1", "a", "/opt/ÄPP"), process("pid:2", "b", "/opt/äpp")};
  // Both twins disappear, as with the browser rows above, and only the leading rows are left.
  EXPECT_THAT(labels(listen_source_options(twins, 0, false)), ElementsAre("关闭", "系统声音（所有应用）"));
}

// One saved key and the row it should lead to. The bus flag belongs to the case because it shifts
// the other indices: system is row 2 with the bus and row 1 without it.
struct ListenIndexCase {
  const char* what;
  bool bus;
  std::string saved;
  std::size_t index;
  std::string selected_label;
};

class ListenSourceIndex : public ::testing::TestWithParam<ListenIndexCase> {};

TEST_P(ListenSourceIndex, FindsOrAppends) {
  const ListenIndexCase& c = GetParam();
  // The two browser rows cancel each other out, which leaves zoom as the only app. The list has
  // four rows with the bus and three without, so index 4 or 3 respectively means a row was
  // appended.
  const std::vector<ProcessRow> rows = {process("pid:30", "zoom", "/usr/bin/zoom"),
                                        process("pid:41", "browser", "/usr/lib/browser"),
                                        process("pid:42", "browser", "/usr/lib/BROWSER")};
  ListenSourceOptions options = listen_source_options(rows, 1, c.bus);
  // Take the size before the lookup, since index_of may itself add a row and the check below needs
  // the old count.
  const std::size_t before = options.rows.size();
  const std::size_t index = options.index_of(c.saved);
  EXPECT_EQ(index, c.index) << c.what;
  // A fatal check, because the next line indexes with this value and must not run past the end.
  ASSERT_LT(index, options.rows.size());
  EXPECT_EQ(listen_source_label(options.rows[index]), c.selected_label) << c.what;
  // Exactly one row is added, and only for a missing choice. With the bus, zoom at index 3 leaves
  // four rows, while "app:/usr/bin/ZOOM" lands at index 4 and makes five.
  EXPECT_EQ(options.rows.size(), index >= before ? before + 1 : before) << c.what;
}

// Lookup by key respects letter case, although the duplicate check ignores it. Only well-formed
// keys append a row; unknown ones fall back to an existing row. Tests are named by position
// because the descriptions contain spaces and colons, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenSourceIndex,
    ::testing::Values(
        ListenIndexCase{"off", true, "off", 0, "关闭"},
        ListenIndexCase{"meeting bus", true, "meeting-bus", 1, kBusLabel},
        ListenIndexCase{"system", true, "system", 2, "系统声音（所有应用）"},
        ListenIndexCase{"running app", true, "app:/usr/bin/zoom", 3, "zoom (30)"},
        ListenIndexCase{"app key is case-sensitive", true, "app:/usr/bin/ZOOM", 4, "应用未运行 · /usr/bin/ZOOM"},
        ListenIndexCase{"duplicate executable is not offered", true, "app:/usr/lib/browser", 4,
                        "应用未运行 · /usr/lib/browser"},
        ListenIndexCase{"empty app", true, "app:", 4, "应用未运行 · "},
        ListenIndexCase{"bus missing: appended", false, "meeting-bus", 3, kBusLabel},
        ListenIndexCase{"unknown key: the bus", true, "loopback", 1, kBusLabel},
        ListenIndexCase{"unknown key without bus: system", false, "", 1, "系统声音（所有应用）"}),
    [](const auto& info) { return std::to_string(info.index); });

// The parameterized tests register under the prefix "Cases/", so this plain test can share the
// suite name without a clash. The lists are built by hand to reach the last fallback steps.
TEST(ListenSourceIndex, FallsBackToZeroWithoutBusOrSystem) {
  ListenSourceOptions options{{ListenSourceOff{}}};
  EXPECT_EQ(options.index_of("whatever"), 0u);
  ListenSourceOptions only_system{{ListenSourceOff{}, ListenSourceSystem{}}};
  // "System" is not the key "system", so this tests the fallback and not an exact match: without a
  // bus row the system row is taken, and nothing is appended.
  EXPECT_EQ(only_system.index_of("System"), 1u);
  EXPECT_EQ(only_system.rows.size(), 2u);
}

// --- microphone -----------------------------------------------------------------------------

MicOptions mics() {
  // The off row comes first, so these devices sit at indices 1 to 4. The twins share a label but
  // not an id, which makes a lookup by label ambiguous.
  const std::vector<DeviceDescriptor> inputs = {{"usb", "USB Mic", "usb", 16000},
                                                {"twin-1", "Twin", "twin-1", 48000},
                                                {"twin-2", "Twin", "twin-2", 48000},
                                                {"head", "Headset", "head", 48000}};
  return microphone_options_from(inputs);
}

// The expected key is separate from the saved one because a lookup can resolve to another form:
// "device:Headset" ends at the row whose key is "uid:head".
struct MicIndexCase {
  const char* what;
  std::string saved;
  std::optional<std::string> default_id;
  std::size_t index;
  std::string label;
  std::string key;
};

class MicIndex : public ::testing::TestWithParam<MicIndexCase> {};

TEST_P(MicIndex, FindsOrAppends) {
  const MicIndexCase& c = GetParam();
  MicOptions options = mics();
  // The cases use 5 as the index of an appended row, which holds only while the starting list has
  // exactly five rows.
  ASSERT_EQ(options.rows.size(), 5u);
  const std::size_t index = options.index_of(c.saved, c.default_id);
  EXPECT_EQ(index, c.index) << c.what;
  ASSERT_LT(index, options.rows.size());
  EXPECT_EQ(device_selection_label(options.rows[index]), c.label) << c.what;
  EXPECT_EQ(mic_option_key(options.rows[index]), c.key) << c.what;
  EXPECT_EQ(options.rows.size(), index == 5 ? 6u : 5u) << c.what;
}

// A label picks a device only when exactly one matches, letter case included. "device:Twin"
// matches two, so it gets a missing row that keeps the saved key instead of settling on either
// twin. A key without a known prefix gives the off row and appends nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MicIndex,
    ::testing::Values(
        MicIndexCase{"default present", "default", "head", 4, "Headset", "uid:head"},
        // The system's default stays the choice and reads as missing, never as "关闭".
        MicIndexCase{"default absent from the list", "default", "gone", 5, "系统默认（未找到麦克风）", "default"},
        MicIndexCase{"default without a default device", "default", std::nullopt, 5, "系统默认（未找到麦克风）",
                     "default"},
        MicIndexCase{"off", "off", "head", 0, "关闭", "off"},
        MicIndexCase{"uid present", "uid:usb", std::nullopt, 1, "USB Mic", "uid:usb"},
        MicIndexCase{"uid missing", "uid:gone", std::nullopt, 5, "设备未连接 · gone", "uid:gone"},
        MicIndexCase{"bare uid", "uid:", std::nullopt, 5, "设备未连接 · ", "uid:"},
        MicIndexCase{"device label once", "device:Headset", std::nullopt, 4, "Headset", "uid:head"},
        MicIndexCase{"device label twice", "device:Twin", std::nullopt, 5, "设备未连接 · Twin", "device:Twin"},
        MicIndexCase{"device label absent", "device:Gone", std::nullopt, 5, "设备未连接 · Gone", "device:Gone"},
        MicIndexCase{"device label in other case", "device:headset", std::nullopt, 5, "设备未连接 · headset",
                     "device:headset"},
        MicIndexCase{"anything else", "Headset", "head", 0, "关闭", "off"}),
    [](const auto& info) { return std::to_string(info.index); });

// Repeated lookups must not grow the list. Each missing key adds one row the first time, here at 5
// and then 6, and later calls return that same row.
TEST(MicIndex, SavedMissingRowIsFoundAgain) {
  MicOptions options = mics();
  EXPECT_EQ(options.index_of("device:Twin", std::nullopt), 5u);
  EXPECT_EQ(options.index_of("device:Twin", std::nullopt), 5u) << "the appended row has that key now";
  EXPECT_EQ(options.rows.size(), 6u);
  EXPECT_EQ(options.index_of("default", std::nullopt), 6u);
  EXPECT_EQ(options.index_of("default", std::nullopt), 6u);
  EXPECT_EQ(options.rows.size(), 7u);
  EXPECT_TRUE(mic_option_missing(options.rows[5]) && mic_option_missing(options.rows[6]));
  EXPECT_FALSE(mic_option_missing(options.rows[0]) || mic_option_missing(options.rows[4]));
}

// Gives each test its own fake audio system and a controller started on it. A failed assertion in
// SetUp skips the test body, so no test dereferences an empty controller.
class MicrophoneListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(init_windows_route_registry({}));
    system->add_device(DeviceDirection::Input, {.id = "usb", .label = "USB Mic"});
    system->add_device(DeviceDirection::Input, {.id = "ZorvelVirtualMicSource", .label = "ZorvelVirtualMicSource"});
    system->add_device(DeviceDirection::Input, {.id = "head", .label = "Headset", .is_default = true});
    auto started = start_audio_control_thread(system->factory(), AudioControllerOptions{.diagnostics = false});
    ASSERT_TRUE(started) << started.error();
    controller = *started;
  }
  std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<AudioController> controller;
};

// The virtual source is left out of the list, which puts the default Headset at index 2. A saved
// key naming that source is handled like an unplugged device and appended at 3.
TEST_F(MicrophoneListTest, BuiltFromPhysicalInputs) {
  MicOptions options = microphone_options(*controller);
  EXPECT_THAT(labels(options), ElementsAre("关闭", "USB Mic", "Headset"));
  EXPECT_EQ(selected_microphone_index(*controller, options, "default", ListingWait::ForAnswer), 2u);
  EXPECT_EQ(selected_microphone_index(*controller, options, "uid:ZorvelVirtualMicSource", ListingWait::ForAnswer), 3u);
  EXPECT_EQ(device_selection_label(options.rows[3]), "设备未连接 · ZorvelVirtualMicSource");
}

TEST_F(MicrophoneListTest, FailedListGivesTheOffRowAndOneLine) {
  system->fail_enumerate(-1);
  EXPECT_EQ(try_microphone_options(*controller).error(), "cubeb enumerate: Error");
  ::testing::internal::CaptureStderr();
  // The capture starts after the direct call above, so it holds only what this call prints. The
  // same error that try_microphone_options returns becomes one stderr line and a list with just
  // the off row.
  MicOptions options = microphone_options(*controller);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ZORVEL_DEVICES cubeb enumerate: Error\n");
  EXPECT_THAT(labels(options), ElementsAre("关闭"));
  // Even after a failed listing, "default" does not turn into off: a missing row is appended at
  // index 1.
  EXPECT_EQ(selected_microphone_index(*controller, options, "default", ListingWait::ForAnswer), 1u);
  EXPECT_THAT(labels(options), ElementsAre("关闭", "系统默认（未找到麦克风）"));
}

// --- output ---------------------------------------------------------------------------------

TEST(OutputOptions, RowsAndDefaultLabel) {
  const std::vector<DeviceDescriptor> outputs = {{"spk", "Speakers", "spk", 48000}, {"hdmi", "HDMI", "hdmi", 48000}};
  const OutputOptions options = output_device_options(outputs, "hdmi");
  EXPECT_THAT(options.rows, ElementsAre(OutputOption{"default", "系统默认 · HDMI"}, OutputOption{"uid:spk", "Speakers"},
                                        OutputOption{"uid:hdmi", "HDMI"}));
  // An id that is not in the list and no id at all give the same label. The row stays first in
  // both cases.
  EXPECT_EQ(output_device_options(outputs, "gone").rows[0].label, "系统默认（未找到扬声器）");
  EXPECT_EQ(output_device_options(outputs, std::nullopt).rows[0].label, "系统默认（未找到扬声器）");
  EXPECT_THAT(output_device_options({}, std::nullopt).rows, ElementsAre(OutputOption{"default", "系统默认（未找到扬声器）"}));
}

// Unlike the microphone list, a bare "uid:" and "off" lead to the default row here. Only a
// non-empty id that is not listed appends a row, and ids respect letter case, so "uid:SPK" becomes
// row 2.
TEST(OutputOptions, IndexOf) {
  const std::vector<DeviceDescriptor> outputs = {{"spk", "Speakers", "spk", 48000}};
  struct Case {
    std::string saved;
    std::size_t index;
    std::size_t rows;
  };
  for (const Case& c : {Case{"default", 0, 2}, Case{"uid:spk", 1, 2}, Case{"uid:", 0, 2}, Case{"uid:SPK", 2, 3},
                        Case{"off", 0, 2}, Case{"Default", 0, 2}}) {
    // Built anew for each case, since an appended row would otherwise carry over and spoil the
    // next row count.
    OutputOptions options = output_device_options(outputs, "spk");
    EXPECT_EQ(options.index_of(c.saved), c.index) << c.saved;
    EXPECT_EQ(options.rows.size(), c.rows) << c.saved;
  }
  OutputOptions options = output_device_options(outputs, "spk");
  options.index_of("uid:gone");
  // The extra parentheses keep the macro from splitting the braced value at its comma.
  EXPECT_EQ(options.rows.back(), (OutputOption{"uid:gone", "设备未连接 · gone"}));
}

}  // namespace
}  // namespace zorvel::audio
