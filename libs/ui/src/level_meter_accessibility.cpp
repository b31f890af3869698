/*
 * Presents a level meter item to assistive technology as a leaf element with a numeric value. The
 * numeric value and the value text both come from one percentage, computed from the item's traits
 * at each request, so they cannot drift apart.
 */
#include "level_meter_accessibility.hpp"

#include "accessible_traits.hpp"
#include "accessible_tree.hpp"
#include "modal_host.hpp"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace zorvel::ui {

namespace {


class LevelNode : public ItemNode<LevelNode>, public QAccessibleValueInterface {
 public:
  explicit LevelNode(QQuickItem* item) : ItemNode(item) {}

  // The cast matters: the value interface is a second base at another address than `this`, and the
  // void pointer would hide the difference.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }
  QList<QQuickItem*> children() const { return {}; }
  QAccessible::Role role() const override { return QAccessible::ProgressBar; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QQuickWindow* window = item()->window();
    // An item that is hidden or under a modal layer is reported invisible, and then never
    // offscreen as well.
    state.invisible = window == nullptr || !window->isVisible() || !item()->isVisible() || covered_by_modal(item());
    state.offscreen = !state.invisible && clipped_out(item());
    state.readOnly = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    const QObject* attached = accessible_attached(item());
    if (kind == QAccessible::Name && attached != nullptr) return attached->property("name").toString();
    if (kind == QAccessible::Value) return QStringLiteral("%1%").arg(percent());
    return {};
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QVariant currentValue() const override { return percent(); }
  // Writes are ignored, in keeping with the readOnly state.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  int percent() const {
    const AccessibleTraits* traits = AccessibleTraits::of(item());
    // Clamped before scaling, so the result stays within the minimum and maximum above: 0.456
    // gives 46, 1.7 gives 100, and an item without traits 0.
    return qRound(std::clamp(traits != nullptr ? traits->level() : 0.0, 0.0, 1.0) * 100);
  }
};

}  // namespace

QAccessibleInterface* make_level_meter_node(QQuickItem* item) { return new LevelNode(item); }

}  // namespace zorvel::ui
