#pragma once
// What assistive technology learns of the program's operable elements: items whose
// `AccessibleTraits.kind` is Button beside their Accessible role (Button, RadioButton, ComboBox,
// PageTab or ListItem), and dialog boxes (kind Dialog, or AlertDialog for a message box). Qt
// Quick's own accessible item never reports a disabled item, knows no open state and offers no expand action. This interface
// reports the role, texts, focus, checked state, position and children as Qt Quick does, and
// besides:
//   - the item's enabled state, announcing a change of it; with `AccessibleTraits.busy` busy and
//     unavailable (its action runs), with `AccessibleTraits.unavailable` unavailable (it cannot
//     act for now), though it keeps the focus it holds;
//   - with `AccessibleTraits.expandable`: expandable, and expanded or collapsed (`expanded`);
//   - `AccessibleTraits.value` as the element's value;
//   - the actions: a combo box the expand action only; any other element the default action,
//     and the expand action too with `AccessibleTraits.expand_action`. Both run the markup's
//     `Accessible.onPressAction` handler, which does nothing while the item is disabled. No
//     element offers to take the focus through assistive technology.
//   - focused while the window's focus is on the element or on an unexposed item inside it
//     (the control's keyboard element), or while it is `AccessibleTraits.current` and no other
//     control has the focus, announced as a focus change when it becomes so (also when the focus
//     comes back from another control); a dialog box, for an unexposed item inside it, only where
//     no current element of a group inside that item speaks for it;
//   - renamed or described anew while it holds the window's keyboard focus, its new name (or
//     description) said through the window's announcer (announcer.hpp), unless a message about
//     the same change tells it (`AccessibleTraits.told_by`, libs/ui/README.md "Said once").
// Under an open modal layer (modal_host.hpp) the element is neither shown nor acts.

#include <QAccessibleInterface>
#include <QQuickItem>

namespace zorvel::ui {

QAccessibleInterface* make_button_node(QQuickItem* item);

}  // namespace zorvel::ui
