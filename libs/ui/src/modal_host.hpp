#pragma once
// The item that holds a window's pages and overlays (`AccessibleTraits.kind: ModalHost`). While
// its `AccessibleTraits.modal_layer` is set (an item inside the host) assistive technology sees
// only that layer among the host's children, with the host's children that are
// `AccessibleTraits.beside_modal` (a passing notice); the program's controls elsewhere are
// neither shown nor act.

#include <QAccessibleInterface>
#include <QQuickItem>

namespace zorvel::ui {

QAccessibleInterface* make_modal_host_node(QQuickItem* item);

// Whether an open modal layer covers `item`: the nearest modal host above it has one open, and
// `item` is neither inside it nor inside a part shown beside it.
bool covered_by_modal(const QQuickItem* item);

}  // namespace zorvel::ui
