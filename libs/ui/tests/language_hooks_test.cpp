// The language code's hand-offs to the window: run-time text hook, meeting lists, font, texts.
#include "zorvel/ui/language_hooks.hpp"
#include "zorvel/ui/main_window.hpp"

#include "zorvel/languages/meeting_language_lists.hpp"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>

#include <string>
#include <vector>

namespace zorvel::ui {
namespace {

TEST(RuntimeTextHookTest, TranslatesApplicationTextsInTheCurrentInterfaceLanguage) {
  auto window = MainWindow::make();
  UiTranslator& translator = window->ui_translator();
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QStringLiteral("空闲")) << "before the hook";

  install_runtime_text_hook(*window);
  EXPECT_TRUE(translator.enabled());
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QStringLiteral("空闲")) << "Chinese interface";

  window->set_english_ui(true);
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QStringLiteral("Idle"));
  EXPECT_EQ(translator.tr(QStringLiteral("没有这个模板")), QStringLiteral("没有这个模板"));
  window->set_english_ui(false);
  EXPECT_EQ(translator.tr(QStringLiteral("Stopped")), QStringLiteral("已停止"));
}

TEST(RuntimeTextHookTest, CopiesTheInterfaceLanguageWhenInstalled) {
  auto window = MainWindow::make();
  window->set_english_ui(true);
  window->ui_translator().set_to_english(false);
  install_runtime_text_hook(*window);
  EXPECT_TRUE(window->ui_translator().to_english());
}

// Records which property notified, in order.
class NotifyOrder : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> seen;

 public Q_SLOTS:
  void record() {
    const std::string signal = sender()->metaObject()->method(senderSignalIndex()).name().toStdString();
    seen.push_back(signal.substr(0, signal.size() - std::string("_changed").size()));
  }
};

TEST(MeetingLanguageListsTest, WritesEveryListPropertyInItsFixedOrder) {
  auto window = MainWindow::make();
  window->set_english_ui(true);
  // Start the indices elsewhere so that every property changes and notifies.
  window->set_language_index(-5);
  window->set_meeting_source_index(-5);
  window->set_meeting_source_choice_index(-5);
  window->set_meeting_target_choice_index(-5);
  const std::vector<std::string> expected_order = {
      "meeting_languages_ready", "meeting_source_index", "language_index",
      "meeting_source_choice_index", "meeting_target_choice_index", "meeting_language_row_offsets",
      "meeting_source_code", "meeting_target_code", "meeting_language_labels",
      "meeting_source_choice_flags", "meeting_target_choice_flags", "meeting_language_options",
      "meeting_source_choice_rows", "meeting_target_choice_rows"};
  NotifyOrder order;
  const QMetaObject* meta = window->metaObject();
  const QMetaMethod record = order.metaObject()->method(order.metaObject()->indexOfSlot("record()"));
  for (const auto& name : expected_order) {
    const QMetaProperty property = meta->property(meta->indexOfProperty(name.c_str()));
    ASSERT_TRUE(QObject::connect(window.get(), property.notifySignal(), &order, record)) << name;
  }
  const auto pair = languages::LanguagePair::zh_en();
  fill_meeting_language_lists(*window, languages::ProviderKind::Qwen, false, pair);
  EXPECT_EQ(order.seen, expected_order);

  const auto lists = languages::build_meeting_language_lists(languages::ProviderKind::Qwen, false, pair, true);
  EXPECT_TRUE(window->get_meeting_languages_ready());
  EXPECT_EQ(window->get_language_index(), lists.language_index);
  ASSERT_EQ(window->get_meeting_language_options()->size(), lists.meeting_language_options.size());
  const auto& first = window->get_meeting_language_options()->front();
  EXPECT_EQ(first.code.toStdString(), lists.meeting_language_options.front().code);
  EXPECT_EQ(first.name_native.toStdString(), lists.meeting_language_options.front().name_native);
  EXPECT_EQ(window->get_meeting_language_labels()->front().toStdString(), lists.meeting_language_labels.front());
  EXPECT_EQ(window->meeting_language_row_offsets_model()->get(0).toFloat(),
            static_cast<float>(lists.meeting_language_row_offsets.front()));
}

TEST(StartupTextsTest, SetsTheTenFixedTextsAndAFontFamily) {
  auto window = MainWindow::make();
  const languages::StartupUiTexts texts;
  apply_ui_text_properties(*window, texts);
  EXPECT_EQ(window->get_speak_label(), QStringLiteral("我说"));
  EXPECT_EQ(window->get_qwen_label(), QString::fromUtf8(texts.qwen_label.data(), texts.qwen_label.size()));
  EXPECT_EQ(window->get_system_capture_note().toStdString(), std::string(texts.system_capture_note));
  for (const auto& [name, value] : languages::startup_ui_text_properties(texts)) {
    EXPECT_EQ(window->property(std::string(name).c_str()).toString().toStdString(), std::string(value)) << name;
  }
  EXPECT_FALSE(system_message_font().trimmed().isEmpty());
}

}  // namespace
}  // namespace zorvel::ui

#include "language_hooks_test.moc"
