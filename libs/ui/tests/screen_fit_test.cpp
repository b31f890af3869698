// The main window on screens of every size: the sizing rule, and the keeper on a real window of
// the offscreen platform (a screen narrower than the window, without a window frame; and, in the
// run that configures them, side-by-side screens of the desktop).
#include "screen_fit.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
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

TEST(ScreenFitTest, AWindowFitsWhereItsSizeAndFrameAreWithinTheArea) {
  const QRect area(1600, 0, 1600, 1000);
  EXPECT_TRUE(fits_on_screen(QSize(1180, 780), kTitleBar, area));
  EXPECT_TRUE(fits_on_screen(QSize(1598, 977), kTitleBar, area)) << "frame and client fill the area exactly";
  EXPECT_FALSE(fits_on_screen(QSize(1599, 977), kTitleBar, area));
  EXPECT_FALSE(fits_on_screen(QSize(1180, 978), kTitleBar, area));
}

// Three screens side by side (tests/three_screens.json: two of 1600 x 1000, then one of
// 1024 x 600), as the run "zorvel_ui_tests.three_screens" configures the offscreen platform.
// The keeper leaves a window that fits where the user put it and fits only one that is larger
// than its new screen.
TEST(ScreenFitOnSeveralScreens, AMovedWindowStaysWhereItWasPutUnlessItIsLargerThanItsScreen) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() < 3) GTEST_SKIP() << "runs with three configured screens (ctest -R three_screens)";
  const struct {
    const char* what;
    QPoint to;
    int screen;
    bool kept;
  } cases[] = {
      {"across the border with its centre past it", QPoint(1500, 100), 1, true},
      {"wholly onto the second screen", QPoint(1700, 120), 1, true},
      {"onto a screen smaller than the window", QPoint(3300, 50), 2, false},
  };
  for (const auto& c : cases) {
    QWindow window;
    window.setScreen(screens[0]);
    window.setMinimumSize(kMinimum);
    window.setGeometry(QRect(QPoint(100, 100), QSize(1180, 780)));
    ScreenFitKeeper keeper(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.what;
    ASSERT_EQ(window.geometry(), QRect(QPoint(100, 100), QSize(1180, 780))) << c.what << ": it fitted at the start";

    // As the user drags it: the window system moves the frame, then hands the window to the
    // screen its centre is on.
    const QRect asked(c.to, QSize(1180, 780));
    const QMargins frame = window.frameMargins();
    window.setFramePosition(c.to - QPoint(frame.left(), frame.top()));
    ASSERT_EQ(window.geometry(), asked) << c.what;
    window.setScreen(screens[c.screen]);
    QTest::qWait(0);
    const QRect available = screens[c.screen]->availableGeometry();
    if (c.kept) {
      EXPECT_EQ(window.geometry(), asked) << c.what;
      EXPECT_EQ(window.minimumSize(), kMinimum) << c.what;
    } else {
      const QRect framed = window.frameGeometry();
      EXPECT_TRUE(available.contains(framed)) << c.what << ": the frame " << framed.x() << "," << framed.y() << " "
                                              << framed.width() << "x" << framed.height() << " is off the screen";
      EXPECT_EQ(window.height(), available.height() - frame.top() - frame.bottom()) << c.what;
      EXPECT_EQ(window.minimumSize(), kMinimum.boundedTo(window.size())) << c.what;
    }
  }
}

}  // namespace
}  // namespace zorvel::ui
