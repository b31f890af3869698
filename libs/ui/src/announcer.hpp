#pragma once
// What the window says to a screen reader by itself: a notice, an error, a result, a step that
// changed, what a focused control shows of itself changed. Qt 6.4 sends no announcement event,
// and a screen reader speaks neither a text that appears nor a new name or description of the
// focused control; it speaks an item of the notification role as the item becomes visible. `say`
// hands each message to the window's announcement items (controls/Announcements.qml), which show
// one for it. What is said once follows one rule (libs/ui/README.md, "Said once"). One announcer
// per QML engine (the window's), the singleton `Announcer` of module Zorvel.Ui.Facade:
//
//   Announcer.say(Tr.pick("已复制", "Copied"))
//   Announcer.say(Tr.pick("深色", "Dark"), "theme")   // a message about what a control shows
//
// Interface thread only.

#include <QHash>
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
  // show) is said once. `about` names what the message tells, where a control shows the same
  // (a subject such as "session": AccessibleTraits.told_by); empty: nothing beyond itself.
  Q_INVOKABLE void say(const QString& text, const QString& about = QString());

  // Each message to be said, in order.
  Q_SIGNAL void said(const QString& text);

  // How many messages about `subject` were said so far; so far before this turn of the event loop.
  Q_INVOKABLE quint64 told(const QString& subject) const { return told_.value(subject, 0); }
  Q_INVOKABLE quint64 told_before_this_turn(const QString& subject) const {
    return told(subject) - told_this_turn_.value(subject, 0);
  }

 private:
  // Forgets what this turn said once the event loop goes on.
  void mark_turn();

  // What was said in this turn of the event loop, and about what.
  QStringList this_turn_;
  QHash<QString, quint64> told_this_turn_;
  bool turn_marked_ = false;
  QHash<QString, quint64> told_;
};

}  // namespace zorvel::ui
