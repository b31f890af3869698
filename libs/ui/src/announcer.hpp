#pragma once
// What the window says to a screen reader by itself: a notice, an error, a result, a step that
// changed, a focused control renamed. Qt 6.4 sends no announcement event, and a screen reader
// speaks neither a text that appears nor a new name of the focused control; it speaks an item of
// the notification role as the item becomes visible. `say` hands each message to the window's
// announcement items (controls/Announcements.qml), which show one for it. One announcer per QML
// engine (the window's), the singleton `Announcer` of module Zorvel.Ui.Facade:
//
//   Announcer.say(Tr.pick("已复制", "Copied"))
//
// Interface thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zorvel::ui {

class Announcer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Announcer(QObject* parent) : QObject(parent) {}

  // The announcer of `engine`'s QML code, made on first use and owned by the engine; null
  // without an engine.
  static Announcer* of(QQmlEngine* engine);
  // QML singleton factory: the announcer of `engine`.
  static Announcer* create(QQmlEngine* engine, QJSEngine*);

  // Says `text` with the white space at its ends left out; an empty or blank text says nothing,
  // and a text said already in the same turn of the event loop (one message that several parts
  // show) is said once.
  Q_INVOKABLE void say(const QString& text);

  // Each message to be said, in order.
  Q_SIGNAL void said(const QString& text);

  // How many messages were said so far; whether one was said in this turn of the event loop.
  quint64 said_count() const { return said_count_; }
  bool said_in_this_turn() const { return !this_turn_.isEmpty(); }

 private:
  // What was said in this turn of the event loop.
  QStringList this_turn_;
  quint64 said_count_ = 0;
};

}  // namespace zorvel::ui
