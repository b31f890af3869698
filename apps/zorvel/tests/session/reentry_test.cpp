// Handlers that write `translating` while the interface reacts to it at once: the window root
// invokes finish_session_record whenever translating turns false (a synchronous change handler).
// Every such handler must hold no lock while it writes the property.

#include "reentry_support.hpp"

#include <gtest/gtest.h>

#include <QObject>

namespace zorvel::app {
namespace {

class Reentry : public testing::ReentryFixture {
 protected:
  void SetUp() override {
    ReentryFixture::SetUp();
    // The root's watcher, as the interface has it.
    QObject::connect(window.get(), &ui::MainWindow::translating_changed, window.get(), [this] {
      if (!window->get_translating()) {
        ++finishes;
        window->invoke_finish_session_record();
      }
    });
  }
};

TEST_F(Reentry, EveryHandlerThatEndsTranslatingLetsTheWatcherFinishTheRecord) {
  for (const Step& step : ending_steps()) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(running_session());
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
