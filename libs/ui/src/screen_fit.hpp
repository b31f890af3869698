#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWindow;

namespace zorvel::ui {

// Where a window goes on a screen: its client area and its minimum size.
struct ScreenFit {
  QRect geometry;
  QSize minimum;
  friend bool operator==(const ScreenFit&, const ScreenFit&) = default;
};

// Fits a window whose client area is `client` and whose own minimum is `minimum` into the
// `available` area of its screen, the window frame (`frame`, the frame's width on each side)
// included. Where the screen has room, the window keeps its size and minimum; on a smaller one
// both are limited to the room the frame leaves, and the window moves the least that keeps its
// frame on the available area.
ScreenFit fit_to_screen(QRect client, QSize minimum, QMargins frame, QRect available);

// Keeps `window` fitted to its screen's available area: once before it is shown (the frame not
// yet known), again once it is first shown with its frame, and whenever it moves to another
// screen or the screen's available area changes. The minimum the window had when this was made
// is its own; a screen too small for it lowers the minimum only while the window is there.
class ScreenFitKeeper : public QObject {
 public:
  explicit ScreenFitKeeper(QWindow& window);

  void refit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_screen(QScreen* screen);

  QWindow& window_;
  QSize own_minimum_;
  QPointer<QScreen> screen_;
  QMetaObject::Connection screen_connection_;
  bool framed_ = false;
};

}  // namespace zorvel::ui
