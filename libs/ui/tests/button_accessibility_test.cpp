// What assistive technology learns of a button: role, texts, children, and the enabled state with
// the focus and actions it allows.
#include "button_accessibility.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace zorvel::ui {
namespace {

class ButtonAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_button_accessibility();
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      Window {
        property int presses: 0
        Item {
          objectName: "button"
          readonly property bool accessible_button: true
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
  actions->doAction(QAccessibleActionInterface::setFocusAction());
  EXPECT_FALSE(button->hasActiveFocus());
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
  install_button_accessibility();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(QStringLiteral(R"(
      import QtQuick
      Window {
        id: win
        property int presses: 0
        property bool open: false
        Item {
          objectName: "control"
          width: 80; height: 30
          readonly property bool accessible_button: true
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
                    "readonly property bool accessible_expanded: win.open\n"
                    "readonly property string accessible_value: \"ZorvelSpeakers\"\n"
                    "Accessible.role: Accessible.ComboBox",
                    QAccessible::ComboBox, true, {kExpand}, QStringLiteral("ZorvelSpeakers")},
        ControlCase{"DropdownField",
                    "readonly property bool accessible_expanded: win.open\n"
                    "readonly property bool accessible_expand_action: true\n"
                    "Accessible.role: Accessible.Button",
                    QAccessible::Button, true, {kPress, kExpand}, QString()},
        ControlCase{"DeviceButton",
                    "readonly property bool accessible_expanded: win.open\n"
                    "Accessible.role: Accessible.Button",
                    QAccessible::Button, true, {kPress}, QString()},
        ControlCase{"RadioButton", "Accessible.role: Accessible.RadioButton\nAccessible.checkable: true",
                    QAccessible::RadioButton, false, {kPress}, QString()}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::ui
