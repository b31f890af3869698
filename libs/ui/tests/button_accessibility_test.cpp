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
  EXPECT_EQ(actions->actionNames(),
            QStringList({QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()}));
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

}  // namespace
}  // namespace zorvel::ui
