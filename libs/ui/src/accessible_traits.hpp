#pragma once
// What the markup tells the program's accessible interfaces about an item, beside its Accessible
// role and texts: the attached object `AccessibleTraits` (module Zorvel.Ui.Facade).
//
//   Rectangle {
//       AccessibleTraits.kind: AccessibleTraits.Button
//       AccessibleTraits.expandable: true
//       AccessibleTraits.expanded: root.open
//       Accessible.role: Accessible.ComboBox
//   }
//
// The kind says which interface serves the item; it is given once, in the markup. Interface
// thread only.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace zorvel::ui {

class AccessibleTraits : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AccessibleTraits is an attached object")
  QML_ATTACHED(AccessibleTraits)

 public:
  enum Kind {
    // Qt Quick's own interface serves the item.
    Plain,
    // An operable element (button_accessibility.hpp): Button, RadioButton, ComboBox, PageTab or
    // ListItem by its role; a button otherwise.
    Button,
    // A dialog box: the modal dialog role; its controls are its children.
    Dialog,
    // A dialog box that tells a message and asks for an answer (a message box): the alert role,
    // otherwise as Dialog. A screen reader reads every text of an alert as it comes up; of a
    // dialog's texts it may leave out short ones (Orca leaves out those of fewer than three words
    // between spaces, which a sentence in Chinese often is).
    AlertDialog,
    // A level meter: a progress bar whose value is `level` in percent.
    LevelMeter,
    // The item that holds a window's pages and overlays, and shows `modal_layer` alone while set.
    ModalHost,
  };
  Q_ENUM(Kind)

  // Which interface serves the item.
  Q_PROPERTY(Kind kind READ kind WRITE set_kind NOTIFY kind_changed FINAL)
  // The current element of a list or group whose keys are elsewhere: it says it is focused, and
  // becoming current is announced as a focus change.
  Q_PROPERTY(bool current READ current WRITE set_current NOTIFY current_changed FINAL)
  // Its action runs: it reads busy and unavailable, yet keeps the keyboard focus it holds.
  Q_PROPERTY(bool busy READ busy WRITE set_busy NOTIFY busy_changed FINAL)
  // It cannot act for now (what it acts on is gone): it reads unavailable, yet keeps the
  // keyboard focus it holds.
  Q_PROPERTY(bool unavailable READ unavailable WRITE set_unavailable NOTIFY unavailable_changed FINAL)
  // It opens a list: expandable, and expanded or collapsed by `expanded`.
  Q_PROPERTY(bool expandable READ expandable WRITE set_expandable NOTIFY expanded_changed FINAL)
  Q_PROPERTY(bool expanded READ expanded WRITE set_expanded NOTIFY expanded_changed FINAL)
  // A button that also offers the expand action.
  Q_PROPERTY(bool expand_action READ expand_action WRITE set_expand_action NOTIFY expand_action_changed FINAL)
  // The element's value text (a drop-down's choice).
  Q_PROPERTY(QString value READ value WRITE set_value NOTIFY value_changed FINAL)
  // A level meter's level, 0 to 1.
  Q_PROPERTY(double level READ level WRITE set_level NOTIFY level_changed FINAL)
  // A modal host's open modal layer, an item inside the host (null: none).
  Q_PROPERTY(QQuickItem* modal_layer READ modal_layer WRITE set_modal_layer NOTIFY modal_layer_changed FINAL)
  // A part of a modal host's window that stays shown over its modal layer (a passing notice).
  Q_PROPERTY(bool beside_modal READ beside_modal WRITE set_beside_modal NOTIFY beside_modal_changed FINAL)
  // What the control's name and description show that the window says by itself (a subject such
  // as "session", which the messages about it name: Announcer.say, Announced.about): a change of
  // them that comes with such a message is told by it (button_accessibility.hpp).
  Q_PROPERTY(QString told_by READ told_by WRITE set_told_by NOTIFY told_by_changed FINAL)

  explicit AccessibleTraits(QObject* parent);
  ~AccessibleTraits() override;

  static AccessibleTraits* qmlAttachedProperties(QObject* object);
  // The traits of `item`, null when its markup gives none.
  static AccessibleTraits* of(const QObject* item);
  // Whether an item at or below `item` is the current element of its list or group (the one that
  // speaks for the keys `item` holds).
  static bool current_within(const QQuickItem* item);

  Kind kind() const { return kind_; }
  bool current() const { return current_; }
  bool busy() const { return busy_; }
  bool unavailable() const { return unavailable_; }
  bool expandable() const { return expandable_; }
  bool expanded() const { return expanded_; }
  bool expand_action() const { return expand_action_; }
  QString value() const { return value_; }
  double level() const { return level_; }
  QQuickItem* modal_layer() const { return modal_layer_; }
  bool beside_modal() const { return beside_modal_; }
  QString told_by() const { return told_by_; }

  void set_kind(Kind kind);
  void set_current(bool current);
  void set_busy(bool busy);
  void set_unavailable(bool unavailable);
  void set_expandable(bool expandable);
  void set_expanded(bool expanded);
  void set_expand_action(bool expand_action);
  void set_value(const QString& value);
  void set_level(double level);
  void set_modal_layer(QQuickItem* layer);
  void set_beside_modal(bool beside);
  void set_told_by(const QString& subject);

  Q_SIGNAL void kind_changed();
  Q_SIGNAL void current_changed();
  Q_SIGNAL void busy_changed();
  Q_SIGNAL void unavailable_changed();
  Q_SIGNAL void expanded_changed();
  Q_SIGNAL void expand_action_changed();
  Q_SIGNAL void value_changed();
  Q_SIGNAL void level_changed();
  Q_SIGNAL void modal_layer_changed();
  Q_SIGNAL void beside_modal_changed();
  Q_SIGNAL void told_by_changed();

 private:
  // Makes the item's interface again where the one made before the kind was known serves
  // another kind.
  void renew_interface();

  Kind kind_ = Plain;
  bool current_ = false;
  bool busy_ = false;
  bool unavailable_ = false;
  bool expandable_ = false;
  bool expanded_ = false;
  bool expand_action_ = false;
  QString value_;
  double level_ = 0;
  QPointer<QQuickItem> modal_layer_;
  bool beside_modal_ = false;
  QString told_by_;
};

}  // namespace zorvel::ui
