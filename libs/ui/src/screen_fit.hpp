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

// Whether a window whose client area is `client`, in a frame `frame` wide on each side, fits
// within `available` as it is: its size, not its place (it may straddle two screens).
bool fits_on_screen(QSize client, QMargins frame, QRect available);

// Keeps `window` fitted to its screen's available area: once before it is shown (the frame not
// yet known) and again once it is first shown with its frame. Later the window is left where
// the user put it: it is fitted again only when its screen went away, when the screen's
// available area shrank, or when the window is larger than the available area of the screen it
// now is on (moved to a smaller screen, or the area changed). Its minimum always follows the
// screen. The minimum the window had when this was made is its own; a screen too small for it
// lowers the minimum only while the window is there.
class ScreenFitKeeper : public QObject {
 public:
  explicit ScreenFitKeeper(QWindow& window);

  void refit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_screen(QScreen* screen);
  void screen_changed(QScreen* screen);
  void area_changed(QRect available);
  // Fits the window when it no longer fits its screen, else only its minimum.
  void refit_if_too_large();
  QMargins frame() const;

  QWindow& window_;
  QSize own_minimum_;
  QPointer<QScreen> screen_;
  QRect available_;
  QMetaObject::Connection screen_connection_;
  bool framed_ = false;
};

}  // namespace zorvel::ui
