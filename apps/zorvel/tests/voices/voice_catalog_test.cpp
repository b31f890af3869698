// The voice library's rows and the labels of the selected saved voices, on a real window facade.

#include "voices/voice_catalog.hpp"

#include <gtest/gtest.h>

#include "voice_test_support.hpp"

namespace zorvel::app {
namespace {

using providers::DoubaoClonedVoice;
using providers::DoubaoVoiceSlot;
using providers::QwenRegion;
using testing::qwen_voice;
using testing::utf8;

// The defaults suit the common case, so a call names a model or an approval only when the test
// turns on it. Slot and speaker are separate arguments because a test needs them to disagree, as
// the Mismatch row does with slot S_abc and speaker S_other.
SavedDoubaoVoice doubao_voice(std::string name, DoubaoVoiceSlot slot, std::string speaker, DoubaoVoiceState state,
                              std::uint32_t model = 5, bool approved = false) {
  return {std::move(name), DoubaoClonedVoice{std::move(slot), std::move(speaker), state, model, std::nullopt}, approved};
}

// Each test on this fixture seeds the shared settings or keys, calls a catalog function with them
// and reads the outcome back through the window's getters.
class VoiceCatalogTest : public testing::VoiceWindowTest {
 protected:
  // A plain copy of the row fields under test. Equality lets a whole list be compared at once, and
  // the stream operator makes a failed comparison readable.
  struct Row {
    std::string name;
    std::string detail;
    bool usable;
    bool in_use;
    bool fee;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& r) {
      return out << r.name << " [" << r.detail << "] usable=" << r.usable << " in_use=" << r.in_use << " fee=" << r.fee;
    }
  };
  // Reads what the window shows, not the settings, so an edit appears here only after
  // refresh_voice_library_rows has run.
  std::vector<Row> rows() const {
    std::vector<Row> result;
    const auto shown = window->get_voice_library_rows();
    for (const auto& r : *shown) result.push_back({utf8(r.name), utf8(r.detail), r.usable, r.in_use, r.needs_fee_confirmation});
    return result;
  }
  // The lock lasts until the change returns, so the callback must work on the Settings it is given
  // and not lock them again.
  void edit(const std::function<void(Settings&)>& change) {
    auto lock = settings->lock();
    change(lock.settings());
  }
};

TEST_F(VoiceCatalogTest, QwenRowsFollowTheCurrentRegionAndWorkspace) {
  edit([](Settings& s) {
    // The last two are built just as Home is, apart from the voice id, yet are expected to be
    // unusable in every case: the id alone rules them out.
    s.qwen_clones = {{"Home", qwen_voice("home-1")},
                     {"Office", qwen_voice("office-1", QwenRegion::beijing, "ws-1")},
                     {"Abroad", qwen_voice("abroad-1", QwenRegion::intl)},
                     {"System name", qwen_voice("Tina")},
                     {"Default", qwen_voice("default")}};
    s.selected_qwen_clone = "office-1";
  });
  window->set_voice_tools_doubao(false);

  // The usable flags are matched to the saved voices by position, so reordering the clones above
  // means reordering every list.
  struct Case {
    const char* name;
    std::string region;
    std::optional<std::string> workspace;
    std::vector<bool> usable;  // Home, Office, Abroad, System name, Default
  };
  // The workspace must match in both directions: setting ws-1 turns Office on and Home off. The
  // region text is case-sensitive, so "Intl" gives the beijing result and not that of "intl".
  const Case cases[] = {
      {"beijing, no workspace", "beijing", std::nullopt, {true, false, false, false, false}},
      {"beijing, workspace ws-1", "beijing", "ws-1", {false, true, false, false, false}},
      {"intl", "intl", std::nullopt, {false, false, true, false, false}},
      {"any other region text is beijing", "Intl", std::nullopt, {true, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit([&](Settings& s) { s.qwen_region = c.region; });
    keys->with([&](providers::ProviderKeys& k) { k.qwen_workspace_id = c.workspace; });
    refresh_voice_library_rows(*window, shares());
    const auto shown = rows();
    // Stops the test on a wrong row count, since the loop below indexes the five expected flags by
    // row.
    ASSERT_EQ(shown.size(), 5u);
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].usable, c.usable[i]) << shown[i];
  }
  // The state is still that of the last case, beijing without a workspace. Office is therefore
  // unusable but stays marked in use, and its name is still the label.
  const auto shown = rows();
  EXPECT_EQ(shown[0], (Row{"Home", "home-1", true, false, false}));  // no workspace: no separator
  EXPECT_EQ(shown[1], (Row{"Office", "office-1 · ws-1", false, true, false}));
  EXPECT_EQ(utf8(window->get_qwen_voice_warning()), "Office");
}

TEST_F(VoiceCatalogTest, DoubaoRowsNeedRuleBAndNoOpenAttempt) {
  const auto prepaid = DoubaoVoiceSlot::prepaid("S_abc");
  const auto postpaid = DoubaoVoiceSlot::postpaid("MyVoice_01");
  const auto training_slot = DoubaoVoiceSlot::prepaid("S_train");
  edit([&](Settings& s) {
    // A prepaid voice needs its speaker to equal the slot id: S_abc in slot S_abc passes, S_other
    // does not. A postpaid voice may carry another speaker id. While Ready and unapproved it is
    // usable but asks for the fee confirmation; Active or approved, it does not.
    s.doubao_clones = {doubao_voice("Prepaid", prepaid, "S_abc", DoubaoVoiceState::Ready),
                       doubao_voice("Mismatch", prepaid, "S_other", DoubaoVoiceState::Ready),
                       doubao_voice("Postpaid", postpaid, "S_any", DoubaoVoiceState::Active),
                       doubao_voice("Unapproved", postpaid, "S_fee", DoubaoVoiceState::Ready),
                       doubao_voice("Approved", postpaid, "S_paid", DoubaoVoiceState::Ready, 5, true),
                       doubao_voice("Model 4", prepaid, "S_abc", DoubaoVoiceState::Ready, 4),
                       doubao_voice("Training", training_slot, "S_train", DoubaoVoiceState::Ready)};
    // The saved Training voice is itself Ready and matches its slot; this receipt for the same
    // slot, whose outcome is still Training, is what makes the row unusable.
    s.voice_creations = {CreationReceipt{"a", 0, "Training", DoubaoCreationTarget{training_slot},
                                         OutcomeDoubao{{"S_train", DoubaoVoiceState::Training, 5, {}, {}}}, false}};
    s.selected_doubao_clone = "S_fee";
  });
  keys->with([&](providers::ProviderKeys& k) { k.doubao_api_key = "doubao-key"; });
  window->set_voice_tools_doubao(true);
  refresh_voice_library_rows(*window, shares());
  EXPECT_EQ(rows(), (std::vector<Row>{
                        {"Prepaid", "S_abc", true, false, false},
                        {"Mismatch", "S_other", false, false, false},
                        {"Postpaid", "S_any", true, false, false},
                        {"Unapproved", "S_fee", true, true, true},
                        {"Approved", "S_paid", true, false, false},
                        {"Model 4", "S_abc", false, false, false},
                        {"Training", "S_train", false, false, false},
                    }));
  // This follows from the Doubao key set above, not from the selected voice; the next test gets
  // true with no saved voices at all.
  EXPECT_TRUE(window->get_voice_list_has_selection());
  EXPECT_EQ(utf8(window->get_doubao_voice_warning()), "Unapproved");
}

TEST_F(VoiceCatalogTest, SelectionFlagFollowsTheShownProvidersKey) {
  struct Case {
    const char* name;
    bool doubao;
    std::optional<std::string> qwen_key;
    std::optional<std::string> doubao_key;
    bool has_selection;
  };
  // The blank and missing Qwen cases set a Doubao key, and the empty Doubao case a Qwen key, so a
  // key of the provider not shown must not count. The ideographic space U+3000 counts as blank
  // too.
  const Case cases[] = {
      {"qwen key", false, "sk", std::nullopt, true},
      {"qwen key of spaces", false, " \t\u3000", "d", false},
      {"no qwen key", false, std::nullopt, "d", false},
      {"doubao key", true, std::nullopt, "d", true},
      {"doubao key empty", true, "sk", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      keys->with([&](providers::ProviderKeys& k) {
        k.dashscope_api_key = c.qwen_key;
        k.doubao_api_key = c.doubao_key;
      });
    }
    window->set_voice_tools_doubao(c.doubao);
    // Starts from the opposite value, so a refresh that leaves the flag untouched fails.
    window->set_voice_list_has_selection(!c.has_selection);
    refresh_voice_library_rows(*window, shares());
    EXPECT_EQ(window->get_voice_list_has_selection(), c.has_selection);
    EXPECT_TRUE(window->get_voice_library_rows()->empty());  // no saved voices: an empty list
  }
}

TEST_F(VoiceCatalogTest, LabelsNameTheSelectionOrSayItIsGone) {
  edit([](Settings& s) {
    s.qwen_clones = {{"Mine", qwen_voice("mine-1")}};
    s.doubao_clones = {doubao_voice("Slot", DoubaoVoiceSlot::prepaid("S_1"), "S_1", DoubaoVoiceState::Ready)};
  });
  struct Case {
    const char* name;
    std::string qwen_selected;
    std::string doubao_selected;
    bool english;
    SavedVoiceLabels labels;
  };
  // An empty selection gives an empty label, while an id that matches no saved voice gives the
  // message. The language changes the message but not a voice's own name.
  const Case cases[] = {
      {"nothing selected", "", "", false, {"", ""}},
      {"both found", "mine-1", "S_1", false, {"Mine", "Slot"}},
      {"qwen gone", "gone", "", false, {"已保存的音色不可用，请重新选择", ""}},
      {"doubao gone, English", "mine-1", "S_2", true, {"Mine", "The saved voice is unavailable. Select another voice."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit([&](Settings& s) {
      s.selected_qwen_clone = c.qwen_selected;
      s.selected_doubao_clone = c.doubao_selected;
    });
    window->set_english_ui(c.english);
    // The counter keeps growing across the cases, so only the difference is checked.
    const int before = options_refreshed;
    report_unavailable_saved_voice(*window, shares());
    EXPECT_EQ(options_refreshed, before + 1);  // the option lists are republished first
    EXPECT_EQ(utf8(window->get_qwen_voice_warning()), c.labels.qwen);
    EXPECT_EQ(utf8(window->get_doubao_voice_warning()), c.labels.doubao);
  }
  // The last case's missing id reaches the option lists as it was, not cleared.
  EXPECT_EQ(last_options_source.selected_doubao_clone, "S_2");
  ASSERT_EQ(last_options_source.qwen_clones.size(), 1u);
}

// A QML change handler runs inside the setter: one that reads the settings must not find them
// locked by the code that writes the window.
TEST_F(VoiceCatalogTest, NoLockIsHeldWhileTheWindowIsWritten) {
  int checked = 0;
  // Takes both locks from inside the callback, so a caller still holding either one shows up as a
  // hang, not as a failed expectation.
  auto probe = [&](ui::MainWindow&, const Settings&) {
    auto s = settings->lock();  // would deadlock if held by the caller
    auto k = keys->lock();
    ++checked;
  };
  VoiceShares probing{settings, keys, probe};
  refresh_voice_library_rows(*window, probing);
  report_unavailable_saved_voice(*window, probing);
  load_voice_catalog(*window, probing);
  // Proves the probe really ran; without the count, a callback that was never called would pass
  // unnoticed.
  EXPECT_EQ(checked, 3);
}

TEST(VoiceCatalog, OptionLabelOfASavedVoice) {
  // The language flag changes only the prefix; the name follows the separator unchanged.
  EXPECT_EQ(saved_voice_label("Anna", false), "我的预先音色 · Anna");
  EXPECT_EQ(saved_voice_label("Anna", true), "My saved voice · Anna");
}

}  // namespace
}  // namespace zorvel::app
