// The main window on screens of every size: the sizing rule, and the keeper on a real window of
// the offscreen platform (a screen narrower than the window, without a window frame).
#include "screen_fit.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace zorvel::ui {
namespace {

constexpr QSize kMinimum(980, 760);
constexpr QMargins kTitleBar(1, 22, 1, 1);

TEST(ScreenFitTest, KeepsTheWindowsSizesWhereTheScreenHasRoomAndLimitsThemToItElsewhere) {
  const struct {
    const char* what;
    QRect client;
    QMargins frame;
    QRect available;
    ScreenFit expected;
  } cases[] = {
      {"a large screen: sizes and place kept", QRect(100, 80, 1180, 780), kTitleBar, QRect(0, 0, 1920, 1080),
       {QRect(100, 80, 1180, 780), kMinimum}},
      {"1366 x 768 under a title bar: the height is what the frame leaves", QRect(1, 22, 1180, 780), kTitleBar,
       QRect(0, 0, 1366, 768), {QRect(1, 22, 1180, 745), QSize(980, 745)}},
      {"1920 x 1080 at scale 1.5 (1280 x 720) with a 15-px title bar", QRect(1, 15, 1180, 780), QMargins(1, 15, 1, 1),
       QRect(0, 0, 1280, 720), {QRect(1, 15, 1180, 704), QSize(980, 704)}},
      {"a panel at the top: the frame stays below it", QRect(0, 0, 1180, 780), kTitleBar, QRect(0, 28, 1366, 740),
       {QRect(1, 50, 1180, 717), QSize(980, 717)}},
      {"a narrow screen: width and minimum width limited too", QRect(0, 22, 1180, 780), kTitleBar,
       QRect(0, 0, 1024, 768), {QRect(1, 22, 1022, 745), QSize(980, 745)}},
      {"smaller than the minimum both ways", QRect(0, 0, 1180, 780), QMargins(), QRect(0, 0, 800, 600),
       {QRect(0, 0, 800, 600), QSize(800, 600)}},
      {"sticking out at the right and bottom: moved back", QRect(900, 500, 1180, 780), kTitleBar,
       QRect(0, 0, 1920, 1080), {QRect(739, 299, 1180, 780), kMinimum}},
      {"a second screen to the right", QRect(1900, 22, 1180, 780), kTitleBar, QRect(1920, 0, 1366, 768),
       {QRect(1921, 22, 1180, 745), QSize(980, 745)}},
      {"a window made larger by the user stays so where it fits", QRect(1, 22, 1600, 900), kTitleBar,
       QRect(0, 0, 1920, 1080), {QRect(1, 22, 1600, 900), kMinimum}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_screen(c.client, kMinimum, c.frame, c.available), c.expected) << c.what;
  }
}

TEST(ScreenFitTest, TheKeeperFitsAWindowToItsScreenBeforeItIsShown) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QSize room = screen->availableGeometry().size();
  ASSERT_LT(room.width(), kMinimum.width()) << "the offscreen screen is expected to be narrow";
  QWindow window;
  window.setMinimumSize(kMinimum);
  window.resize(1180, 780);
  ScreenFitKeeper keeper(window);
  EXPECT_EQ(window.size(), QSize(1180, 780).boundedTo(room));
  EXPECT_EQ(window.minimumSize(), kMinimum.boundedTo(room));
}

}  // namespace
}  // namespace zorvel::ui
