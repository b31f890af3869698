// Handlers that end a live session, with the real interface loaded: its root finishes the
// archive record whenever `translating` turns false, from its own change handler, inside the
// property write. A handler that wrote the property while holding a lock the finish needs
// (the archive's, the settings') would hang here; one that wrote it before the session's work
// was done would leave the record open.

#include "session/history_callbacks.hpp"
#include "session/session_control.hpp"
#include "session/session_fixture.hpp"
#include "session/settings_callbacks.hpp"

#include "settings/settings_store.hpp"

#include <gtest/gtest.h>

#include <QQuickWindow>

namespace zorvel::app {
namespace {

class ReentryE2e : public testing::SessionFixture {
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
    const HistoryCallbackInputs history{window->as_weak(), archive, folder.path(),
                                        std::make_shared<ManualNoticeTimer>()};
    install_history_callbacks(*window, history);
    // The real handler, counted: only the interface invokes it in this test.
    window->on_finish_session_record([this, history] {
      ++finishes;
      on_session_finished(history);
    });
    auto loaded = window->load_interface();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    window->quick_window()->show();
  }

  void running_session() {
    window->set_translating(true);
    window->invoke_start_translation();
    ASSERT_TRUE(window->get_translating());
    ASSERT_TRUE(archive->active_id().has_value());
    const std::vector<CaptionListRow> rows{{"a", "b", true}};
    ASSERT_TRUE(archive->sync_captions(archive->active_id().value(), rows));
  }

  std::shared_ptr<SettingsStore> settings;
  int finishes = 0;
};

TEST_F(ReentryE2e, TheInterfaceFinishesTheRecordWheneverAHandlerEndsTranslating) {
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
    ASSERT_NO_FATAL_FAILURE(running_session());
    const std::string id = archive->active_id().value();
    const int before = finishes;
    step.act();
    EXPECT_FALSE(window->get_translating());
    EXPECT_GT(finishes, before);
    EXPECT_FALSE(archive->active_id().has_value());
    const auto view = archive->view();
    const ArchivedSession* session = view.find(id);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->session.ended_at.has_value());
  }
}

}  // namespace
}  // namespace zorvel::app
