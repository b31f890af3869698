// The run-time text translation global, C++ side.
#include "zorvel/ui/ui_translator.hpp"

#include <gtest/gtest.h>

namespace zorvel::ui {
namespace {

// Exercises UiTranslator's tr() with small handlers whose results reveal which path was taken. The
// enabled flag decides whether the handler is consulted at all, and the direction flag, initially
// not to English, is passed to it as its second argument.
TEST(UiTranslatorTest, TranslatesOnlyWhileEnabledAndInTheCurrentDirection) {
  UiTranslator translator;
  translator.on_translate([](const QString& text, bool to_english) {
    return (to_english ? QStringLiteral("en:") : QStringLiteral("zh:")) + text;
  });
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QStringLiteral("空闲")) << "off: unchanged";
  translator.set_enabled(true);
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QStringLiteral("zh:空闲"));
  translator.set_to_english(true);
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QStringLiteral("en:空闲"));
}

TEST(UiTranslatorTest, EnabledWithoutHandlerGivesTheEmptyText) {
  UiTranslator translator;
  translator.set_enabled(true);
  // Once enabled, a missing handler does not fall back to the source text.
  EXPECT_EQ(translator.tr(QStringLiteral("空闲")), QString());
}

TEST(UiTranslatorTest, ReplacingTheHandlerChangesTheRevision) {
  UiTranslator translator;
  int revisions = 0;
  // Connected before the first handler is installed, so that installation counts as well as the
  // replacement.
  QObject::connect(&translator, &UiTranslator::revision_changed, [&] { ++revisions; });
  translator.on_translate([](const QString& t, bool) { return t; });
  translator.on_translate([](const QString& t, bool) { return t + t; });
  EXPECT_EQ(revisions, 2);
  translator.set_enabled(true);
  // The first handler would return "a"; the doubled text shows the second is in use.
  EXPECT_EQ(translator.tr(QStringLiteral("a")), QStringLiteral("aa"));
}

TEST(UiTranslatorTest, AHandlerThatTranslatesThroughItselfGetsTheEmptyText) {
  UiTranslator translator;
  translator.set_enabled(true);
  // A non-empty start value tells an empty nested result from a handler that never ran.
  QString nested = QStringLiteral("unset");
  translator.on_translate([&](const QString& text, bool) {
    nested = translator.tr(text);
    return text;
  });
  EXPECT_EQ(translator.tr(QStringLiteral("x")), QStringLiteral("x"));
  EXPECT_EQ(nested, QString());
}

}  // namespace
}  // namespace zorvel::ui
