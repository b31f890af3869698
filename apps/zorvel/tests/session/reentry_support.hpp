#pragma once
// The handlers that end a live session, installed on the real window over the session fixture,
// and the table of ways they end it. The unit test stands in for the interface's watcher of
// `translating`; the end-to-end test loads the real interface, whose root finishes the record.

#include "archive/history_callbacks.hpp"
#include "session/session_control.hpp"
#include "session_fixture.hpp"
#include "session/settings_callbacks.hpp"

#include "settings/settings_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace zorvel::app::testing {

class ReentryFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    settings = std::make_shared<SettingsStore>(folder.path());
    account->signed_in = FakeAccount::managed_profile();
    providers::ProviderKeys keys;
    keys.doubao_api_key = "k";
    provider_keys->set(keys);
    install_session_control_callbacks(*window, control_inputs());
    install_settings_callbacks(*window, SettingsCallbackInputs{window->as_weak(), settings, channel.commands,
                                                               personal_key_mode, selected_provider, provider_keys,
                                                               meeting_pair, speak_restart, listen_restart, archive,
                                                               account, {}, {}, {}, {}});
    history = HistoryCallbackInputs{window->as_weak(), archive, folder.path(), std::make_shared<ManualNoticeTimer>()};
    install_history_callbacks(*window, history);
  }

  // Starts a session (its archive record open) and returns with translating true.
  void running_session() {
    window->set_translating(true);
    window->invoke_start_translation();
    ASSERT_TRUE(window->get_translating());
    ASSERT_TRUE(archive->active_id().has_value());
    const std::vector<CaptionListRow> rows{{"a", "b", true}};
    ASSERT_TRUE(archive->sync_captions(archive->active_id().value(), rows));
  }

  struct Step {
    const char* name;
    std::function<void()> act;
  };
  // Every handler that ends a running session, each with what it needs around it.
  std::vector<Step> ending_steps() {
    return {
        {"refused start", [this] {
           window->set_venue_active(true);
           window->invoke_start_translation();
           window->set_venue_active(false);
         }},
        {"no usable direction", [this] {
           readiness = {false, false};
           window->invoke_start_translation();
           readiness = {true, true};
         }},
        {"sign-out", [this] { window->invoke_sign_out(); }},
        {"stop", [this] {
           window->set_translating(false);
           window->invoke_stop_translation();
         }},
        {"direction", [this] { window->invoke_direction_changed(1); }},
    };
  }

  std::shared_ptr<SettingsStore> settings;
  HistoryCallbackInputs history;
  int finishes = 0;
};

}  // namespace zorvel::app::testing
