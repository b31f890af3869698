// Handlers that write `translating` while the interface reacts to it at once: the window root
// invokes finish_session_record whenever translating turns false (a synchronous change handler).
// Every such handler must hold no lock while it writes the property.

#include "session/history_callbacks.hpp"
#include "session/session_control.hpp"
#include "session/settings_callbacks.hpp"

#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <QObject>

namespace zorvel::app {
namespace {

class Reentry : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    settings = std::make_shared<SettingsStore>(folder.path());
    account->signed_in = testing::FakeAccount::managed_profile();
    providers::ProviderKeys keys;
    keys.doubao_api_key = "k";
    provider_keys->set(keys);
    install_session_control_callbacks(*window, control_inputs());
    install_settings_callbacks(*window, SettingsCallbackInputs{window->as_weak(), settings, channel.commands,
                                                               personal_key_mode, selected_provider, provider_keys,
                                                               meeting_pair, speak_restart, listen_restart, archive,
                                                               account, {}, {}});
    install_history_callbacks(*window, HistoryCallbackInputs{window->as_weak(), archive, folder.path(),
                                                             std::make_shared<ManualNoticeTimer>()});
    // The root's watcher, as the interface has it.
    QObject::connect(window.get(), &ui::MainWindow::translating_changed, window.get(), [this] {
      if (!window->get_translating()) {
        ++finishes;
        window->invoke_finish_session_record();
      }
    });
  }

  // Starts a session (its archive record open) and returns with translating true.
  void running_session() {
    window->set_translating(true);
    window->invoke_start_translation();
    ASSERT_TRUE(window->get_translating());
    const std::vector<CaptionListRow> rows{{"a", "b", true}};
    ASSERT_TRUE(archive->sync_captions(archive->active_id().value(), rows));
  }

  std::shared_ptr<SettingsStore> settings;
  int finishes = 0;
};

TEST_F(Reentry, EveryHandlerThatEndsTranslatingLetsTheWatcherFinishTheRecord) {
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Step> steps{
      {"refused start", [&] {
         window->set_venue_active(true);
         window->invoke_start_translation();
         window->set_venue_active(false);
       }},
      {"no usable direction", [&] {
         readiness = {false, false};
         window->invoke_start_translation();
         readiness = {true, true};
       }},
      {"sign-out", [&] { window->invoke_sign_out(); }},
      {"stop", [&] {
         window->set_translating(false);
         window->invoke_stop_translation();
       }},
      {"direction", [&] { window->invoke_direction_changed(1); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    running_session();
    const int before = finishes;
    step.act();
    EXPECT_FALSE(window->get_translating());
    EXPECT_GT(finishes, before);
    EXPECT_FALSE(archive->active_id());
  }
  // With nothing running, the provider and mode changes write translating too.
  window->set_translating(true);
  window->set_translating(false);
  window->invoke_provider_selected(2);
  window->invoke_service_mode_selected(true);
  EXPECT_FALSE(window->get_translating());
}

}  // namespace
}  // namespace zorvel::app
