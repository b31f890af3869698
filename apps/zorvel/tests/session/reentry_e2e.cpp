// Handlers that end a live session, with the real interface loaded: its root finishes the
// archive record whenever `translating` turns false, from its own change handler, inside the
// property write. A handler that wrote the property while holding a lock the finish needs
// (the archive's, the settings') would hang here; one that wrote it before the session's work
// was done would leave the record open.

#include "reentry_support.hpp"

#include <gtest/gtest.h>

#include <QQuickWindow>

namespace zorvel::app {
namespace {

class ReentryE2e : public testing::ReentryFixture {
 protected:
  void SetUp() override {
    ReentryFixture::SetUp();
    // The real handler, counted: only the interface invokes it in this test.
    window->on_finish_session_record([this] {
      ++finishes;
      on_session_finished(history);
    });
    auto loaded = window->load_interface();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    window->quick_window()->show();
  }
};

TEST_F(ReentryE2e, TheInterfaceFinishesTheRecordWheneverAHandlerEndsTranslating) {
  for (const Step& step : ending_steps()) {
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
