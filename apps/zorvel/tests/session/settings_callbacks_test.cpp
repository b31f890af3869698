// The settings callbacks on the real window: what is stored, saved, sent and shown, and the
// standard-error lines of failed saves.

#include "archive/history_callbacks.hpp"
#include "session/settings_callbacks.hpp"

#include "session_fixture.hpp"

#include "settings/settings_store.hpp"

#include "zorvel/ui/session_status.hpp"

#include <gtest/gtest.h>

#include <QObject>

#include <optional>
#include <vector>

namespace zorvel::app {
namespace {

using engine::Direction;
using testing::Sent;
using testing::stop_of;

// Vectors compare element by element, so this also fixes the order: Speak is stopped before
// Listen.
const std::vector<Sent> kStopBoth{stop_of(Direction::Speak), stop_of(Direction::Listen)};

// Installs the settings callbacks on the window, over a settings store in the temporary folder.
// The save hook counts and can refuse saves, and the resync hook can override the language pair,
// so tests reach the failure paths without a broken disk or real provider rules.
class SettingsCallbacks : public testing::SessionFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first: the folder, window and archive it prepares are used below.
    SessionFixture::SetUp();
    settings = std::make_shared<SettingsStore>(folder.path());
    {
      // The inner block releases the lock before the callbacks are installed. The two values are
      // changed in memory and no save is asked for here.
      auto lock = settings->lock();
      lock->qwen_workspace_id = "old-ws";
      lock->access_mode = "personal_key";
    }
    install_settings_callbacks(*window, inputs());
  }

  SettingsCallbackInputs inputs() {
    return SettingsCallbackInputs{window->as_weak(), settings, channel.commands, personal_key_mode,
                                  selected_provider, provider_keys, meeting_pair, speak_restart,
                                  listen_restart, archive, account, {},
                                  [this](SettingsStore::Lock& lock, const Settings& copy)
                                      -> std::expected<void, std::string> {
                                    // Counted before the failure check, so saves == 0 in a test
                                    // means that no save was even tried. A refused save returns
                                    // before lock.save, which leaves the file as it was.
                                    ++saves;
                                    if (fail_saves) return std::unexpected(std::string("disk full"));
                                    return lock.save(copy);
                                  },
                                  [this] {
                                    // As the meeting language lists follow the stored direction:
                                    // the provider's rules may keep another pair.
                                    answers_at_resync.push_back(window->get_language_swap_answers());
                                    // Runs in place of the resync of the language lists. A test
                                    // that sets kept_pair thereby undoes the pair the callback has
                                    // just stored.
                                    if (kept_pair) meeting_pair->set(*kept_pair);
                                    return true;
                                  },
                                  {}};
  }

  // The settings in memory, whether or not they were saved; on_disk() loads the file anew.
  // Comparing the two tells a change that was saved from one that was merely taken.
  Settings current() {
    auto lock = settings->lock();
    return lock.settings();
  }
  Settings on_disk() { return load_settings(folder.path()); }

  std::shared_ptr<SettingsStore> settings;
  int saves = 0;
  bool fail_saves = false;
  // The pair the language lists' resync keeps (none: the one stored), and the swap answers
  // written by the time each resync ran.
  std::optional<languages::LanguagePair> kept_pair;
  std::vector<int> answers_at_resync;
};

// One entry typed into the workspace field and the state expected after it.
struct WorkspaceCase {
  const char* name;
  std::string typed;
  bool fail_save;
  int mode;
  std::string shown;                       // workspace_id afterwards
  std::string stored;                      // qwen_workspace_id in memory afterwards
  // No value means that the keys hold no workspace at all, which differs from an empty string.
  std::optional<std::string> key_workspace;  // ProviderKeys::qwen_workspace_id afterwards
  std::string stderr_line;
};

class WorkspaceEntry : public SettingsCallbacks, public ::testing::WithParamInterface<WorkspaceCase> {};

// An entry must reach the field, the settings and the provider keys together or not at all. All
// three start with known old values, so a partial update shows up in one of the checks.
TEST_P(WorkspaceEntry, StoresOnlyWhatWasSaved) {
  const WorkspaceCase& c = GetParam();
  providers::ProviderKeys keys;
  keys.qwen_workspace_id = "old-ws";
  provider_keys->set(keys);
  // A marker differing from what is typed: if it is still there afterwards, the callback did not
  // write to the field.
  window->set_workspace_id("typed field");
  fail_saves = c.fail_save;
  ::testing::internal::CaptureStderr();
  window->invoke_workspace_id_entered(QString::fromStdString(c.typed));
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The cases show the codes: 0 for an entry taken, 1 for text that is no workspace id, 2 for a
  // failed save.
  EXPECT_EQ(window->get_workspace_mode(), c.mode);
  EXPECT_EQ(window->get_workspace_id().toStdString(), c.shown);
  EXPECT_EQ(current().qwen_workspace_id, c.stored);
  EXPECT_EQ(provider_keys->get().qwen_workspace_id, c.key_workspace);
  if (c.stderr_line.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(err, c.stderr_line + "\n");
  }
}

// The first entry loses its surrounding blanks before it is stored. An entry of nothing but blanks
// counts as clearing: field and setting become empty, the key workspace loses its value, and the
// mode is 0 as for any accepted entry. A malformed id is shown by the mode alone, while a failed
// save also writes a line to standard error.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceEntry,
    ::testing::Values(
        WorkspaceCase{"accepted", "  llm-abc123def456  ", false, 0, "llm-abc123def456", "llm-abc123def456",
                      "llm-abc123def456", ""},
        WorkspaceCase{"not_a_workspace", "not a workspace!", false, 1, "typed field", "old-ws", "old-ws", ""},
        WorkspaceCase{"save_failed", "llm-abc123def456", true, 2, "typed field", "old-ws", "old-ws",
                      "ZORVEL_SETTINGS save failed: disk full"},
        WorkspaceCase{"spaces_only", " \t ", false, 0, "", "", std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsCallbacks, ProviderChoiceSavesStopsAndShowsTheKeyState) {
  providers::ProviderKeys keys;
  keys.gemini_api_key = "g";
  provider_keys->set(keys);
  // Any value but 0 would do; it makes the reset checked below visible.
  speak_restart->generation = 3;
  window->set_translating(false);
  window->set_notice_text("old");

  window->invoke_provider_selected(1);

  EXPECT_EQ(selected_provider->get(), 1u);
  EXPECT_EQ(current().provider, "gemini");
  EXPECT_EQ(on_disk().provider, "gemini");
  // The choice stops both directions even though nothing is being translated.
  EXPECT_EQ(sent(), kStopBoth);
  EXPECT_EQ(speak_restart->generation, 0u);
  EXPECT_EQ(window->get_api_key_status_text(), "已配置密钥");
  EXPECT_EQ(window->get_status_text(), "配置已更改");
  EXPECT_TRUE(window->get_notice_text().isEmpty());
  EXPECT_EQ(account->panel_refreshes, 1);

  // Gemini's key is the one key set above, so moving on to provider 2 must change the text to the
  // one for a missing key.
  window->invoke_provider_selected(2);
  EXPECT_EQ(window->get_api_key_status_text(), "未配置密钥");
}

// A choice that must be refused, the session state it is made in and the notice expected, empty
// for none.
struct SnapBackCase {
  const char* name;
  int index;
  bool venue_active;
  bool translating;
  std::string notice;
};

class ProviderSnapBack : public SettingsCallbacks, public ::testing::WithParamInterface<SnapBackCase> {};

// The picker has already moved when the callback runs, so a refusal must put its index back as
// well as leave the stored provider alone. No save may be tried and no direction stopped.
TEST_P(ProviderSnapBack, KeepsTheCurrentProvider) {
  const SnapBackCase& c = GetParam();
  selected_provider->set(2);
  window->set_provider_index(c.index);  // what the picker showed
  window->set_venue_active(c.venue_active);
  window->set_translating(c.translating);
  window->invoke_provider_selected(c.index);
  EXPECT_EQ(window->get_provider_index(), 2);
  EXPECT_EQ(selected_provider->get(), 2u);
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(window->get_notice_text().toStdString(), c.notice);
}

// -1 and 4 lie just outside the choices 0 to 3 and are refused without a notice. The cell is
// unsigned, so a stored -1 would turn into 4294967295. Indexes 0 and 3 are valid, and it is the
// running session that refuses them, with a notice.
INSTANTIATE_TEST_SUITE_P(Cases, ProviderSnapBack,
                         ::testing::Values(SnapBackCase{"minus_one", -1, false, false, ""},
                                           SnapBackCase{"four", 4, false, false, ""},
                                           SnapBackCase{"during_venue", 0, true, false, "先停止翻译，再切换服务方式"},
                                           SnapBackCase{"while_translating", 3, false, true,
                                                        "先停止翻译，再切换服务方式"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsCallbacks, ProviderChoiceInManagedModeSwitchesToPersonalKeysFirst) {
  // The mode lives both in this cell and in the settings, and the fixture starts both as personal,
  // so both are set to managed here.
  personal_key_mode->set(false);
  {
    auto lock = settings->lock();
    lock->access_mode = "managed";
  }
  window->invoke_provider_selected(3);
  EXPECT_TRUE(personal_key_mode->get());
  EXPECT_EQ(on_disk().access_mode, "personal_key");
  EXPECT_EQ(on_disk().provider, "qwen");
  EXPECT_EQ(selected_provider->get(), 3u);
  // The mode change and the provider change each stop both directions.
  EXPECT_EQ(sent(), (std::vector<Sent>{kStopBoth[0], kStopBoth[1], kStopBoth[0], kStopBoth[1]}));
}

// The argument true asks for the managed mode, as the next test shows, so a cell that is still
// true proves the refusal.
TEST_F(SettingsCallbacks, ModeChangeRefusedWhileTranslating) {
  window->set_translating(true);
  window->invoke_service_mode_selected(true);
  EXPECT_TRUE(personal_key_mode->get());
  EXPECT_EQ(window->get_notice_text(), "先停止翻译，再切换服务方式");
  EXPECT_EQ(saves, 0);
}

// The new mode stands although it could not be saved: it is managed in the cell and in memory, the
// user is told of the failure, and both directions are stopped. A language swap behaves the other
// way round and is dropped when its save fails.
TEST_F(SettingsCallbacks, ModeChangeKeepsTheModeWhenTheSaveFails) {
  fail_saves = true;
  window->invoke_service_mode_selected(true);
  EXPECT_FALSE(personal_key_mode->get());
  EXPECT_EQ(current().access_mode, "managed");
  EXPECT_EQ(window->get_notice_text(), "保存设置失败：disk full");
  EXPECT_EQ(sent(), kStopBoth);
}

// The venue session alone decides the first call, since the same arguments succeed once it is
// over. Outside it, a last argument of false still gives false.
TEST_F(SettingsCallbacks, EnsurePersonalKeyModeDuringAVenueSessionDoesNothing) {
  personal_key_mode->set(false);
  window->set_venue_active(true);
  EXPECT_FALSE(ensure_personal_key_mode(*window, personal_key_mode, true));
  EXPECT_FALSE(personal_key_mode->get());
  window->set_venue_active(false);
  EXPECT_FALSE(ensure_personal_key_mode(*window, personal_key_mode, false));
  EXPECT_TRUE(ensure_personal_key_mode(*window, personal_key_mode, true));
}

// A direction index, the text expected on disk and whether the pair ends up as English to Chinese.
struct DirectionCase {
  int index;
  std::string stored;
  bool en_zh;
};

class DirectionChange : public SettingsCallbacks, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(DirectionChange, StoresThePairAndStops) {
  const DirectionCase& c = GetParam();
  // Starts from the opposite of the expected pair, so each case is a real change. Starting from
  // the same pair would be answered as a refused swap.
  meeting_pair->set(c.en_zh ? languages::LanguagePair::zh_en() : languages::LanguagePair::en_zh());
  window->set_translating(true);
  window->invoke_direction_changed(c.index);
  EXPECT_EQ(on_disk().direction, c.stored);
  EXPECT_EQ(meeting_pair->get(), c.en_zh ? languages::LanguagePair::en_zh() : languages::LanguagePair::zh_en());
  EXPECT_EQ(sent(), kStopBoth);
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(window->get_status_text(), "方向已更改");
  EXPECT_EQ(window->get_session_status_code(), static_cast<int>(ui::SessionStatusCode::Other));
  // The swap is answered once the language lists show the new pair.
  EXPECT_EQ(answers_at_resync, std::vector<int>{0});
  // Each resync noted the answer count it saw: 0 then and 1 now means one resync ran, and it ran
  // before the answer.
  EXPECT_EQ(window->get_language_swap_answers(), 1);
  EXPECT_FALSE(window->get_language_swap_refused());
}

// A direction that leaves the pair as it was (the provider's rules keep it, or it is the one in
// force) is answered as a swap refused.
TEST_F(SettingsCallbacks, ADirectionThatKeepsThePairIsAnsweredAsRefused) {
  struct Case {
    const char* name;
    int direction;
    std::optional<languages::LanguagePair> kept;
  };
  // In the first case direction 1 stores English to Chinese and the resync puts Chinese to English
  // back. In the second, direction 0 is the pair already in force and the resync changes nothing.
  const Case cases[] = {
      {"the rules keep the pair", 1, languages::LanguagePair::zh_en()},
      {"the direction in force", 0, std::nullopt},
  };
  int answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rounds share one window and one cell, so the pair and the override are set anew in
    // each.
    meeting_pair->set(languages::LanguagePair::zh_en());
    kept_pair = c.kept;
    window->set_direction_index(c.direction);  // as the swap button sets it before asking
    window->invoke_direction_changed(c.direction);
    EXPECT_EQ(meeting_pair->get(), languages::LanguagePair::zh_en());
    EXPECT_EQ(window->get_direction_index(), 0) << "the direction of the pair kept";
    // The window's count goes on over the rounds, 1 and then 2, because a refusal is an answer
    // too.
    EXPECT_EQ(window->get_language_swap_answers(), ++answers);
    EXPECT_TRUE(window->get_language_swap_refused());
  }
}

// Index 5 names neither direction and ends as zh-en, the same as index 0.
INSTANTIATE_TEST_SUITE_P(Cases, DirectionChange,
                         ::testing::Values(DirectionCase{1, "en-zh", true}, DirectionCase{0, "zh-en", false},
                                           DirectionCase{5, "zh-en", false}));

// These three choices hold in memory even if the disk refuses them. The log line is the trace of
// the failure, and each names the setting concerned.
TEST_F(SettingsCallbacks, FailedSavesAreLoggedAndKeptInMemory) {
  fail_saves = true;
  struct Line {
    std::function<void()> act;
    std::string line;
  };
  const std::vector<Line> lines{
      {[&] { window->invoke_ui_language_changed(true); }, "ZORVEL_SETTINGS language save failed: disk full"},
      {[&] { window->invoke_appearance_changed(true); }, "ZORVEL_SETTINGS appearance save failed: disk full"},
      {[&] { window->invoke_onboarding_finished(); }, "ZORVEL_SETTINGS onboarding save failed: disk full"},
  };
  // Standard error is captured anew for each action, so a line must come from its own action and
  // be the sole output.
  for (const Line& l : lines) {
    ::testing::internal::CaptureStderr();
    l.act();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), l.line + "\n");
  }
  const Settings s = current();
  EXPECT_EQ(s.ui_language, "en");
  EXPECT_TRUE(s.dark_mode);
  EXPECT_TRUE(s.onboarding_complete);
}

// A swap is a language choice: one that cannot be saved is refused as the language picker
// refuses one (the direction is taken only once saved), and the session it would have stopped
// goes on.
TEST_F(SettingsCallbacks, ASwapThatCannotBeSavedIsRefusedAndStopsNothing) {
  meeting_pair->set(languages::LanguagePair::zh_en());
  window->set_translating(true);
  // A marker: a swap that went through would replace it with the text for a changed direction.
  window->set_status_text("会话已开始");
  fail_saves = true;
  window->set_direction_index(1);  // as the swap button sets it before asking
  ::testing::internal::CaptureStderr();
  window->invoke_direction_changed(1);
  // Unlike the failed saves above, this one is told to the user in a notice and logs nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(window->get_notice_text(), "语言设置保存失败，语言未更改，请重试");
  EXPECT_EQ(meeting_pair->get(), languages::LanguagePair::zh_en());
  // The test stores no direction itself, so this is the value the settings started with.
  EXPECT_EQ(current().direction, "zh-en");
  EXPECT_EQ(window->get_direction_index(), 0) << "the fields show the pair kept";
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(window->get_translating());
  EXPECT_EQ(window->get_status_text(), "会话已开始");
  EXPECT_EQ(window->get_language_swap_answers(), 1);
  EXPECT_TRUE(window->get_language_swap_refused());
}

// The meta text of a record is rendered in the language of the window, so a record on show must be
// rendered again when that language changes, without losing the selection.
TEST_F(SettingsCallbacks, EnglishSwitchReRendersTheSelectedRecord) {
  const std::string id = archive->begin_meeting("豆包同声传译", "中文 ⇄ English", "zh", "en");
  const std::vector<CaptionListRow> rows{{"你好", "hello", true}};
  ASSERT_TRUE(archive->sync_captions(id, rows));
  // The meeting gets a caption and is finished before it is selected as a history record.
  ASSERT_TRUE(archive->finish_active());
  // Uses the same window and archive as the settings callbacks, which is how the language change
  // can find the selected record.
  HistoryCallbackInputs history{window->as_weak(), archive, folder.path(), std::make_shared<ManualNoticeTimer>()};
  on_history_select(history, QString::fromStdString(id));
  const QString chinese_meta = window->get_record_meta_text();
  // An empty text here would let the later inequality pass without the record ever having been
  // shown in Chinese.
  ASSERT_FALSE(chinese_meta.isEmpty());

  window->set_english_ui(true);
  window->invoke_ui_language_changed(true);

  EXPECT_EQ(current().ui_language, "en");
  EXPECT_TRUE(window->ui_translator().to_english());
  EXPECT_NE(window->get_record_meta_text(), chinese_meta);
  EXPECT_EQ(window->get_selected_record_id().toStdString(), id);
}

}  // namespace
}  // namespace zorvel::app
