// The program icon as drawn: probes at a few points of the described drawing.
#include "window_icon.hpp"

#include <gtest/gtest.h>

namespace zorvel::ui {
namespace {

TEST(WindowIconTest, DrawsTheDescribedShapesAtTheirPlaces) {
  const QImage icon = draw_window_icon(1024).convertToFormat(QImage::Format_ARGB32);
  const struct {
    const char* what;
    int x, y;
    QRgb expected;
  } probes[] = {
      {"outside the rounded square", 50, 50, qRgba(0, 0, 0, 0)},
      {"back bubble", 230, 560, qRgb(0xFA, 0xFA, 0xFA)},
      {"long dark bar", 450, 387, qRgb(0x11, 0x11, 0x11)},
      {"front bubble", 460, 700, qRgb(0x2F, 0x6F, 0xEB)},
      {"tallest level bar", 584, 615, qRgb(0xFF, 0xFF, 0xFF)},
  };
  for (const auto& p : probes) {
    EXPECT_EQ(icon.pixel(p.x, p.y), p.expected) << p.what;
  }
}

}  // namespace
}  // namespace zorvel::ui
