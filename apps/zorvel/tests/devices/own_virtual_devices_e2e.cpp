// The program's own virtual devices in the whole program, on a private PulseAudio server of the
// test's own: devices that are on the server when the program starts, or that appear while it
// runs (made by scripts/setup-virtual-cables.sh), are used with a settings file whose
// `[windows_audio]` table is empty: the ready panel shows the two-way route ready, the table is
// saved with their ids, and nothing the program shows or prints on Linux names Windows cables.
// (A table that names another device is left alone: device_refresh_test, the same function.)

#include "startup/app_harness.hpp"
#include "startup/private_pulse.hpp"
#include "voices/voice_e2e_support.hpp"

#include "settings/settings_store.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::VirtualDeviceServer;
using testing::pump_until;
using testing::shown_text;
using testing::text;

const WindowsAudioRoutes kOwnDevices{"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus",
                                     "ZorvelMeetingBus.monitor"};

// The devices exist when the program starts and no settings file was ever written: the
// first-run wizard shows them ready, and after it the ready panel shows the two-way route ready.
TEST(OwnVirtualDevices, ThoseOnTheServerAtStartAreUsedWithAnUntouchedSettingsFile) {
  VirtualDeviceServer server;
  ASSERT_TRUE(server.started());
  PrivateHome home;
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow& quick = *w.quick_window();
  quick.show();
  ASSERT_TRUE(pump_until(5s, [&] { return testing::shown_item(quick, "OnboardingWizard") != nullptr; }));
  QQuickItem* wizard = testing::shown_item(quick, "OnboardingWizard");

  // Next through the welcome and permission steps to the virtual devices: both ready.
  for (int step = 0; step < 2; ++step) {
    testing::click(quick, testing::shown_item(quick, "WizardPrimaryButton"));
    ASSERT_TRUE(pump_until(5s, [&] { return wizard->property("step").toInt() == step + 1; })) << "step " << step;
  }
  for (const char* card : {"WizardVirtualMicCard", "WizardMeetingBusCard"}) {
    EXPECT_TRUE(pump_until(zorvel::testing::kPatience, [&] {
      return shown_text(quick, "WizardItemCardStatus", testing::shown_item(quick, card)) == "已就绪";
    })) << card << ": " << shown_text(quick, "WizardItemCardStatus", testing::shown_item(quick, card));
  }
  EXPECT_EQ(testing::shown_item(quick, "WizardInstallButton"), nullptr);
  EXPECT_EQ(load_settings(home.settings_folder()).windows_audio, kOwnDevices);

  // Next to the end; the ready panel then shows the two-way route ready.
  for (int step = 2; step < 5; ++step) {
    testing::click(quick, testing::shown_item(quick, "WizardPrimaryButton"));
    if (step < 4) {
      ASSERT_TRUE(pump_until(5s, [&] { return wizard->property("step").toInt() == step + 1; })) << "step " << step;
    }
  }
  EXPECT_TRUE(pump_until(zorvel::testing::kPatience, [&] {
    return w.get_audio_route_ready() && shown_text(quick, "ReadyRouteText") == "双向音频路由已就绪";
  })) << "route line " << shown_text(quick, "ReadyRouteText") << ", notice " << text(w.get_notice_text());
  EXPECT_TRUE((*app)->exit());
}

// The devices appear while the program runs, made by the project's script as the README says:
// the program finds them without a restart. Until then the live page and stderr name the
// Linux virtual devices, never Windows cables.
TEST(OwnVirtualDevices, ThoseThatAppearLaterAreFoundWithoutARestart) {
  VirtualDeviceServer server;
  ASSERT_TRUE(server.started());
  server.unload_virtual_devices();
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  ::testing::internal::CaptureStderr();
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow& quick = *w.quick_window();
  quick.show();

  for (const bool english : {false, true}) {
    w.set_english_ui(english);
    ASSERT_TRUE(pump_until(zorvel::testing::kPatience, [&] {
      return w.get_virtual_devices_missing() && !shown_text(quick, "ReadyRouteText").empty();
    }));
    EXPECT_EQ(shown_text(quick, "ReadyRouteText"), english ? "Create the two virtual devices" : "需创建两个虚拟声卡");
    EXPECT_EQ(shown_text(quick, "ReadyDeviceNote"),
              english ? "Create the two virtual devices for two-way meetings" : "双向会议需先创建两个虚拟声卡");
  }
  w.set_english_ui(false);
  EXPECT_EQ(load_settings(home.settings_folder()).windows_audio, WindowsAudioRoutes{});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("Windows"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("cable"), std::string::npos) << printed;

  const std::string made = server.setup_virtual_devices();
  EXPECT_TRUE(pump_until(zorvel::testing::kPatience, [&] {
    return !w.get_virtual_devices_missing() && shown_text(quick, "ReadyRouteText") == "双向音频路由已就绪";
  })) << made << "\nroute line " << shown_text(quick, "ReadyRouteText");
  EXPECT_EQ(load_settings(home.settings_folder()).windows_audio, kOwnDevices);
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
