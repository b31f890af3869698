// History callbacks against an archive in a temporary folder, with the notice timers fired by
// the test.

#include "archive/history_callbacks.hpp"
#include "session/small_callbacks.hpp"

#include "../session/session_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvel::app {
namespace {

class HistoryCallbacks : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    install_history_callbacks(*window, HistoryCallbackInputs{window->as_weak(), archive, folder.path(), timer});
  }

  std::string archived(const std::string& original) {
    const std::string id = archive->begin_meeting("豆包同声传译", "中文 ⇄ English", "zh", "en");
    const std::vector<CaptionListRow> rows{{original, "t", true}};
    EXPECT_TRUE(archive->sync_captions(id, rows));
    return id;
  }

  std::shared_ptr<ManualNoticeTimer> timer = std::make_shared<ManualNoticeTimer>();
};

TEST_F(HistoryCallbacks, DeletingTheSelectedRecordEmptiesTheViewAndTheNoticeClears) {
  const std::string keep = archived("keep");
  const std::string gone = archived("gone");
  ASSERT_TRUE(archive->finish_active());
  window->invoke_select_record(QString::fromStdString(gone));
  ASSERT_EQ(window->get_selected_record_id().toStdString(), gone);
  ASSERT_EQ(window->get_record_rows()->size(), 1u);

  window->invoke_delete_record(QString::fromStdString(gone));

  EXPECT_TRUE(window->get_selected_record_id().isEmpty());
  EXPECT_EQ(window->get_record_rows()->size(), 0u);
  ASSERT_EQ(window->get_history_rows()->size(), 1u);
  EXPECT_EQ(window->get_history_rows()->at(0).record_id.toStdString(), keep);
  EXPECT_EQ(window->get_record_notice(), "已删除这条记录");
  EXPECT_EQ(timer->delay(), std::chrono::milliseconds(1800));
  timer->fire();
  EXPECT_TRUE(window->get_record_notice().isEmpty());
}

TEST_F(HistoryCallbacks, ANoticeReplacedMeanwhileIsNotCleared) {
  const std::string id = archived("one");
  ASSERT_TRUE(archive->finish_active());
  window->invoke_delete_record(QString::fromStdString(id));
  window->set_record_notice("导出失败：其他");
  timer->fire();
  EXPECT_EQ(window->get_record_notice(), "导出失败：其他");
}

TEST_F(HistoryCallbacks, DeletingTheRunningSessionKeepsItsFailureText) {
  const std::string id = archived("running");
  window->invoke_delete_record(QString::fromStdString(id));
  EXPECT_EQ(window->get_record_notice(), "删除失败：不能删除进行中的会话");
  EXPECT_FALSE(timer->pending());
  window->set_english_ui(true);
  window->invoke_delete_record("no-such-id");
  EXPECT_EQ(window->get_record_notice(), "Delete failed: 会话不存在");
}

TEST_F(HistoryCallbacks, TwoExportsEachClearedByItsOwnTimer) {
  const std::string a = archived("a");
  const std::string b = archived("b");
  ASSERT_TRUE(archive->finish_active());
  window->invoke_export_record(QString::fromStdString(a));
  const QString first = window->get_record_notice();
  EXPECT_EQ(first, QString::fromStdString("已导出到 " + (folder.path() / ("Zorvel-" + a + ".srt")).string()));
  window->invoke_export_record(QString::fromStdString(b));
  const QString second = window->get_record_notice();
  EXPECT_NE(second, first);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / ("Zorvel-" + a + ".srt")));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / ("Zorvel-" + b + ".srt")));
  // The second export restarted the timer: its action clears the second notice.
  timer->fire();
  EXPECT_TRUE(window->get_record_notice().isEmpty());
  EXPECT_FALSE(timer->pending());
}

TEST_F(HistoryCallbacks, ExportFailureStaysUntilReplaced) {
  // A file where the export folder should be.
  const auto blocked = folder.path() / "blocked";
  std::ofstream(blocked) << "x";
  const std::string id = archived("a");
  ASSERT_TRUE(archive->finish_active());
  on_history_export(HistoryCallbackInputs{window->as_weak(), archive, blocked, timer}, QString::fromStdString(id));
  EXPECT_TRUE(window->get_record_notice().startsWith("导出失败："));
  EXPECT_FALSE(timer->pending());
  window->invoke_export_record("no-such-id");
  EXPECT_EQ(window->get_record_notice(), "导出失败：会话不存在");
}

TEST_F(HistoryCallbacks, SearchSelectAndFinish) {
  const std::string apple = archived("apple pie");
  const std::string pear = archived("pear");
  window->invoke_finish_session_record();
  EXPECT_FALSE(archive->active_id());
  EXPECT_EQ(window->get_history_rows()->size(), 2u);

  window->invoke_search_history("APPLE");
  ASSERT_EQ(window->get_history_rows()->size(), 1u);
  EXPECT_EQ(window->get_history_rows()->at(0).record_id.toStdString(), apple);
  window->invoke_search_history("");
  EXPECT_EQ(window->get_history_rows()->size(), 2u);

  window->invoke_select_record(QString::fromStdString(pear));
  window->invoke_select_record("no-such-id");
  EXPECT_EQ(window->get_selected_record_id().toStdString(), pear);
}

TEST_F(HistoryCallbacks, FinishLeavesAVenueSessionOpen) {
  const std::string venue = archive->begin_venue("千问", "zh", "en");
  window->invoke_finish_session_record();
  EXPECT_EQ(archive->active_id(), venue);
}

class CopyToast : public testing::SessionFixture {
 protected:
  SmallCallbackInputs inputs() {
    return SmallCallbackInputs{window->as_weak(), timer, [this](const QString& text) {
                                 copied.push_back(text);
                                 return clipboard_works;
                               },
                               account};
  }
  std::shared_ptr<ManualNoticeTimer> timer = std::make_shared<ManualNoticeTimer>();
  std::vector<QString> copied;
  bool clipboard_works = true;
};

TEST_F(CopyToast, TheLastCopyKeepsItsToastForItsWholePeriod) {
  install_small_callbacks(*window, inputs());
  window->invoke_copy_text("first");
  window->set_english_ui(true);
  window->invoke_copy_text("second");
  EXPECT_EQ(copied, (std::vector<QString>{"first", "second"}));
  EXPECT_EQ(window->get_toast_text(), "Copied");
  // One timer: the second copy restarted it for a full 2 s; the first copy's action is gone.
  EXPECT_EQ(timer->delay(), std::chrono::milliseconds(2000));
  timer->fire();
  EXPECT_TRUE(window->get_toast_text().isEmpty());
  EXPECT_FALSE(timer->pending());
}

TEST_F(CopyToast, FailureAndAToastReplacedByAnother) {
  clipboard_works = false;
  install_small_callbacks(*window, inputs());
  window->invoke_copy_text("x");
  EXPECT_EQ(window->get_toast_text(), "复制失败");
  window->set_toast_text("另一条提示");
  timer->fire();
  EXPECT_EQ(window->get_toast_text(), "另一条提示");
}

TEST_F(CopyToast, SystemClipboardHoldsTheText) {
  install_small_callbacks(*window, SmallCallbackInputs{window->as_weak(), timer, {}, nullptr});
  window->invoke_copy_text("剪贴板");
  EXPECT_EQ(window->get_toast_text(), "已复制");
}

TEST_F(CopyToast, WorkspaceIdIsNormalisedNotTrimmed) {
  install_small_callbacks(*window, inputs());
  EXPECT_EQ(window->invoke_extract_workspace_id("ws-01"), "ws-01");
  EXPECT_EQ(window->invoke_extract_workspace_id("https://ws-01.cn-beijing.maas.aliyuncs.com/x"), "ws-01");
  EXPECT_EQ(window->invoke_extract_workspace_id("not valid"), "");
}

struct BindCase {
  const char* name;
  bool google_bind_pending, google_login_pending, sms_busy, signed_in;
  bool opens;
};

class PhoneBinding : public CopyToast, public ::testing::WithParamInterface<BindCase> {};

TEST_P(PhoneBinding, OpensOnlyWhenNothingIsPending) {
  const BindCase& c = GetParam();
  install_small_callbacks(*window, inputs());
  window->set_google_bind_pending(c.google_bind_pending);
  window->set_google_login_pending(c.google_login_pending);
  window->set_sms_busy(c.sms_busy);
  window->set_signed_in(c.signed_in);
  window->set_sms_code("123");
  int fetches = 0;
  window->on_fetch_login_methods([&] { ++fetches; });
  window->invoke_bind_phone();
  EXPECT_EQ(window->get_login_dialog_open(), c.opens);
  EXPECT_EQ(fetches, c.opens ? 1 : 0);
  EXPECT_EQ(account->binding_advances, c.opens ? 1 : 0);
  if (c.opens) {
    EXPECT_EQ(window->get_login_dialog_mode(), 2);
    EXPECT_TRUE(window->get_settings_open());
    EXPECT_EQ(window->get_settings_tab(), 3);
    EXPECT_TRUE(window->get_sms_code().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoneBinding,
                         ::testing::Values(BindCase{"opens", false, false, false, true, true},
                                           BindCase{"google_binding_waits", true, false, false, true, false},
                                           BindCase{"google_sign_in_waits", false, true, false, true, false},
                                           BindCase{"sms_busy", false, false, true, true, false},
                                           BindCase{"signed_out", false, false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::app
