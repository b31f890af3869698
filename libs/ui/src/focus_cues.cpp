/*
 * Remembers whether the user last pressed a key or a pointer, and signals each change of that. An
 * event filter on the application object sees the input before its receivers do and feeds the
 * setter. One instance serves C++ and QML alike.
 */
#include "zorvel/ui/focus_cues.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QKeyEvent>

namespace zorvel::ui {

namespace {

// A modifier held for a click, as in Ctrl+click, is not keyboard use; in Ctrl+Tab the Tab press
// counts.
bool lone_modifier(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

}  // namespace

FocusCues::FocusCues(QObject* parent) : QObject(parent) {
  if (parent != nullptr) parent->installEventFilter(this);
}

// The application object must exist before the first call: the pointer is kept for good, and with
// a null parent no filter is installed.
FocusCues& FocusCues::instance() {
  // Owned by the application object: gone with it, after the last window.
  static FocusCues* const cues = new FocusCues(QCoreApplication::instance());
  return *cues;
}

FocusCues* FocusCues::create(QQmlEngine*, QJSEngine*) {
  FocusCues* cues = &instance();
  // Otherwise the QML engine could delete the instance that the static pointer still names.
  QJSEngine::setObjectOwnership(cues, QJSEngine::CppOwnership);
  return cues;
}

void FocusCues::set_keyboard(bool keyboard) {
  if (keyboard == keyboard_) return;
  keyboard_ = keyboard;
  Q_EMIT keyboard_changed();
}

bool FocusCues::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // (A key a shortcut takes reaches the focused item as a shortcut override only.)
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
      if (!lone_modifier(static_cast<const QKeyEvent*>(event)->key())) set_keyboard(true);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      set_keyboard(false);
      break;
    default:
      break;
  }
  // The base filter returns false, so the event goes on to its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace zorvel::ui
