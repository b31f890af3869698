// The virtual devices created from the audio-devices page of the whole program, against a
// private PulseAudio server of the test's own that starts without them: the page shows both
// devices "未创建" with the create button; the button, then "创建" in the dialog, creates them in
// the server, and the page turns both "已就绪", drops the button and offers the copy buttons.

#include "startup/app_harness.hpp"
#include "startup/private_pulse.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::pump_until;
namespace fs = std::filesystem;

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
  out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

// The first shown item called `name` under `under`.
QQuickItem* find_item(QQuickItem* under, const char* name) {
  if (under == nullptr) return nullptr;
  std::vector<QQuickItem*> items;
  collect(under, items);
  for (QQuickItem* item : items) {
    if (item->objectName() == QLatin1String(name) && item->isVisible()) return item;
  }
  return nullptr;
}

void click(QQuickWindow& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, item->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QGuiApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, item->mapToGlobal(at), Qt::LeftButton, {}, {});
  QGuiApplication::sendEvent(&window, &release);
}

// Scrolls the settings page so that `item` shows, then lets it settle.
void reveal(QQuickItem* page, QQuickItem* item) {
  QQuickItem* view = find_item(page, "SettingsPageView");
  ASSERT_NE(view, nullptr);
  const qreal y = item->mapToItem(view->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
  const qreal most = view->property("contentHeight").toReal() - view->height();
  view->setProperty("contentY", std::max<qreal>(0, std::min<qreal>(y - 40, most)));
  testing::pump(100ms);
}

std::string status_of(QQuickItem* page, const char* card) {
  QQuickItem* status = find_item(find_item(page, card), "VirtualCableCardStatus");
  return status != nullptr ? status->property("text").toString().toStdString() : "";
}

TEST(VirtualDevicesPage, TheCreateButtonMakesTheDevicesAndThePageShowsThemReady) {
  testing::VirtualDeviceServer server;
  ASSERT_TRUE(server.started());
  server.unload_virtual_devices();
  ASSERT_EQ(server.pactl("list short sinks").find("ZorvelVirtualMic"), std::string::npos);

  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  StartupOptions options;
  if (const char* build = std::getenv("ZORVEL_BUILD_DIR")) {
    options.capture_host = fs::path(build) / "helpers" / "audio-host" / "zorvel_audio_host";
  }
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow* quick = w.quick_window();
  ASSERT_NE(quick, nullptr);
  quick->show();
  ASSERT_TRUE(pump_until(20s, [&] { return w.get_virtual_devices_missing(); })) << "the route check finds none";

  w.set_settings_tab(1);
  w.set_settings_open(true);
  QQuickItem* page = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] { return (page = find_item(quick->contentItem(), "AudioDevicesPage")) != nullptr; }));
  EXPECT_EQ(status_of(page, "VirtualMicCableCard"), "未创建");
  EXPECT_EQ(status_of(page, "MeetingBusCableCard"), "未创建");
  QQuickItem* copy = find_item(find_item(page, "MeetingMicrophoneRow"), "CopyableIdRowButton");
  EXPECT_EQ(copy, nullptr) << "no copy button while the devices are missing";

  QQuickItem* create = find_item(page, "InstallVirtualDevicesButton");
  ASSERT_NE(create, nullptr);
  reveal(page, create);
  click(*quick, create);
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] {
    return (confirm = find_item(quick->contentItem(), "InstallDevicesInstallButton")) != nullptr;
  }));
  EXPECT_EQ(find_item(confirm, "AppButtonLabel") != nullptr
                ? find_item(confirm, "AppButtonLabel")->property("text").toString().toStdString()
                : "",
            "创建");
  // Every value the window shows from here on: once made, the devices are not called missing
  // again while they are listed and opened anew.
  std::vector<bool> shown;
  QObject::connect(&w, &ui::MainWindow::virtual_devices_missing_changed, &w,
                   [&] { shown.push_back(w.get_virtual_devices_missing()); });
  click(*quick, confirm);
  // The work runs in the background; meanwhile the progress overlay stands.
  EXPECT_TRUE(w.get_virtual_devices_installing());
  EXPECT_NE(find_item(quick->contentItem(), "InstallProgressDialog"), nullptr);

  ASSERT_TRUE(pump_until(20s, [&] { return !w.get_virtual_devices_missing(); })) << testing::text(w.get_toast_text());
  EXPECT_FALSE(w.get_virtual_devices_installing());
  EXPECT_EQ(find_item(quick->contentItem(), "InstallDevicesDialog"), nullptr);
  EXPECT_NE(server.pactl("list short sinks").find("ZorvelVirtualMic"), std::string::npos);
  EXPECT_NE(server.pactl("list short sinks").find("ZorvelMeetingBus"), std::string::npos);
  EXPECT_NE(server.pactl("list short sources").find("ZorvelVirtualMicSource"), std::string::npos);

  ASSERT_TRUE(pump_until(5s, [&] { return status_of(page, "VirtualMicCableCard") == "已就绪"; }));
  EXPECT_EQ(status_of(page, "MeetingBusCableCard"), "已就绪");
  EXPECT_TRUE(pump_until(5s, [&] { return find_item(page, "InstallVirtualDevicesButton") == nullptr; }));
  for (const char* row : {"MeetingMicrophoneRow", "MeetingSpeakerRow"}) {
    EXPECT_TRUE(pump_until(5s, [&] { return find_item(find_item(page, row), "CopyableIdRowButton") != nullptr; }))
        << row;
  }
  // Both devices listed (their cable lines name them) and the virtual microphone open (its queue
  // line): what was had of them before the creation has all been had anew.
  const auto listed = [](const QString& line) { return !testing::text(line).starts_with("设备未连接"); };
  EXPECT_TRUE(pump_until(10s, [&] {
    return listed(w.get_virtual_mic_endpoint_text()) && listed(w.get_meeting_bus_endpoint_text()) &&
           testing::text(w.get_virtual_mic_queue_text()) != "虚拟麦待播：未连接";
  }));
  EXPECT_EQ(shown, std::vector<bool>{false});
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
