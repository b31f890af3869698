#include "item_accessibility.hpp"

#include "accessible_traits.hpp"
#include "accessible_tree.hpp"
#include "button_accessibility.hpp"
#include "level_meter_accessibility.hpp"
#include "modal_host.hpp"
#include "quick_item_accessibility.hpp"

#include <QAccessible>
#include <QQuickItem>

namespace zorvel::ui {

namespace {

QAccessibleInterface* item_factory(const QString& key, QObject* object) {
  // Asked once per class of the object's chain, most derived first: the first answer counts.
  // The interface is asked for as the markup's Accessible object is made, before its role is
  // set: the item's traits, made before it, say which interface serves it.
  (void)key;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr) return nullptr;
  // A new node in the tree: the lists that hold it are built again, and so after its role is set.
  accessible_tree_changed();
  watch_accessible_attached(accessible_attached(item));
  const AccessibleTraits* traits = AccessibleTraits::of(item);
  switch (traits != nullptr ? traits->kind() : AccessibleTraits::Plain) {
    case AccessibleTraits::ModalHost:
      return make_modal_host_node(item);
    case AccessibleTraits::LevelMeter:
      return make_level_meter_node(item);
    case AccessibleTraits::Button:
    case AccessibleTraits::Dialog:
    case AccessibleTraits::AlertDialog:
      return make_button_node(item);
    case AccessibleTraits::Plain:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

void install_item_accessibility() {
  // The factory installed last is asked first: it goes (back) to the end of the list, after
  // the one Qt Quick installs with its first window.
  QAccessible::removeFactory(item_factory);
  QAccessible::installFactory(item_factory);
}

}  // namespace zorvel::ui
