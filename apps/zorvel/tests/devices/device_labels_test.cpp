// Labels of the audio pickers and route lines in both interface languages, and the device status
// line that leaves a failure or a stop in place.

#include "device_fixture.hpp"

#include "zorvel/languages/platform_texts.hpp"

#include <gmock/gmock.h>

namespace zorvel::app::testing {
namespace {

using ::testing::ElementsAre;

// Asking for Chinese returns the text as it stands, even the device name "Off". Asking for English
// rewrites just the program's own phrases and leaves device names and ids as they are.
TEST(DeviceLabels, LocalizeDeviceLabel) {
  struct Case {
    std::string text;
    std::string chinese;
    std::string english;
  };
  // A phrase counts when it is the whole text or is followed by its " · " separator: "系统默认 ·
  // Speakers" has its first part translated and "Speakers" kept, while "系统默认Speakers" passes
  // through whole. The expected English also differs in case: "System Default" alone, "System
  // default" before a suffix.
  const Case cases[] = {
      {"关闭", "关闭", "Off"},
      {"Off", "Off", "Off"},  // a device really named "Off"
      {"麦克风阵列", "麦克风阵列", "麦克风阵列"},
      {"系统默认 · Speakers", "系统默认 · Speakers", "System default · Speakers"},
      {"系统默认Speakers", "系统默认Speakers", "系统默认Speakers"},  // no separator: a name
      {"系统默认", "系统默认", "System Default"},
      {"系统默认（未找到扬声器）", "系统默认（未找到扬声器）", "System default (speaker not found)"},
      {"设备未连接 · uid-7", "设备未连接 · uid-7", "Device disconnected · uid-7"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localize_device_label(c.text, false), c.chinese) << c.text;
    EXPECT_EQ(localize_device_label(c.text, true), c.english) << c.text;
  }
}

// The row's type decides the wording, not its text: MicOff follows the interface language, while a
// MicDevice named "Off" reads "Off" in both. In English the two rows look alike, so they are told
// apart by position and the labels must keep the order of the rows.
TEST(DeviceLabels, MicrophoneRows) {
  const std::vector<audio::MicOption> rows = {audio::MicOff{}, audio::MicDevice{"x", "Off"},
                                              audio::MicMissingByName{"USB 麦克风"}, audio::MicMissingById{"id-3"}};
  EXPECT_THAT(device_option_labels(rows, false), ElementsAre("关闭", "Off", "设备未连接 · USB 麦克风", "设备未连接 · id-3"));
  EXPECT_THAT(device_option_labels(rows, true),
              ElementsAre("Off", "Off", "Device disconnected · USB 麦克风", "Device disconnected · id-3"));
}

TEST(DeviceLabels, ListenSourceRows) {
  // The Chinese texts are taken from the library for the platform being built, while the English
  // ones are spelled out below for each platform, so a changed English wording has to be changed
  // here too.
  const std::string listed(languages::for_build_platform(languages::kMeetingBusRecommendedLabel));
  const std::string appended(languages::for_build_platform(languages::kMeetingBusNotConfiguredLabel));
  const auto english_bus = languages::kWindowsBuild ? "Meeting speaker · Windows virtual audio (recommended)"
                                                    : "Meeting speaker · virtual device (recommended)";
  const auto english_appended = languages::kWindowsBuild ? "Meeting speaker · Windows virtual audio (not configured)"
                                                         : "Meeting speaker · virtual device (not configured)";
  struct Case {
    audio::ListenSource source;
    bool bus_listed;
    std::string chinese;
    std::string english;
  };
  // The meeting bus appears twice because its label depends on bus_listed as well as on the
  // source: true gives the recommended form, false the not configured one. For kPlayer the label
  // joins the third and fourth fields, "player (4242)"; neither the path nor the 7 is shown.
  const Case cases[] = {
      {audio::ListenSourceOff{}, true, "关闭", "Off"},
      {audio::ListenSourceMeetingBus{}, true, listed, english_bus},
      {audio::ListenSourceMeetingBus{}, false, appended, english_appended},
      {audio::ListenSourceSystem{}, true, "系统声音（所有应用）", "System audio (all apps)"},
      {kPlayer, true, "player (4242)", "player (4242)"},
      {audio::ListenSourceAppNotRunning{"/opt/会议"}, true, "应用未运行 · /opt/会议", "App not running · /opt/会议"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listen_source_option_label(c.source, false, c.bus_listed), c.chinese) << c.chinese;
    EXPECT_EQ(listen_source_option_label(c.source, true, c.bus_listed), c.english) << c.chinese;
  }
  // The audio library's own label is the listed form of this platform.
  EXPECT_EQ(audio::listen_source_label(audio::ListenSourceMeetingBus{}), listed);
}

TEST(DeviceLabels, VirtualMicrophoneQueue) {
  struct Case {
    bool connected;
    std::optional<std::uint64_t> queued;
    std::string chinese;
    std::string english;
  };
  // The checks have an order: a disconnected microphone reads as disconnected even with 1234
  // queued, and a connected one without a value is switching. Zero is a real value and prints as
  // 0.00. The count is in milliseconds, shown as seconds with two decimals: 1234 becomes 1.23 and
  // 1500 becomes 1.50.
  const Case cases[] = {
      {false, 1234, "虚拟麦待播：未连接", "Virtual mic queue: disconnected"},
      {true, std::nullopt, "虚拟麦待播：切换中", "Virtual mic queue: switching"},
      {true, 0, "虚拟麦待播：0.00 秒", "Virtual mic queue: 0.00 s"},
      {true, 1234, "虚拟麦待播：1.23 秒", "Virtual mic queue: 1.23 s"},
      {true, 1500, "虚拟麦待播：1.50 秒", "Virtual mic queue: 1.50 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(virtual_mic_queue_label(c.connected, c.queued, false), c.chinese);
    EXPECT_EQ(virtual_mic_queue_label(c.connected, c.queued, true), c.english);
  }
}

TEST(DeviceLabels, EndpointLabels) {
  // Two rows share the id "cable" on purpose: the lookup takes the first match, so the second
  // label is never shown.
  const std::vector<EndpointRow> rows = {{"cable", "First cable"}, {"cable", "Second cable"}, {"bus", "Bus"}};
  EXPECT_EQ(endpoint_label("cable", rows, false), "First cable");
  EXPECT_EQ(endpoint_label("", rows, false), "未配置");
  EXPECT_EQ(endpoint_label("", rows, true), "Not configured");
  EXPECT_EQ(endpoint_label("gone", rows, false), "设备未连接 · gone");
  EXPECT_EQ(endpoint_label("gone", rows, true), "Device disconnected · gone");
  EXPECT_EQ(endpoint_label("Cable", rows, false), "设备未连接 · Cable");  // byte for byte
  // The program's own virtual microphone gone: named as the meeting program lists it, not by its source's id.
  EXPECT_EQ(endpoint_label("ZorvelVirtualMicSource", rows, false), "设备未连接 · ZorvelVirtualMic");
  EXPECT_EQ(endpoint_label("ZorvelVirtualMicSource", rows, true), "Device disconnected · ZorvelVirtualMic");
  // The bus keeps its id as its name; the renaming above applies to the virtual microphone's
  // source id.
  EXPECT_EQ(endpoint_label("ZorvelMeetingBus", rows, false), "设备未连接 · ZorvelMeetingBus");
  // Nothing listed (the sound server gone or not responding): nothing is known to be disconnected.
  EXPECT_EQ(endpoint_label("ZorvelMeetingBus", {}, false), "ZorvelMeetingBus");
  EXPECT_EQ(endpoint_label("ZorvelVirtualMicSource", {}, true), "ZorvelVirtualMic");
  // An empty id is "not configured" whether or not anything is listed, so this case comes before
  // the one for an empty list.
  EXPECT_EQ(endpoint_label("", {}, false), "未配置");
}

// The empty subclass gives these tests a suite name of their own: googletest does not allow TEST
// and TEST_F to share a suite, and DeviceLabels already uses TEST.
class DeviceLines : public DeviceFixture {};

TEST_F(DeviceLines, DeviceStatusLineKeepsFailuresStopsAndRunningSessions) {
  struct Case {
    const char* before;
    SessionStatusCode code;
    bool translating;
    bool replaced;
  };
  // Either of two things protects the line: a stopped or failed status code, or a running
  // translation. "会话已开始" and "准备就绪" carry the same code, Other, and differ only in translating.
  // Connecting is not protected.
  const Case cases[] = {
      {"已停止", SessionStatusCode::Stopped, false, false},
      {"连接失败", SessionStatusCode::ConnectionFailed, false, false},
      {"配置错误", SessionStatusCode::ConfigurationError, false, false},
      {"会话已开始", SessionStatusCode::Other, true, false},
      {"准备就绪", SessionStatusCode::Other, false, true},
      {"正在连接", SessionStatusCode::Connecting, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    window->set_translating(c.translating);
    // One window serves all the cases, so each round sets both the flag and the status again
    // before the device text is tried.
    set_session_status(*window, c.before, c.code);
    set_device_status_text(*window, "音频设备已刷新");
    EXPECT_EQ(text(window->get_status_text()), c.replaced ? "音频设备已刷新" : c.before);
    // A replaced line also gives up its old code: Connecting becomes Other along with the new
    // text. A kept line keeps both.
    EXPECT_EQ(window->get_session_status_code(), static_cast<int>(c.replaced ? SessionStatusCode::Other : c.code));
  }
}

TEST_F(DeviceLines, PickersInBothLanguages) {
  // This is a local copy, so the changed flags reach the window through the refresh below and
  // leave the fixture's shared choices alone.
  DeviceChoices c = live_page_choices();
  c.meeting_bus_listed = false;
  c.mic_ready = false;
  refresh_device_options(*window, c);
  std::vector<std::string> sources;
  for (const auto& row : *window->get_source_options()) sources.push_back(text(row));
  EXPECT_EQ(sources[0], "关闭");
  // Clearing meeting_bus_listed changes the label of row 1 but does not remove the row, so the
  // selected indexes below still point at the same devices.
  EXPECT_EQ(sources[1], languages::for_build_platform(languages::kMeetingBusNotConfiguredLabel));
  EXPECT_EQ(window->get_mic_index(), 1);
  EXPECT_EQ(window->get_source_index(), 2);
  EXPECT_EQ(window->get_speaker_index(), 1);
  EXPECT_FALSE(window->get_mic_ready());
  EXPECT_TRUE(window->get_speaker_ready());

  // The labels are made for the language the window has at the time of the call, so the same
  // choices are shown again after the switch.
  window->set_english_ui(true);
  refresh_device_options(*window, c);
  std::vector<std::string> speakers;
  for (const auto& row : *window->get_speaker_options()) speakers.push_back(text(row));
  EXPECT_THAT(speakers, ElementsAre("System default · Speakers", "Speakers", "Headphones"));
  EXPECT_EQ(text((*window->get_mic_options())[0]), "Off");
  EXPECT_EQ(text((*window->get_source_options())[4]), "App not running · /opt/old");
}

TEST_F(DeviceLines, RouteLinesNameTheConfiguredEndpoints) {
  const std::vector<EndpointRow> rows = {{"ZorvelVirtualMicSource", "Virtual microphone"}};
  const audio::WindowsAudioRoutes routes{"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus",
                                         "ZorvelMeetingBus.monitor"};
  // The microphone line looks up the capture side, "ZorvelVirtualMicSource", which is listed. The
  // bus line looks up "ZorvelMeetingBus", which is not; since the list holds another row, it reads
  // as disconnected.
  show_route_endpoints(*window, routes, rows);
  EXPECT_EQ(text(window->get_virtual_mic_endpoint_text()), "Virtual microphone");
  EXPECT_EQ(text(window->get_meeting_bus_endpoint_text()), "设备未连接 · ZorvelMeetingBus");
  window->set_english_ui(true);
  // Empty routes with an empty list: the missing id decides, giving "Not configured" and no
  // disconnected device.
  show_route_endpoints(*window, audio::WindowsAudioRoutes{}, {});
  EXPECT_EQ(text(window->get_virtual_mic_endpoint_text()), "Not configured");
}

}  // namespace
}  // namespace zorvel::app::testing
