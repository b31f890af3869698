#pragma once
// What assistive technology learns of the program's operable elements: items that declare the QML
// property `accessible_button` beside their Accessible role (Button, RadioButton or ComboBox).
// Qt Quick's own accessible item never reports a disabled item, knows no open state and offers
// no expand action. This interface reports the role, texts, focus, checked state, position and
// children as Qt Quick does, and besides:
//   - the item's enabled state, announcing a change of it;
//   - with a property `accessible_expanded` (bool): expandable, and expanded or collapsed;
//   - with a property `accessible_value` (string): that text as the element's value;
//   - the actions: a combo box the expand action only; any other element the default action,
//     and the expand action too when it declares `accessible_expand_action: true`. Both run the
//     markup's `Accessible.onPressAction` handler, which does nothing while the item is disabled.
//     No element offers to take the focus through assistive technology.
//   - focused while the window's focus is on the element or on an unexposed item inside it
//     (the control's keyboard element).
// An item that declares `accessible_modal_layer` (an Item, or null) holds a window's pages and
// overlays: while that layer is set, assistive technology sees only the layer among the host's
// children (with the host's children that declare `accessible_beside_modal: true`, such as a
// passing notice), and the buttons elsewhere are neither shown nor act.
// Installed once per process; interface thread only.

namespace zorvel::ui {

void install_button_accessibility();

}  // namespace zorvel::ui
