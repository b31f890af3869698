#pragma once
// The platform look global: whether scroll panels keep room for their vertical scroll bar. The
// window keeps `reserve_scroll_bar` equal to its startup_done property.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zorvel::ui {

class PlatformLook : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool reserve_scroll_bar READ reserve_scroll_bar WRITE set_reserve_scroll_bar NOTIFY
                 reserve_scroll_bar_changed)

 public:
  // No default constructor: QML must take the window's instance from create(), never make one.
  explicit PlatformLook(QObject* parent) : QObject(parent) {}

  // The instance of the window that serves `engine` (see MainWindow::attach_to).
  static PlatformLook* create(QQmlEngine* engine, QJSEngine*);

  bool reserve_scroll_bar() const { return reserve_scroll_bar_; }
  void set_reserve_scroll_bar(bool reserve) {
    if (reserve == reserve_scroll_bar_) return;
    reserve_scroll_bar_ = reserve;
    Q_EMIT reserve_scroll_bar_changed();
  }

 Q_SIGNALS:
  void reserve_scroll_bar_changed();

 private:
  bool reserve_scroll_bar_ = false;
};

}  // namespace zorvel::ui
