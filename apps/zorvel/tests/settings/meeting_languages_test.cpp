#include "settings/meeting_languages.hpp"

#include "window_fixture.hpp"
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zorvel::app {
namespace {

using languages::LanguagePair;

using testing::text;

struct Start {
  bool personal = true;
  std::string provider = "doubao";
  std::string doubao_voice;
  std::string direction = "zh-en";
};

// The meeting-language handlers on a real window over a settings store in a temporary folder;
// the save can be made to fail and is counted, and so is the stop of both directions.
class MeetingLanguages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensure_gui_application(); }

  void start(const Start& s) {
    store = std::make_shared<SettingsStore>(folder.path());
    {
      auto lock = store->lock();
      lock->provider = s.provider;
      lock->doubao_voice = s.doubao_voice;
      lock->direction = s.direction;
    }
    window = ui::MainWindow::make();
    mode = make_shared_cell(s.personal);
    pair = make_shared_cell(LanguagePair::parse(s.direction).value_or(LanguagePair::zh_en()));
    auto installed = install_meeting_language_callbacks(
        *window, MeetingLanguageInputs{window->as_weak(), store, mode, pair, [this] { ++stops; },
                                       [this](SettingsStore::Lock& lock, const Settings& copy) {
                                         ++saves;
                                         if (fail_saves) return std::expected<void, std::string>(std::unexpected("disk full"));
                                         return lock.save(copy);
                                       }});
    state = installed.state;
  }
  std::string saved_direction() {
    auto lock = store->lock();
    return lock->direction;
  }
  std::string file_direction() { return load_settings(folder.path()).direction; }
  int row_of(std::string_view code) {
    auto rows = window->get_meeting_language_options();
    for (std::size_t i = 0; rows && i < rows->size(); ++i) {
      if (text((*rows)[i].code) == code) return static_cast<int>(i);
    }
    return -1;
  }
  std::size_t list_size() {
    auto rows = window->get_meeting_language_options();
    return rows ? rows->size() : 0;
  }
  void set_provider(std::string provider) {
    auto lock = store->lock();
    lock->provider = std::move(provider);
  }

  testing::TemporaryFolder folder;
  std::shared_ptr<SettingsStore> store;
  std::shared_ptr<ui::MainWindow> window;
  SharedCell<bool> mode;
  SharedCell<LanguagePair> pair;
  std::shared_ptr<MeetingLanguageState> state;
  int stops = 0;
  int saves = 0;
  bool fail_saves = false;
};

// What the first check makes of a stored direction, per service and voice.
TEST_F(MeetingLanguages, StoredDirectionRepairedForTheService) {
  struct Case {
    const char* name;
    Start start;
    const char* direction;  // stored and saved afterwards
    int stops;
    std::size_t languages;  // rows of the list; 0: not checked
  };
  const Case cases[] = {
      {"gemini rewrites zh", {true, "gemini", "", "zh-en"}, "zh-Hans->en", 1, 79},
      {"openai keeps ja->ko", {true, "openai", "", "ja->ko"}, "ja->ko", 0, 0},
      {"doubao cannot pair ja with ko", {true, "doubao", "", "ja->ko"}, "ja->en", 1, 0},
      {"doubao does not list ko", {true, "doubao", "", "ko->ja"}, "zh->ja", 1, 0},
      {"doubao preset voice", {true, "doubao", "zh_female_vv_uranus_bigtts", "ja->zh"}, "zh-en", 1, 2},
      {"managed follows qwen", {false, "doubao", "", "yue->zh"}, "zh-en", 1, 0},
      {"no pair at all", {true, "doubao", "", "klingon"}, "zh-en", 0, 0},
      {"same language twice", {true, "doubao", "", "en->en"}, "zh-en", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stops = saves = 0;
    start(c.start);
    EXPECT_EQ(saved_direction(), c.direction);
    // Saved exactly when repaired.
    EXPECT_EQ(saves, c.start.direction == std::string(c.direction) ? 0 : 1);
    if (saves > 0) {
      EXPECT_EQ(file_direction(), c.direction);
    }
    EXPECT_EQ(pair->get().to_direction(), c.direction);
    EXPECT_EQ(stops, c.stops);
    if (c.languages != 0) {
      EXPECT_EQ(list_size(), c.languages);
    }
  }
}

TEST_F(MeetingLanguages, ServiceChangeReachesTheListsOnTheNextTick) {
  start({true, "gemini", "", "zh-en"});
  EXPECT_EQ(saved_direction(), "zh-Hans->en");
  set_provider("doubao");
  EXPECT_TRUE(state->sync(false));
  EXPECT_EQ(saved_direction(), "zh-en");
  EXPECT_EQ(text(window->get_meeting_source_code()), "zh");
  // An unchanged tick does nothing.
  const int saves_before = saves;
  EXPECT_TRUE(state->sync(false));
  EXPECT_EQ(saves, saves_before);
}

TEST_F(MeetingLanguages, ChoosingTheOtherSidesLanguageSwapsThePair) {
  start({});
  window->invoke_meeting_language_selected(0, row_of("en"));
  EXPECT_EQ(saved_direction(), "en-zh");
  EXPECT_EQ(pair->get(), LanguagePair::en_zh());
  EXPECT_EQ(stops, 1);
  // apply_meeting_language applies language_index (the target's row) to side 0: swaps back.
  window->invoke_apply_meeting_language();
  EXPECT_EQ(saved_direction(), "zh-en");
  EXPECT_EQ(stops, 2);
}

TEST_F(MeetingLanguages, RefusedAndIgnoredChoicesChangeNothing) {
  start({true, "doubao", "", "zh->ja"});
  const int saves_before = saves;
  window->invoke_meeting_language_selected(0, row_of("de"));  // de cannot pair with ja
  window->invoke_meeting_language_selected(2, 0);              // no such side
  window->invoke_meeting_language_selected(1, -1);
  window->invoke_meeting_language_selected(1, 500);
  EXPECT_EQ(saved_direction(), "zh->ja");
  EXPECT_EQ(saves, saves_before);
  EXPECT_EQ(text(window->get_notice_text()), "");
}

TEST_F(MeetingLanguages, RunningSessionKeepsItsPairButRelabels) {
  start({true, "openai", "", "ja->ko"});
  window->set_translating(true);
  window->invoke_meeting_language_selected(1, row_of("en"));
  EXPECT_EQ(saved_direction(), "ja->ko");
  set_provider("doubao");  // would repair ja->ko, but a running session is not repaired
  const ui::Rows<QString> labels_before = window->get_meeting_language_labels();
  window->set_english_ui(true);
  EXPECT_TRUE(state->sync(false));
  EXPECT_EQ(pair->get().to_direction(), "ja->ko");
  EXPECT_EQ(saved_direction(), "ja->ko");
  EXPECT_EQ(stops, 0);
  ASSERT_NE(window->get_meeting_language_labels(), nullptr);
  EXPECT_NE(*window->get_meeting_language_labels(), *labels_before);  // relabelled in English
  // The forced check before a start repairs even while running.
  EXPECT_TRUE(state->sync(true));
  EXPECT_EQ(saved_direction(), "ja->en");
  EXPECT_EQ(stops, 1);
}

TEST_F(MeetingLanguages, AFailedSaveShowsTheNoticeUntilAChoiceSucceeds) {
  start({});
  fail_saves = true;
  window->invoke_meeting_language_selected(0, row_of("en"));
  EXPECT_EQ(text(window->get_notice_text()), "语言设置保存失败，语言未更改，请重试");
  EXPECT_EQ(saved_direction(), "zh-en");
  EXPECT_EQ(pair->get(), LanguagePair::zh_en());
  EXPECT_EQ(stops, 0);
  fail_saves = false;
  window->invoke_meeting_language_selected(0, row_of("en"));
  EXPECT_EQ(saved_direction(), "en-zh");
  EXPECT_EQ(text(window->get_notice_text()), "");
}

// The swap exchanges the two languages of the pair in force, whichever they are (the index the
// language bar asks for names only Chinese and English); twice is the pair it started from.
TEST_F(MeetingLanguages, TheSwapExchangesTheLanguagesOfThePairInForce) {
  struct Case {
    const char* name;
    Start start;
    int asked;             // the direction index the language bar sends
    const char* swapped;   // stored after one swap
  };
  const Case cases[] = {
      {"a third language on their side", {true, "openai", "", "zh->de"}, 1, "de->zh"},
      {"a third language on mine", {true, "openai", "", "de->zh"}, 1, "zh->de"},
      {"two languages besides Chinese and English", {true, "openai", "", "ja->ko"}, 1, "ko->ja"},
      {"Chinese and English", {true, "doubao", "", "zh-en"}, 1, "en-zh"},
      {"English and Chinese, the bar's index stale", {true, "doubao", "", "en-zh"}, 1, "zh-en"},
      {"the service's own code for Chinese", {true, "gemini", "", "zh-Hans->de"}, 1, "de->zh-Hans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.start);
    const std::string before = saved_direction();
    stops = 0;
    EXPECT_EQ(state->swap(c.asked), LanguageSwap::Swapped);
    EXPECT_EQ(saved_direction(), c.swapped);
    EXPECT_EQ(file_direction(), c.swapped);
    EXPECT_EQ(pair->get().to_direction(), c.swapped);
    const int source = row_of(pair->get().source());
    ASSERT_GE(source, 0);
    EXPECT_EQ(window->get_meeting_source_index(), source) << "the fields show the swapped pair";
    EXPECT_EQ(window->get_language_index(), row_of(pair->get().target()));
    EXPECT_EQ(state->swap(1 - c.asked), LanguageSwap::Swapped);
    EXPECT_EQ(saved_direction(), before);
  }
}

// A language change that cannot be saved is refused alike from the picker and from the swap:
// the same notice, and the pair, the settings, the file and the session as they were.
TEST_F(MeetingLanguages, AChangeThatCannotBeSavedIsRefusedFromThePickerAndTheSwapAlike) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"the picker", [this] { window->invoke_meeting_language_selected(0, row_of("de")); }},
      {"the swap", [this] { EXPECT_EQ(state->swap(1), LanguageSwap::NotSaved); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({true, "openai", "", "zh->de"});
    stops = 0;
    const std::string on_disk = file_direction();
    fail_saves = true;
    c.change();
    fail_saves = false;
    EXPECT_EQ(text(window->get_notice_text()), "语言设置保存失败，语言未更改，请重试");
    EXPECT_EQ(saved_direction(), "zh->de");
    EXPECT_EQ(file_direction(), on_disk) << "the file was written";
    EXPECT_EQ(pair->get().to_direction(), "zh->de");
    EXPECT_EQ(stops, 0);
  }
}

// A repair whose save fails is tried once by the poll, not on every tick; a change of its
// inputs or the forced check before a start tries again.
TEST_F(MeetingLanguages, AFailingRepairIsTriedOnceOverFiftyTicks) {
  start({});
  fail_saves = true;
  set_provider("gemini");
  saves = 0;
  for (int tick = 0; tick < 50; ++tick) EXPECT_FALSE(state->sync(false));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(text(window->get_notice_text()), "语言设置保存失败，语言未更改，请重试");
  EXPECT_FALSE(state->sync(true));
  EXPECT_EQ(saves, 2);
  window->set_english_ui(true);  // an input of the check changed
  EXPECT_FALSE(state->sync(false));
  EXPECT_EQ(saves, 3);
  fail_saves = false;
  EXPECT_TRUE(state->sync(true));
  EXPECT_EQ(saved_direction(), "zh-Hans->en");
}

// The settings leave a combination whose save failed and come back to it later (the service
// chosen again): the poll checks it again, tells a save that still fails, and once the save
// works the lists follow the service.
TEST_F(MeetingLanguages, AComebackToACombinationWhoseSaveFailedIsCheckedAgain) {
  start({});
  const std::size_t doubao_languages = list_size();
  fail_saves = true;
  set_provider("gemini");
  EXPECT_FALSE(state->sync(false));
  set_provider("doubao");
  EXPECT_TRUE(state->sync(false));
  window->set_notice_text(QString());

  set_provider("gemini");
  saves = 0;
  EXPECT_FALSE(state->sync(false));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(text(window->get_notice_text()), "语言设置保存失败，语言未更改，请重试");
  EXPECT_EQ(list_size(), doubao_languages);
  EXPECT_EQ(saved_direction(), "zh-en");

  set_provider("doubao");
  EXPECT_TRUE(state->sync(false));
  fail_saves = false;
  set_provider("gemini");
  EXPECT_TRUE(state->sync(false));
  EXPECT_EQ(saved_direction(), "zh-Hans->en");
  EXPECT_EQ(file_direction(), "zh-Hans->en");
  EXPECT_EQ(pair->get().to_direction(), "zh-Hans->en");
  EXPECT_EQ(list_size(), 79u);
}

TEST_F(MeetingLanguages, NothingHappensOnceTheWindowIsGone) {
  start({});
  window.reset();
  EXPECT_FALSE(state->sync(true));
}

}  // namespace
}  // namespace zorvel::app
