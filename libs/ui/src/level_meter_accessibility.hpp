#pragma once
// A level meter (`AccessibleTraits.kind: LevelMeter`, `AccessibleTraits.level` 0 to 1) to
// assistive technology: a read-only progress bar whose value is the level in percent. Its value
// is read when asked; a level that moves many times a second announces no change.

#include <QAccessibleInterface>
#include <QQuickItem>

namespace zorvel::ui {

QAccessibleInterface* make_level_meter_node(QQuickItem* item);

}  // namespace zorvel::ui
