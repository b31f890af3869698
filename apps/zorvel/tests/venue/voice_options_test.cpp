/*
 * Checks how saved settings become voice picker rows, the voice a session is given, and the picker
 * state of the main window. The list tests compare ids, labels and the selected row, while the
 * session tests expect either options for one provider or a particular error text. Most cases are
 * table rows applied to settings and passed to the function under test, with the row's name traced
 * on failure. The two views can differ on purpose: a picker may show a fallback row for a name
 * that the session still sends unchanged. The window test needs a GUI application before it can
 * create its window.
 */
#include "venue/voice_options.hpp"

#include "../settings/window_fixture.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

// Every clone made here has the same target model, so clones differ only in name, id and the
// region and workspace they belong to. The default region matches the "beijing" setting used in
// most session rows.
SavedQwenVoice qwen_clone(std::string name, std::string id, providers::QwenRegion region = providers::QwenRegion::beijing,
                          std::string workspace = {}) {
  SavedQwenVoice saved;
  saved.name = std::move(name);
  saved.voice.voice_id = std::move(id);
  saved.voice.target_model = std::string(providers::kQwenCloneTargetModel);
  saved.voice.scope = providers::QwenVoiceScope{region, std::move(workspace)};
  return saved;
}

// Saved in the order A, B, C, so C counts as the newest and comes first among the clones in a
// list.
Settings with_three_clones() {
  Settings settings;
  settings.qwen_clones = {qwen_clone("A", "voice-a"), qwen_clone("B", "voice-b"), qwen_clone("C", "voice-c")};
  return settings;
}

TEST(VoiceOptions, QwenListEndsWithSavedClonesNewestFirstAndIndexFollowsTheChoice) {
  const VoiceOptions zh = build_voice_options(with_three_clones(), false);
  // Seven built-in rows, 0 to 6 with the real-time clone last, plus three saved clones make ten.
  // The clones therefore take rows 7, 8 and 9 as C, B and A.
  ASSERT_EQ(zh.qwen_ids.size(), 10u);
  EXPECT_EQ(zh.qwen_ids[0], "Tina");
  EXPECT_EQ(zh.qwen_ids[6], "@realtime");
  EXPECT_EQ((std::vector<std::string>(zh.qwen_ids.begin() + 7, zh.qwen_ids.end())),
            (std::vector<std::string>{"voice-c", "voice-b", "voice-a"}));
  EXPECT_EQ(zh.qwen_labels[0], "系统音色 · Tina · 甜美温暖");
  EXPECT_EQ(zh.qwen_labels[7], "我的预先音色 · C");
  EXPECT_EQ(zh.doubao_labels[2], "系统音色 · 京腔侃爷 · 男声");
  // The second argument switches the labels to English; the settings are the same.
  const VoiceOptions en = build_voice_options(with_three_clones(), true);
  EXPECT_EQ(en.qwen_labels[5], "System · Harvey · Deep, mild");
  EXPECT_EQ(en.qwen_labels[9], "My saved voice · A");
  EXPECT_EQ(en.doubao_labels[0], "Clone input voice in real time");

  // The voice settings of one user, then the row and the mode flags that both pickers should show
  // for them.
  struct Case {
    const char* name;
    std::string qwen_voice;
    bool realtime;
    std::string selected;
    std::string doubao_voice;
    std::int32_t qwen_index;
    bool qwen_realtime;
    std::int32_t doubao_index;
    bool doubao_clone;
  };
  // A selected clone wins over the real-time mode: "voice-b" is the second newest, so its row is 7
  // + 1 = 8 and the real-time flag goes off. The two kinds of unknown choice differ: an unknown
  // system name falls back to row 0, but a missing clone gives -1, so no other voice appears
  // selected. A Doubao speaker id outside the list shows as row 0.
  const Case cases[] = {
      {"defaults: real-time clone", "Tina", true, "", "", 6, true, 0, true},
      {"system voice", "Harvey", false, "", "", 5, false, 0, true},
      {"unknown system name shows Tina", "Nobody", false, "", "", 0, false, 0, true},
      {"saved clone with real-time on points at the clone", "Tina", true, "voice-b", "", 8, false, 0, true},
      {"saved clone", "Tina", false, "voice-a", "", 9, false, 0, true},
      {"missing clone", "Tina", false, "gone", "", -1, false, 0, true},
      {"fixed doubao voice", "Tina", true, "", "zh_male_jingqiangkanye_emo_mars_bigtts", 6, true, 2, false},
      {"doubao speaker id shows the clone row", "Tina", true, "", "S_custom123", 6, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = with_three_clones();
    settings.qwen_voice = c.qwen_voice;
    settings.qwen_realtime_clone = c.realtime;
    settings.selected_qwen_clone = c.selected;
    settings.doubao_voice = c.doubao_voice;
    const VoiceOptions options = build_voice_options(settings, false);
    EXPECT_EQ(options.qwen_index, c.qwen_index);
    EXPECT_EQ(options.qwen_realtime, c.qwen_realtime);
    EXPECT_EQ(options.doubao_index, c.doubao_index);
    EXPECT_EQ(options.doubao_clone, c.doubao_clone);
  }
}

TEST(VoiceOptions, SessionVoiceResolution) {
  // Belongs to the other region, so the same clone can be refused or accepted by changing only the
  // region setting.
  const auto intl_clone = qwen_clone("Intl", "voice-intl", providers::QwenRegion::intl);
  struct Case {
    const char* name;
    base::ProviderKind kind;
    std::string qwen_voice;
    bool realtime;
    std::string selected;
    std::string doubao_voice;
    std::string region;
    std::optional<std::string> error;  // none: success
  };
  // The session is stricter than the picker. Real-time mode together with a saved clone is an
  // error here, although the picker simply points at the clone. An unknown system voice is sent as
  // it stands, although the picker shows Tina. The region text must match "intl" exactly: "INTL"
  // counts as Beijing.
  const Case cases[] = {
      {"doubao fixed voice", base::ProviderKind::DoubaoAst, "Tina", true, "", "zh_female_vv_uranus_bigtts", "beijing", {}},
      {"doubao speaker id sent empty", base::ProviderKind::DoubaoAst, "Tina", true, "", "S_abc", "beijing", {}},
      {"qwen unknown name still sent", base::ProviderKind::QwenLiveTranslate, "Nobody", false, "", "", "beijing", {}},
      {"qwen modes combined", base::ProviderKind::QwenLiveTranslate, "Tina", true, "voice-a", "", "beijing",
       std::string(kQwenVoiceModesConflictText)},
      {"qwen clone missing", base::ProviderKind::QwenLiveTranslate, "Tina", false, "gone", "", "beijing",
       std::string(kQwenCloneMissingText)},
      {"qwen clone of another region", base::ProviderKind::QwenLiveTranslate, "Tina", false, "voice-intl", "", "beijing",
       std::string("qwen cloned voice workspace or region does not match")},
      {"qwen clone of this region", base::ProviderKind::QwenLiveTranslate, "Tina", false, "voice-intl", "", "intl", {}},
      {"qwen defaults", base::ProviderKind::QwenLiveTranslate, "Tina", true, "", "", "beijing", {}},
      {"qwen intl in capitals is Beijing", base::ProviderKind::QwenLiveTranslate, "Ethan", false, "", "", "INTL", {}},
      {"gemini default voice", base::ProviderKind::GeminiLiveTranslate, "Tina", false, "gone", "S_x", "intl", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = with_three_clones();
    settings.qwen_clones.push_back(intl_clone);
    settings.qwen_voice = c.qwen_voice;
    settings.qwen_realtime_clone = c.realtime;
    settings.selected_qwen_clone = c.selected;
    settings.doubao_voice = c.doubao_voice;
    settings.qwen_region = c.region;
    // Kept to show that resolving leaves the settings as they were; the comparison comes before
    // the error branch, so refused rows are covered too.
    const Settings before = settings;
    auto options = resolve_session_voice(c.kind, settings, providers::ProviderKeys{});
    EXPECT_EQ(settings, before);
    if (c.error) {
      ASSERT_FALSE(options.has_value());
      // Refusals share one error kind, so the text is what tells them apart.
      EXPECT_EQ(options.error().kind(), base::EngineErrorKind::Protocol);
      EXPECT_EQ(options.error().text(), *c.error);
      continue;
    }
    ASSERT_TRUE(options.has_value()) << options.error().text();
    // Each provider's options are checked only for the fields that concern it.
    switch (c.kind) {
      case base::ProviderKind::DoubaoAst:
        // A speaker id is not passed on as a fixed voice: "S_abc" arrives as an empty string,
        // while a fixed voice arrives unchanged.
        EXPECT_EQ(options->doubao_voice, c.doubao_voice == "S_abc" ? std::string() : c.doubao_voice);
        break;
      case base::ProviderKind::QwenLiveTranslate:
        EXPECT_EQ(options->qwen_voice, c.qwen_voice);
        EXPECT_EQ(options->qwen_realtime_clone, c.realtime);
        // Rows with a missing or mismatched clone have already left the loop, so here a selected
        // clone must have been found and attached.
        EXPECT_EQ(options->qwen_clone.has_value(), !c.selected.empty());
        // The region the session reaches with a personal key: intl only for exactly "intl".
        EXPECT_EQ(options->qwen_region, c.region == "intl" ? 0 : 1);
        break;
      // The Gemini row carries a missing Qwen clone and a Doubao speaker id; neither may cause an
      // error or leak into the options.
      default:
        EXPECT_FALSE(options->qwen_voice.has_value());
        EXPECT_FALSE(options->doubao_voice.has_value());
        EXPECT_FALSE(options->qwen_clone.has_value());
    }
  }
}

TEST(VoiceOptions, PublishingWritesBothPickersInTheWindowLanguage) {
  // Must come before the window is made, since Qt's GUI objects need an application object.
  testing::ensure_gui_application();
  auto owned = ui::MainWindow::make();
  ui::MainWindow& window = *owned;
  // Set before the refresh, which builds the labels in the window's current language.
  window.set_english_ui(true);
  // Set to true beforehand so that the last check can notice a refresh that overwrites it.
  window.set_voice_windows_allowed(true);
  Settings settings = with_three_clones();
  settings.selected_qwen_clone = "voice-c";
  refresh_voice_options(window, settings);
  ASSERT_EQ(window.get_qwen_voice_labels()->size(), 10u);
  EXPECT_EQ(window.get_qwen_voice_labels()->at(7), QStringLiteral("My saved voice · C"));
  EXPECT_EQ(window.get_qwen_voice_ids()->at(7), QStringLiteral("voice-c"));
  // The newest clone, "voice-c", sits right after the seven built-in rows, at index 7, and is not
  // a preset voice.
  EXPECT_EQ(window.get_qwen_voice_index(), 7);
  EXPECT_FALSE(window.get_qwen_voice_is_preset());
  EXPECT_EQ(window.get_doubao_voice_ids()->size(), 3u);
  EXPECT_TRUE(window.get_doubao_voice_is_preset());
  // Whether the Doubao voice windows are offered is not the lists' business: a rebuild leaves
  // it as the voice-windows rule set it (a write of false here closed every Doubao window on
  // each rebuild).
  EXPECT_TRUE(window.get_voice_windows_allowed());
}

// By default the voice is ready but its cost has not been accepted. The approval belongs to the
// saved entry, not to the voice inside it. The fields are filled by position, so this helper
// depends on the order of the members in both structs.
SavedDoubaoVoice doubao_clone(std::string name, providers::DoubaoVoiceSlot slot, std::string speaker,
                              providers::DoubaoVoiceState state = providers::DoubaoVoiceState::Ready,
                              bool approved = false) {
  return {std::move(name), {std::move(slot), std::move(speaker), state, 5, std::nullopt}, approved};
}

// The meeting's Doubao list goes on with the saved Doubao voices, newest first, as the Qwen list
// does; the venue's list keeps the three built-in rows.
TEST(VoiceOptions, TheMeetingDoubaoListEndsWithTheSavedDoubaoVoices) {
  Settings settings;
  // "Old" is saved first, so it must come last in the list.
  settings.doubao_clones = {doubao_clone("Old", providers::DoubaoVoiceSlot::prepaid("S_old"), "S_old"),
                            doubao_clone("会议声音", providers::DoubaoVoiceSlot::postpaid("ZorvelVoice01"), "S_fake1")};
  // Without the third argument the list is the venue's, and the saved voices stay out of it;
  // passing true gives the meeting's list.
  const VoiceOptions venue = build_voice_options(settings, false);
  EXPECT_EQ(venue.doubao_ids.size(), 3u);
  const VoiceOptions zh = build_voice_options(settings, false, true);
  // Three built-in rows, then the two saved voices in reverse order of saving: "S_fake1" at row 3
  // and "S_old" at row 4.
  EXPECT_EQ(zh.doubao_ids,
            (std::vector<std::string>{"", "zh_female_vv_uranus_bigtts", "zh_male_jingqiangkanye_emo_mars_bigtts",
                                      "S_fake1", "S_old"}));
  EXPECT_EQ(zh.doubao_labels[3], "我的预先音色 · 会议声音");
  EXPECT_EQ(build_voice_options(settings, true, true).doubao_labels[4], "My saved voice · Old");

  struct Case {
    const char* name;
    std::string doubao_voice;
    std::string selected;
    std::int32_t index;
    bool clone;  // the real-time clone is in force
  };
  // As with Qwen, the saved voice takes precedence and a missing one gives -1. The real-time clone
  // is then reported as off, so a lost choice does not quietly turn into another mode.
  const Case cases[] = {
      {"none chosen", "", "", 0, true},
      {"a fixed voice", "zh_female_vv_uranus_bigtts", "", 1, false},
      {"a saved voice wins over the fixed one", "zh_female_vv_uranus_bigtts", "S_old", 4, false},
      {"a saved voice no longer saved", "", "S_gone", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both choices are overwritten for each row, so the settings can be reused without a choice
    // carried over from the row before.
    settings.doubao_voice = c.doubao_voice;
    settings.selected_doubao_clone = c.selected;
    const VoiceOptions options = build_voice_options(settings, false, true);
    EXPECT_EQ(options.doubao_index, c.index);
    EXPECT_EQ(options.doubao_clone, c.clone);
  }
}

TEST(VoiceOptions, AChosenSavedDoubaoVoiceIsTheDoubaoSessionsVoice) {
  using providers::DoubaoVoiceSlot;
  using providers::DoubaoVoiceState;
  // One saved voice and the id selected in the settings; the two differ only where the selection
  // is meant to be missing.
  struct Case {
    const char* name;
    SavedDoubaoVoice saved;
    std::string selected;
    std::optional<std::string> error;  // none: the session speaks with the saved voice
  };
  // The prepaid row passes without approval, while a ready post-paid voice is refused until its
  // cost has been accepted. A voice still in training is refused even though it is prepaid, and
  // Active is accepted as well as Ready.
  const Case cases[] = {
      {"a prepaid voice", doubao_clone("P", DoubaoVoiceSlot::prepaid("S_one"), "S_one"), "S_one", {}},
      {"a post-paid voice whose cost was accepted",
       doubao_clone("Q", DoubaoVoiceSlot::postpaid("ZorvelVoice01"), "S_fake1", DoubaoVoiceState::Ready, true),
       "S_fake1", {}},
      {"a post-paid voice whose cost was not accepted",
       doubao_clone("Q", DoubaoVoiceSlot::postpaid("ZorvelVoice01"), "S_fake1"), "S_fake1",
       std::string(kDoubaoCloneNotApprovedText)},
      {"an active post-paid voice (used before)",
       doubao_clone("Q", DoubaoVoiceSlot::postpaid("ZorvelVoice01"), "S_fake1", DoubaoVoiceState::Active, true),
       "S_fake1", {}},
      {"a voice still training", doubao_clone("T", DoubaoVoiceSlot::prepaid("S_two"), "S_two", DoubaoVoiceState::Training),
       "S_two", std::string("doubao clone is not ready for translation")},
      {"no longer saved", doubao_clone("P", DoubaoVoiceSlot::prepaid("S_one"), "S_one"), "S_gone",
       std::string(kDoubaoCloneMissingText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    // A fixed voice is set in every row, so a refused clone must give an error rather than fall
    // back to it, and an accepted clone must replace it.
    settings.doubao_voice = "zh_female_vv_uranus_bigtts";
    settings.doubao_clones = {c.saved};
    settings.selected_doubao_clone = c.selected;
    auto options = resolve_session_voice(base::ProviderKind::DoubaoAst, settings, providers::ProviderKeys{});
    if (c.error) {
      ASSERT_FALSE(options.has_value());
      EXPECT_EQ(options.error().text(), *c.error);
      continue;
    }
    ASSERT_TRUE(options.has_value()) << options.error().text();
    ASSERT_TRUE(options->doubao_clone.has_value());
    // Compares the whole saved voice, not just its speaker id.
    EXPECT_EQ(*options->doubao_clone, c.saved.voice);
    EXPECT_FALSE(options->doubao_voice.has_value()) << "the saved voice, not the fixed one";
  }
}

}  // namespace
}  // namespace zorvel::app
