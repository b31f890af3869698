#include "window_icon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zorvel::ui {

namespace {

// A speech bubble: a rounded body with a tail from its lower edge down to `tail_tip`.
QPainterPath bubble(QRectF body, qreal radius, QPointF tail_tip, qreal tail_base_x, qreal tail_width) {
  QPainterPath path;
  path.addRoundedRect(body, radius, radius);
  QPainterPath tail;
  tail.moveTo(tail_base_x, body.bottom() - radius / 2);
  tail.lineTo(tail_base_x + tail_width, body.bottom() - radius / 2);
  tail.lineTo(tail_tip);
  tail.closeSubpath();
  return path.united(tail);
}

}  // namespace

QImage draw_window_icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 1024.0, size / 1024.0);

  // Rounded square with a vertical gradient.
  QLinearGradient gradient(0, 100, 0, 924);
  gradient.setColorAt(0, QColor(0x26, 0x26, 0x26));
  gradient.setColorAt(1, QColor(0x11, 0x11, 0x11));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(QRectF(100, 100, 824, 824), 185, 185);

  // Back bubble with two dark text bars.
  painter.setBrush(QColor(0xFA, 0xFA, 0xFA));
  painter.drawPath(bubble(QRectF(210, 280, 480, 330), 90, QPointF(292, 694), 280, 110));
  painter.setBrush(QColor(0x11, 0x11, 0x11));
  painter.drawRoundedRect(QRectF(286, 366, 300, 42), 21, 21);
  painter.drawRoundedRect(QRectF(286, 444, 84, 42), 21, 21);

  // Front bubble: the stroke is painted under the fill.
  const QPainterPath front = bubble(QRectF(400, 470, 414, 290), 90, QPointF(738, 846), 660, 110);
  QPen stroke(QColor(0x1B, 0x1B, 0x1B), 30);
  stroke.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(front, stroke);
  painter.fillPath(front, QColor(0x2F, 0x6F, 0xEB));

  // Four white level bars.
  painter.setBrush(Qt::white);
  const struct {
    qreal x, y, height;
  } bars[] = {{500, 580, 70}, {566, 540, 150}, {632, 560, 110}, {698, 585, 60}};
  for (const auto& bar : bars) painter.drawRoundedRect(QRectF(bar.x, bar.y, 36, bar.height), 18, 18);
  painter.end();
  return image;
}

QIcon window_icon() {
  static const QIcon icon = [] {
    QIcon result;
    for (int size : {16, 32, 48, 64, 128, 256}) result.addPixmap(QPixmap::fromImage(draw_window_icon(size)));
    return result;
  }();
  return icon;
}

}  // namespace zorvel::ui
