// The theme palette's shape and the relations between its colours; the values themselves are
// checked against the design's table by the QML palette test, as the interface reads them.
#include "zorvel/ui/theme_palette.hpp"

#include <gtest/gtest.h>

#include <QMetaProperty>

#include <string>

namespace zorvel::ui {
namespace {

// Checks ThemePalette through Qt's property system, by name or by index, so what is tested is what
// a property reader gets. The tests cover the entry list, the tints' tie to their base colours in
// both themes, and the dark switch's effect on values and notifications. An unknown name yields an
// invalid QColor here, not a failure.
QColor read(const ThemePalette& palette, const char* name) {
  return palette.property(name).value<QColor>();
}

TEST(ThemePaletteTest, HasFiftyFiveEntriesOfWhich36AreColours) {
  int colours = 0;
  for (const auto& entry : ThemePalette::entries()) colours += entry.kind == PaletteEntry::Kind::Colour;
  EXPECT_EQ(ThemePalette::entries().size(), 55u);
  EXPECT_EQ(colours, 36);
  ThemePalette palette(nullptr);
  for (const auto& entry : ThemePalette::entries()) {
    // property() needs a null-terminated name, which the std::string copy provides; an entry
    // without a matching property gives an invalid QVariant.
    EXPECT_TRUE(palette.property(std::string(entry.name).c_str()).isValid()) << entry.name;
  }
}

TEST(ThemePaletteTest, TintsAreTheirBaseColourAtTheirAlphaInBothThemes) {
  const struct {
    const char* tint;
    const char* base;
    // Alpha out of 255, the percentage in the tint's name rounded: 10 % is 25.5, so 26; 22 % is
    // 56.1, so 56.
    int alpha;
  } tints[] = {{"accent_tint_10", "accent", 26},      {"accent_tint_30", "accent", 77},
               {"accent_tint_65", "accent", 166},     {"danger_tint_10", "danger", 26},
               {"danger_tint_30", "danger", 77},      {"success_tint_12", "success", 31},
               {"warning_tint_16", "warning", 41},    {"text_tint_5", "text", 13},
               {"text_tint_9", "text", 23},           {"text_tint_22", "text", 56},
               {"text_tint_30", "text", 77}};
  ThemePalette palette(nullptr);
  for (bool dark : {false, true}) {
    palette.set_dark_mode(dark);
    for (const auto& t : tints) {
      SCOPED_TRACE(std::string(t.tint) + (dark ? " dark" : " light"));
      // Read after the switch is set, so the expected tint follows the current theme's base
      // colour.
      QColor expected = read(palette, t.base);
      expected.setAlpha(t.alpha);
      EXPECT_EQ(read(palette, t.tint), expected);
    }
    EXPECT_EQ(read(palette, "icon"), read(palette, "icon_alt"));
  }
}

TEST(ThemePaletteTest, FlippingTheSwitchTwiceRestoresEveryValue) {
  ThemePalette palette(nullptr);
  QVariantList before;
  const QMetaObject* meta = palette.metaObject();
  // Starting at propertyOffset() leaves out properties inherited from QObject, so property i is
  // stored at i minus that offset.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) before.append(meta->property(i).read(&palette));
  palette.set_dark_mode(true);
  // Shows that the first flip changes something; without it, a switch that did nothing would pass
  // the comparison below.
  EXPECT_NE(read(palette, "background"), before.value(meta->indexOfProperty("background") - meta->propertyOffset()).value<QColor>());
  palette.set_dark_mode(false);
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    EXPECT_EQ(meta->property(i).read(&palette), before[i - meta->propertyOffset()]) << meta->property(i).name();
  }
}

TEST(ThemePaletteTest, SettingTheFlagItAlreadyHoldsNotifiesNothing) {
  ThemePalette palette(nullptr);
  int notified = 0;
  QObject::connect(&palette, &ThemePalette::dark_changed, [&] { ++notified; });
  // A new palette is already light, so of these three calls only the second changes the flag.
  palette.set_dark_mode(false);
  palette.set_dark_mode(true);
  palette.set_dark_mode(true);
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace zorvel::ui
