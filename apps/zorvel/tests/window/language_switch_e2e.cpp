// The interface language switched in the whole program, as the user switches it (the header's
// language button): every text shown on the live page, its control bar and the audio-devices
// page turns English at once, the labels the application builds included, and the switch back
// shows again exactly what the Chinese interface showed.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "command_support.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

// A namespace of its own: the helpers' names recur in other end-to-end files of the same target.
namespace zorvel::app::language_switch_e2e {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::pump_until;

// An item the user sees: it and its ancestors are visible and not transparent.
bool shown(const QQuickItem* item) {
  for (const QQuickItem* it = item; it != nullptr; it = it->parentItem()) {
    if (!it->isVisible() || qFuzzyIsNull(it->opacity())) return false;
  }
  return true;
}

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
  out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

QQuickItem* find_item(QQuickItem* under, const char* name) {
  std::vector<QQuickItem*> items;
  collect(under, items);
  for (QQuickItem* item : items) {
    if (item->objectName() == QLatin1String(name) && shown(item)) return item;
  }
  return nullptr;
}

// The texts of every shown text element under `under` (labels, inputs), sorted and unique.
std::set<std::string> shown_texts(QQuickItem* under) {
  std::vector<QQuickItem*> items;
  collect(under, items);
  std::set<std::string> texts;
  for (QQuickItem* item : items) {
    if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit")) {
      continue;
    }
    if (!shown(item)) continue;
    const QString text = item->property("text").toString();
    if (!text.trimmed().isEmpty()) texts.insert(text.toStdString());
  }
  return texts;
}

bool has_han(const std::string& text) {
  for (const QChar c : QString::fromStdString(text)) {
    if (c.script() == QChar::Script_Han) return true;
  }
  return false;
}

// Texts that read the same in both languages: the language names of the language bar and the
// language button's own mark in the English interface.
const std::set<std::string> kSameInBothLanguages = {"中文", "中"};

std::vector<std::string> chinese_among(const std::set<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (has_han(text) && !kSameInBothLanguages.contains(text)) out.push_back(text);
  }
  return out;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += "\n  " + text;
  return out;
}
std::string joined(const std::set<std::string>& texts) { return joined(std::vector<std::string>(texts.begin(), texts.end())); }

void click(QQuickWindow& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, item->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QGuiApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, item->mapToGlobal(at), Qt::LeftButton, {}, {});
  QGuiApplication::sendEvent(&window, &release);
}

class LanguageSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
    auto started = Application::start(test_startup_options());
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    window = app->window().quick_window();
    ASSERT_NE(window, nullptr);
    window->resize(1180, 780);
    window->show();
    // The device rows of the test session are listed and shown.
    ASSERT_TRUE(pump_until(zorvel::testing::kPatience, [&] {
      const auto speakers = app->window().get_speaker_options();
      return speakers && speakers->size() > 1 && app->window().get_mic_ready();
    })) << "the device rows";
  }
  void TearDown() override {
    if (app) {
      EXPECT_TRUE(app->exit());
    }
  }

  // Switches as the header's language button does: pressed where it can be reached, else (under
  // the settings window) its action.
  void switch_language(bool english) {
    if (QQuickItem* button = find_item(window->contentItem(), "LanguageToggle");
        button != nullptr && !app->window().get_settings_open()) {
      click(*window, button);
    } else {
      app->window().set_english_ui(english);
      app->window().invoke_ui_language_changed(english);
    }
    ASSERT_EQ(app->window().get_english_ui(), english);
    testing::pump(300ms);
  }

  PrivateHome home;
  std::unique_ptr<Application> app;
  QQuickWindow* window = nullptr;
};

// The switch rewrites what the page shows at once: English without a Chinese word, then back
// to exactly the Chinese texts. The live page and its control bar first, then Settings → audio
// devices.
TEST_F(LanguageSwitch, EveryShownTextFollowsBothWays) {
  struct View {
    const char* name;
    std::function<void()> open;
  };
  const View views[] = {
      {"live page and control bar", [] {}},
      {"settings: audio devices",
       [&] {
         app->window().set_settings_tab(1);
         app->window().set_settings_open(true);
       }},
  };
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    view.open();
    testing::pump(300ms);
    QQuickItem* root = window->contentItem();
    const std::set<std::string> chinese = shown_texts(root);
    ASSERT_FALSE(chinese_among(chinese).empty()) << "the Chinese interface" << joined(chinese);

    ASSERT_NO_FATAL_FAILURE(switch_language(true));
    const std::set<std::string> english = shown_texts(root);
    EXPECT_TRUE(chinese_among(english).empty()) << "Chinese left in the English interface:"
                                                << joined(chinese_among(english));

    ASSERT_NO_FATAL_FAILURE(switch_language(false));
    const std::set<std::string> back = shown_texts(root);
    std::vector<std::string> lost;
    std::set_symmetric_difference(chinese.begin(), chinese.end(), back.begin(), back.end(), std::back_inserter(lost));
    EXPECT_TRUE(lost.empty()) << "texts that differ after switching back:" << joined(lost);
  }
}

}  // namespace
}  // namespace zorvel::app::language_switch_e2e
