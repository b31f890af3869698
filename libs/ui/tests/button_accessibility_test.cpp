// What assistive technology learns of a button: role, texts, children, and the enabled state with
// the focus and actions it allows.
#include "item_accessibility.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <string>

// The module of the AccessibleTraits attached object.
Q_IMPORT_QML_PLUGIN(Zorvel_Ui_FacadePlugin)

namespace zorvel::ui {
namespace {

class ButtonAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_item_accessibility();
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import Zorvel.Ui.Facade
      Window {
        property int presses: 0
        Item {
          objectName: "button"
          AccessibleTraits.kind: AccessibleTraits.Button
          width: 80; height: 30
          activeFocusOnTab: enabled
          Accessible.role: Accessible.Button
          Accessible.name: "Retry"
          Accessible.description: "Connects again"
          Accessible.onPressAction: if (enabled) presses += 1
          Item {
            Text { objectName: "caption"; text: "Retry"; Accessible.role: Accessible.StaticText; Accessible.name: text }
          }
          Rectangle { objectName: "decoration"; width: 4; height: 4 }
        }
      })",
                      QUrl());
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    button = window->findChild<QQuickItem*>(QStringLiteral("button"));
    ASSERT_NE(button, nullptr);
    node = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(node, nullptr);
  }

  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* button = nullptr;
  QAccessibleInterface* node = nullptr;
};

TEST_F(ButtonAccessibilityTest, ReportsTheButtonWithItsTextsAndExposedChildren) {
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Retry"));
  EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("Connects again"));
  // The caption inside an unexposed wrapper is the one child; the decoration is not exposed.
  ASSERT_EQ(node->childCount(), 1);
  QAccessibleInterface* caption = node->child(0);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(QAccessible::Name), QStringLiteral("Retry"));
  EXPECT_EQ(node->indexOfChild(caption), 0);
  EXPECT_EQ(caption->parent(), node);
}

TEST_F(ButtonAccessibilityTest, TheEnabledStateIsReportedWithTheFocusAndActionsItAllows) {
  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_FALSE(node->state().disabled);
  EXPECT_TRUE(node->state().focusable);
  // The default action only: taking the focus is not offered (it would focus the element that
  // carries the role, not the control's keyboard element).
  EXPECT_EQ(actions->actionNames(), QStringList({QAccessibleActionInterface::pressAction()}));
  // In a shown, active window, where the element could take the focus.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  actions->doAction(QAccessibleActionInterface::setFocusAction());
  EXPECT_FALSE(button->hasActiveFocus()) << "the focus action is refused";
  button->forceActiveFocus();
  ASSERT_TRUE(button->hasActiveFocus()) << "the window gives the focus to the element when asked by the program";
  button->setFocus(false);
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(window->property("presses").toInt(), 1);

  button->setEnabled(false);
  EXPECT_TRUE(node->state().disabled);
  EXPECT_FALSE(node->state().focusable);
  EXPECT_EQ(actions->actionNames(), QStringList({QAccessibleActionInterface::pressAction()}));
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(window->property("presses").toInt(), 1) << "the markup refuses a press while disabled";

  // Disabled through a parent too: the item's effective state counts.
  button->setEnabled(true);
  button->parentItem()->setEnabled(false);
  EXPECT_TRUE(node->state().disabled);
  button->parentItem()->setEnabled(true);
  EXPECT_FALSE(node->state().disabled);
}

// The other roles the interface serves, and the open state and value of drop-downs.
struct ControlCase {
  const char* name;
  const char* markup;  // the properties and Accessible lines of the item
  QAccessible::Role role;
  bool expandable;
  QStringList actions;
  QString value;
};

class ControlAccessibility : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlAccessibility, ReportsRoleOpenStateValueAndActions) {
  install_item_accessibility();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(QStringLiteral(R"(
      import QtQuick
      import Zorvel.Ui.Facade
      Window {
        id: win
        property int presses: 0
        property bool open: false
        Item {
          objectName: "control"
          width: 80; height: 30
          AccessibleTraits.kind: AccessibleTraits.Button
          %1
          Accessible.name: "Speaker"
          Accessible.onPressAction: if (enabled) presses += 1
        }
      })")
                        .arg(QString::fromLatin1(GetParam().markup))
                        .toUtf8(),
                    QUrl());
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  auto* item = window->findChild<QQuickItem*>(QStringLiteral("control"));
  ASSERT_NE(item, nullptr);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
  ASSERT_NE(node, nullptr);

  EXPECT_EQ(node->role(), GetParam().role);
  EXPECT_EQ(node->text(QAccessible::Value), GetParam().value);
  EXPECT_TRUE(node->text(QAccessible::Description).isEmpty()) << "the value is not a description";
  EXPECT_EQ(static_cast<bool>(node->state().expandable), GetParam().expandable);
  EXPECT_FALSE(node->state().expanded);
  EXPECT_EQ(static_cast<bool>(node->state().collapsed), GetParam().expandable);
  window->setProperty("open", true);
  EXPECT_EQ(static_cast<bool>(node->state().expanded), GetParam().expandable);
  EXPECT_FALSE(node->state().collapsed);

  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->actionNames(), GetParam().actions);
  for (const QString& action : GetParam().actions) actions->doAction(action);
  EXPECT_EQ(window->property("presses").toInt(), GetParam().actions.size()) << "each action is a click";
  // An action the element does not offer does nothing.
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(window->property("presses").toInt(), GetParam().actions.size());
  item->setEnabled(false);
  EXPECT_TRUE(node->state().disabled);
  for (const QString& action : GetParam().actions) actions->doAction(action);
  EXPECT_EQ(window->property("presses").toInt(), GetParam().actions.size()) << "nothing while disabled";
}

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kExpand = QAccessibleActionInterface::showMenuAction();

INSTANTIATE_TEST_SUITE_P(
    Roles, ControlAccessibility,
    ::testing::Values(
        ControlCase{"SettingsComboBox",
                    "AccessibleTraits.expandable: true\n"
                    "AccessibleTraits.expanded: win.open\n"
                    "AccessibleTraits.value: \"ZorvelSpeakers\"\n"
                    "Accessible.role: Accessible.ComboBox",
                    QAccessible::ComboBox, true, {kExpand}, QStringLiteral("ZorvelSpeakers")},
        ControlCase{"DropdownField",
                    "AccessibleTraits.expandable: true\n"
                    "AccessibleTraits.expanded: win.open\n"
                    "AccessibleTraits.expand_action: true\n"
                    "Accessible.role: Accessible.Button",
                    QAccessible::Button, true, {kPress, kExpand}, QString()},
        ControlCase{"DeviceButton",
                    "AccessibleTraits.expandable: true\n"
                    "AccessibleTraits.expanded: win.open\n"
                    "Accessible.role: Accessible.Button",
                    QAccessible::Button, true, {kPress}, QString()},
        ControlCase{"RadioButton", "Accessible.role: Accessible.RadioButton\nAccessible.checkable: true",
                    QAccessible::RadioButton, false, {kPress}, QString()}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });


// A control's keyboard element (an unexposed item inside it) holds the focus for the control.
TEST(ButtonFocus, TheControlIsFocusedWhileItsKeyboardElementIs) {
  install_item_accessibility();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(R"(
      import QtQuick
      import Zorvel.Ui.Facade
      Window {
        width: 200; height: 100
        FocusScope {
          objectName: "control"
          width: 80; height: 30
          Rectangle {
            objectName: "body"
            anchors.fill: parent
            AccessibleTraits.kind: AccessibleTraits.Button
            Accessible.role: Accessible.Button
            Accessible.name: "Retry"
            Item { objectName: "keys"; width: 0; height: 30; activeFocusOnTab: true }
            Rectangle {
              objectName: "inner"
              width: 10; height: 10
              AccessibleTraits.kind: AccessibleTraits.Button
              Accessible.role: Accessible.Button
              Accessible.name: "Inner"
              Item { objectName: "inner_keys"; width: 0; height: 10; activeFocusOnTab: true }
            }
          }
        }
      })",
                    QUrl());
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  QAccessibleInterface* body = QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("body")));
  QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("inner")));
  ASSERT_NE(body, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(body->state().focused);
  window->findChild<QQuickItem*>(QStringLiteral("keys"))->forceActiveFocus();
  EXPECT_TRUE(body->state().focused);
  EXPECT_FALSE(inner->state().focused);
  // The focus inside a nested control is that control's, not the outer one's.
  window->findChild<QQuickItem*>(QStringLiteral("inner_keys"))->forceActiveFocus();
  EXPECT_FALSE(body->state().focused);
  EXPECT_TRUE(inner->state().focused);
}

// While a modal layer is open, the rest of the host's window leaves the tree and does not act.
TEST(ModalHost, OnlyTheOpenLayerIsShownAndActs) {
  install_item_accessibility();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(R"(
      import QtQuick
      import Zorvel.Ui.Facade
      Window {
        id: win
        width: 300; height: 200
        property int page_presses: 0
        property int dialog_presses: 0
        property bool modal: false
        Item {
          objectName: "host"
          anchors.fill: parent
          AccessibleTraits.kind: AccessibleTraits.ModalHost
          AccessibleTraits.modal_layer: win.modal ? dialog : null
          Accessible.role: Accessible.Client
          Item {
            Rectangle {
              objectName: "page_button"
              width: 80; height: 30
              AccessibleTraits.kind: AccessibleTraits.Button
              Accessible.role: Accessible.Button
              Accessible.name: "Settings"
              Accessible.onPressAction: win.page_presses += 1
            }
          }
          Item {
            AccessibleTraits.beside_modal: true
            Rectangle {
              objectName: "notice"
              width: 80; height: 30
              AccessibleTraits.kind: AccessibleTraits.Button
              Accessible.role: Accessible.Button
              Accessible.name: "Notice"
            }
          }
          Rectangle {
            id: dialog
            objectName: "dialog"
            anchors.fill: parent
            color: "transparent"
            Rectangle {
              objectName: "dialog_button"
              width: 80; height: 30
              AccessibleTraits.kind: AccessibleTraits.Button
              Accessible.role: Accessible.Button
              Accessible.name: "Cancel"
              Accessible.onPressAction: win.dialog_presses += 1
            }
          }
        }
      })",
                    QUrl());
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  QAccessibleInterface* host = QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("host")));
  QAccessibleInterface* page = QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("page_button")));
  QAccessibleInterface* cancel =
      QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("dialog_button")));
  ASSERT_NE(host, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(cancel, nullptr);
  const auto names = [host] {
    QStringList out;
    for (int i = 0; i < host->childCount(); ++i) out.append(host->child(i)->text(QAccessible::Name));
    return out;
  };
  EXPECT_EQ(names(), QStringList({QStringLiteral("Settings"), QStringLiteral("Notice"), QStringLiteral("Cancel")}));
  EXPECT_FALSE(page->state().invisible);

  window->setProperty("modal", true);
  // A passing notice stays beside the layer.
  EXPECT_EQ(names(), QStringList({QStringLiteral("Notice"), QStringLiteral("Cancel")}));
  EXPECT_TRUE(page->state().invisible);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("notice")))
                   ->state()
                   .invisible);
  EXPECT_FALSE(cancel->state().invisible);
  page->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(window->property("page_presses").toInt(), 0) << "a covered button does not act";
  EXPECT_EQ(window->property("dialog_presses").toInt(), 1);

  window->setProperty("modal", false);
  EXPECT_EQ(names(), QStringList({QStringLiteral("Settings"), QStringLiteral("Notice"), QStringLiteral("Cancel")}));
  page->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(window->property("page_presses").toInt(), 1);
}

// A node lists its children once, and again after the tree under it changed: each change shows
// in the next listing.
struct TreeChange {
  const char* name;
  const char* property;  // of the window
  QVariant value;
  QStringList names;
};

class ChildListAfterAChange : public ::testing::TestWithParam<TreeChange> {};

TEST_P(ChildListAfterAChange, ShowsInTheNextListing) {
  install_item_accessibility();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(R"(
      import QtQuick
      import Zorvel.Ui.Facade
      Window {
        id: win
        width: 300; height: 300
        property int rows: 2
        property bool second_shown: true
        property bool third_ignored: false
        property bool fourth_exposed: false
        component Choice: Rectangle {
          width: 80; height: 20
          AccessibleTraits.kind: AccessibleTraits.Button
          Accessible.role: Accessible.Button
        }
        Item {
          objectName: "dialog"
          anchors.fill: parent
          AccessibleTraits.kind: AccessibleTraits.Dialog
          Accessible.role: Accessible.Dialog
          Accessible.name: "Choices"
          Column {
            Choice { Accessible.name: "First" }
            Choice { Accessible.name: "Second"; visible: win.second_shown }
            Choice { Accessible.name: "Third"; Accessible.ignored: win.third_ignored }
            Rectangle {
              width: 80; height: 20
              AccessibleTraits.kind: AccessibleTraits.Button
              Accessible.role: win.fourth_exposed ? Accessible.Button : Accessible.NoRole
              Accessible.name: "Fourth"
            }
            Repeater {
              model: win.rows
              Choice { Accessible.name: "Row " + index }
            }
          }
        }
      })",
                    QUrl());
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  QAccessibleInterface* dialog =
      QAccessible::queryAccessibleInterface(window->findChild<QQuickItem*>(QStringLiteral("dialog")));
  ASSERT_NE(dialog, nullptr);
  const auto names = [dialog] {
    QStringList out;
    for (int i = 0; i < dialog->childCount(); ++i) out.append(dialog->child(i)->text(QAccessible::Name));
    return out;
  };
  ASSERT_EQ(names(), QStringList({"First", "Second", "Third", "Row 0", "Row 1"}));
  window->setProperty(GetParam().property, GetParam().value);
  EXPECT_EQ(names(), GetParam().names);
  QAccessibleInterface* last = dialog->child(dialog->childCount() - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(dialog->indexOfChild(last), dialog->childCount() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChildListAfterAChange,
    ::testing::Values(TreeChange{"AChildHidden", "second_shown", false, {"First", "Third", "Row 0", "Row 1"}},
                      TreeChange{"AChildIgnored", "third_ignored", true, {"First", "Second", "Row 0", "Row 1"}},
                      TreeChange{"AChildGivenItsRole", "fourth_exposed", true,
                                 {"First", "Second", "Third", "Fourth", "Row 0", "Row 1"}},
                      TreeChange{"ARowAdded", "rows", 3, {"First", "Second", "Third", "Row 0", "Row 1", "Row 2"}},
                      TreeChange{"ARowRemoved", "rows", 1, {"First", "Second", "Third", "Row 0"}}),
    [](const ::testing::TestParamInfo<TreeChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::ui

namespace zorvel::ui {
namespace {

// Dialogs, the current row of a popup, hidden and scrolled-away elements and level meters, as
// assistive technology learns of them.
class AccessibleSemantics : public ::testing::Test {
 protected:
  void SetUp() override {
    install_item_accessibility();
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import Zorvel.Ui.Facade
      Window {
        id: win
        width: 300; height: 200
        property int highlight: 0
        property real level: 0.25
        Rectangle {
          objectName: "dialog"
          anchors.fill: parent
          AccessibleTraits.kind: AccessibleTraits.Dialog
          Accessible.role: Accessible.Dialog
          Accessible.name: "Delete this record?"
          Item { objectName: "holder"; width: 0; height: 10 }
          Rectangle {
            objectName: "cancel"
            width: 80; height: 30
            AccessibleTraits.kind: AccessibleTraits.Button
            Accessible.role: Accessible.Button
            Accessible.name: "Cancel"
            Item { objectName: "cancel_keys"; width: 0; height: 30; activeFocusOnTab: true }
          }
          Item {
            objectName: "hidden"
            visible: false
            Rectangle {
              width: 80; height: 30
              AccessibleTraits.kind: AccessibleTraits.Button
              Accessible.role: Accessible.Button
              Accessible.name: "Measuring copy"
            }
          }
          Item {
            objectName: "meter"
            y: 40; width: 23; height: 14
            AccessibleTraits.kind: AccessibleTraits.LevelMeter
            AccessibleTraits.level: win.level
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Input level"
          }
          Item {
            objectName: "viewport"
            y: 60; width: 200; height: 80
            clip: true
            Repeater {
              model: 4
              Rectangle {
                required property int index
                objectName: "row" + index
                y: 40 * index; width: 200; height: 40
                AccessibleTraits.kind: AccessibleTraits.Button
                AccessibleTraits.current: win.highlight === index
                Accessible.role: Accessible.ListItem
                Accessible.name: "Row " + index
                Accessible.selectable: true
                Accessible.selected: index === 1
              }
            }
          }
        }
      })",
                      QUrl());
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // By object name through the item tree (a repeater's rows have no object parent).
  static QQuickItem* item_named(QQuickItem* under, const QString& name) {
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = item_named(child, name)) return found;
    }
    return nullptr;
  }
  QAccessibleInterface* node(const QString& name) {
    QQuickItem* item = item_named(window->contentItem(), name);
    return item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
  }

  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(AccessibleSemantics, ADialogIsNamedAndHasTheFocusWhileNoControlInsideHasIt) {
  QAccessibleInterface* dialog = node(QStringLiteral("dialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role(), QAccessible::Dialog);
  EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Delete this record?"));
  EXPECT_TRUE(dialog->state().modal);
  EXPECT_EQ(dialog->actionInterface(), nullptr) << "a dialog is not pressed";
  window->findChild<QQuickItem*>(QStringLiteral("holder"))->forceActiveFocus();
  EXPECT_TRUE(dialog->state().focused) << "the focus is in the dialog, on no control";
  window->findChild<QQuickItem*>(QStringLiteral("cancel_keys"))->forceActiveFocus();
  EXPECT_FALSE(dialog->state().focused);
  EXPECT_TRUE(node(QStringLiteral("cancel"))->state().focused);
}

TEST_F(AccessibleSemantics, OnlyWhatCanBeSeenIsExposed) {
  QAccessibleInterface* dialog = node(QStringLiteral("dialog"));
  QStringList names;
  for (int i = 0; i < dialog->childCount(); ++i) names.append(dialog->child(i)->text(QAccessible::Name));
  EXPECT_FALSE(names.contains(QStringLiteral("Measuring copy"))) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("Cancel")));
  // Rows 0 and 1 lie in the clipping viewport, rows 2 and 3 below it.
  const bool offscreen[] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) {
    QAccessibleInterface* row = node(QStringLiteral("row%1").arg(i));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(static_cast<bool>(row->state().offscreen), offscreen[i]) << "row " << i;
    EXPECT_FALSE(row->state().invisible) << "row " << i;
  }
}

// The row a popup's keys highlight holds the focus for assistive technology (the screen_reader
// journey hears Orca read each row as it is reached); the chosen one is selected.
TEST_F(AccessibleSemantics, TheCurrentRowHasTheFocusAndTheChosenOneIsSelected) {
  QAccessibleInterface* first = node(QStringLiteral("row0"));
  QAccessibleInterface* second = node(QStringLiteral("row1"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->role(), QAccessible::ListItem);
  EXPECT_TRUE(first->state().focused);
  EXPECT_FALSE(second->state().focused);
  EXPECT_TRUE(second->state().selectable);
  EXPECT_TRUE(second->state().selected);
  EXPECT_FALSE(first->state().selected);
  window->setProperty("highlight", 1);
  EXPECT_FALSE(first->state().focused);
  EXPECT_TRUE(second->state().focused);
}

TEST_F(AccessibleSemantics, ALevelMeterIsAProgressBarWithItsLevelInPercent) {
  QAccessibleInterface* meter = node(QStringLiteral("meter"));
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->role(), QAccessible::ProgressBar);
  EXPECT_EQ(meter->text(QAccessible::Name), QStringLiteral("Input level"));
  QAccessibleValueInterface* value = meter->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 25);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  window->setProperty("level", 1.7);
  EXPECT_EQ(value->currentValue().toInt(), 100) << "clamped";
  EXPECT_EQ(meter->text(QAccessible::Value), QStringLiteral("100%"));
}

}  // namespace
}  // namespace zorvel::ui
