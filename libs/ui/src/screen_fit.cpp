#include "screen_fit.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace zorvel::ui {

namespace {

// The coordinate that keeps [at, at + length) inside [first, first + room), moved the least;
// the start of the room when the length does not fit.
int keep_inside(int at, int length, int first, int room) {
  return std::max(first, std::min(at, first + room - length));
}

}  // namespace

ScreenFit fit_to_screen(QRect client, QSize minimum, QMargins frame, QRect available) {
  const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                   std::max(1, available.height() - frame.top() - frame.bottom()));
  const QSize fitted_minimum = minimum.boundedTo(room);
  const QSize size = client.size().boundedTo(room).expandedTo(fitted_minimum);
  const QPoint position(keep_inside(client.x(), size.width(), available.x() + frame.left(), room.width()),
                        keep_inside(client.y(), size.height(), available.y() + frame.top(), room.height()));
  return {QRect(position, size), fitted_minimum};
}

bool fits_on_screen(QSize client, QMargins frame, QRect available) {
  return client.width() + frame.left() + frame.right() <= available.width() &&
         client.height() + frame.top() + frame.bottom() <= available.height();
}

ScreenFitKeeper::ScreenFitKeeper(QWindow& window)
    : QObject(&window), window_(window), own_minimum_(window.minimumSize()) {
  window.installEventFilter(this);
  QObject::connect(&window, &QWindow::screenChanged, this, &ScreenFitKeeper::screen_changed);
  watch_screen(window.screen());
  refit();
}

void ScreenFitKeeper::watch_screen(QScreen* screen) {
  QObject::disconnect(screen_connection_);
  screen_ = screen;
  available_ = screen != nullptr ? screen->availableGeometry() : QRect();
  if (screen != nullptr) {
    screen_connection_ = QObject::connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFitKeeper::area_changed);
  }
}

void ScreenFitKeeper::screen_changed(QScreen* screen) {
  // When a screen goes away, the application no longer lists it by the time its windows are
  // moved to another one. A window the user moved across the border of two screens keeps its
  // place.
  const bool left_behind = screen_ != nullptr && QGuiApplication::screens().contains(screen_.data());
  watch_screen(screen);
  if (left_behind) {
    refit_if_too_large();
  } else {
    refit();
  }
}

void ScreenFitKeeper::area_changed(QRect available) {
  const bool shrank = !available.contains(available_);
  available_ = available;
  if (shrank) {
    refit();
  } else {
    refit_if_too_large();
  }
}

QMargins ScreenFitKeeper::frame() const {
  // Before the window is first shown its frame is not known.
  if (!framed_) return {};
  QMargins frame = window_.frameMargins();
  // At a fractional scale the frame's width comes rounded to whole interface pixels: one more on
  // the right and at the bottom keeps the rounding from pushing the frame off the screen.
  const qreal scale = window_.devicePixelRatio();
  if (scale != std::floor(scale)) frame += QMargins(0, 0, 1, 1);
  return frame;
}

void ScreenFitKeeper::refit_if_too_large() {
  if (screen_ == nullptr) return;
  const QRect available = screen_->availableGeometry();
  if (!fits_on_screen(window_.geometry().size(), frame(), available)) {
    refit();
    return;
  }
  // Where the window fits it stays as it is; only its minimum follows the screen.
  const ScreenFit fit = fit_to_screen(window_.geometry(), own_minimum_, frame(), available);
  if (window_.minimumSize() != fit.minimum) window_.setMinimumSize(fit.minimum);
}

void ScreenFitKeeper::refit() {
  if (screen_ == nullptr) return;
  const QRect client = window_.geometry();
  // Before the window is first shown its position is the window system's to choose: only the
  // size and the minimum are fitted then.
  const ScreenFit fit = fit_to_screen(client, own_minimum_, frame(), screen_->availableGeometry());
  if (window_.minimumSize() != fit.minimum) window_.setMinimumSize(fit.minimum);
  if (!framed_) {
    if (client.size() != fit.geometry.size()) window_.resize(fit.geometry.size());
    return;
  }
  if (client != fit.geometry) window_.setGeometry(fit.geometry);
}

bool ScreenFitKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && !framed_ && event->type() == QEvent::Expose && window_.isExposed()) {
    framed_ = true;
    refit();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zorvel::ui
