#pragma once
// Whether the program shows its focus outlines: only once the keyboard was used after the last
// pointer press, as the desktop shows its keyboard cues. A key press anywhere in the program
// (a lone modifier key aside) turns them on; a mouse, touch or pen press turns them off. Before
// either, at start-up, they are off. So the focus a press gave, and the focus given back when a
// dialog or a list closed by the pointer, show no outline; the same after Tab or Escape do. One
// object for the whole program, watching every event; interface thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QEvent;
class QQmlEngine;
class QJSEngine;

namespace zorvel::ui {

class FocusCues : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboard_changed FINAL)

 public:
  // The program's one instance (made with the first use, while the application object exists).
  static FocusCues& instance();
  static FocusCues* create(QQmlEngine*, QJSEngine*);

  bool keyboard() const { return keyboard_; }
  // What the next input would set (tests begin as if the keyboard had been used).
  void set_keyboard(bool keyboard);

 Q_SIGNALS:
  void keyboard_changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FocusCues(QObject* parent);

  bool keyboard_ = false;
};

}  // namespace zorvel::ui
