/*
 * Carries a request from the window to a work thread and its outcome back through the poster. The
 * start sets the installing flag, the thread turns a result or a std::exception into one Outcome,
 * and finish clears the flag and tells the window. Handler, thread and posted closure share one
 * const set of inputs, and each closure that needs the window upgrades its handle anew.
 */
#include "devices/virtual_device_install.hpp"

#include "devices/own_virtual_devices.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/ui/main_window.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

namespace zorvel::app {

namespace {

using Failure = platform::VirtualAudioDeviceFailure;
using Outcome = std::expected<platform::VirtualAudioDeviceReport, Failure>;

// Why creating failed, in the window's words, by its kind: the failure's text is the sound-server
// library's English, which stays on standard error.
std::string_view failure_reason(Failure::Kind kind) {
  switch (kind) {
    case Failure::Kind::unreachable: return "声音服务无法连接";
    case Failure::Kind::not_answered: return "声音服务没有响应";
    case Failure::Kind::connection_lost: return "声音服务连接已断开";
    case Failure::Kind::refused: return "声音服务拒绝了请求";
    // This kind leaves the switch for the general wording below, which also serves a value outside
    // the enumeration.
    case Failure::Kind::failed: break;
  }
  return "操作失败";
}

void show_toast(const VirtualDeviceInstallInputs& in, ui::MainWindow& window, const std::string& text) {
  const QString toast = QString::fromStdString(text);
  window.set_toast_text(toast);
  if (!in.toast_timer) return;
  // The text is compared when the period ends, so a toast that another notice has replaced
  // meanwhile is left alone.
  in.toast_timer->restart(kVirtualDeviceToastPeriod, [handle = in.window, toast] {
    auto window = handle.upgrade();
    if (window && window->get_toast_text() == toast) window->set_toast_text(QString());
  });
}

void finish(const VirtualDeviceInstallInputs& in, ui::MainWindow& window, Outcome outcome) {
  window.set_virtual_devices_installing(false);
  if (!outcome) {
    base::diag_err("ZORVEL_AUDIO virtual devices failed: {}", outcome.error().text);
    show_toast(in, window, fmt::format("虚拟声卡创建失败：{}", failure_reason(outcome.error().kind)));
    return;
  }
  base::diag_out("ZORVEL_AUDIO virtual devices ready created={}", outcome->created);
  window.set_virtual_devices_missing(false);
  // The settings are dealt with before the refresh below, which runs whether or not the table
  // names other devices.
  if (in.settings && take_own_virtual_devices(*in.settings).foreign) {
    show_toast(in, window, "虚拟声卡已创建；[windows_audio] 指向其他设备，未作改动");
  }
  if (in.refresh_devices) in.refresh_devices();
}

}  // namespace

void start_virtual_device_install(const std::shared_ptr<const VirtualDeviceInstallInputs>& inputs) {
  auto window = inputs->window.upgrade();
  // The flag is also the guard: it is tested and set in one go on the interface thread, so two
  // requests cannot both start a thread.
  if (!window || window->get_virtual_devices_installing()) return;
  window->set_virtual_devices_installing(true);

  const VirtualDeviceClock now = inputs->now ? inputs->now : VirtualDeviceClock(&std::chrono::steady_clock::now);
  // Fixed before the thread starts, so a slow thread start uses up part of the limit: asked at 5 s
  // with the default 10 s, the creation is told to stop from 15 s on.
  const auto deadline = now() + inputs->limit;
  platform::VirtualAudioDeviceRequest request{
      inputs->server, [now, deadline, exiting = inputs->exiting] { return exiting->load() || now() >= deadline; }};
  const InstallPoster post = inputs->post ? inputs->post : InstallPoster(ui::post_to_event_loop);

  auto deliver = [inputs, post](Outcome outcome) {
    (void)post([inputs, outcome = std::move(outcome)]() mutable {
      auto window = inputs->window.upgrade();
      if (window) finish(*inputs, *window, std::move(outcome));
    });
  };
  auto body = [inputs, request = std::move(request), deliver]() {
    Outcome outcome = std::unexpected(Failure{Failure::Kind::failed, "no result"});
    // An exception that left the thread's body would end the process; here it becomes an ordinary
    // failure, shown in the general wording with its text on standard error.
    try {
      outcome = inputs->create ? inputs->create(request) : platform::create_virtual_audio_devices(request);
    } catch (const std::exception& e) {
      outcome = std::unexpected(Failure{Failure::Kind::failed, e.what()});
    }
    deliver(std::move(outcome));
  };
  // Without a thread the body never runs and nothing is posted, so the failure is finished
  // directly, still on the interface thread; otherwise the flag would stay set.
  if (auto started = base::start_counted_thread(inputs->threads, "install", body); !started) {
    finish(*inputs, *window, std::unexpected(Failure{Failure::Kind::failed, started.error()}));
  }
}

void install_virtual_device_creation(ui::MainWindow& window, VirtualDeviceInstallInputs inputs) {
  if (!inputs.toast_timer) inputs.toast_timer = make_qt_notice_timer();
  auto shared = std::make_shared<const VirtualDeviceInstallInputs>(std::move(inputs));
  window.on_install_virtual_devices([shared] { start_virtual_device_install(shared); });
}

std::shared_ptr<void> virtual_device_creation_at_exit(const VirtualDeviceInstallInputs& inputs) {
  return base::run_at_release([threads = inputs.threads, exiting = inputs.exiting] {
    // Set before the wait: the other way round, the exit could sit through the rest of a
    // creation's limit.
    exiting->store(true);
    threads.wait();
  });
}

}  // namespace zorvel::app
