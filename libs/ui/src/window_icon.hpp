#pragma once

#include <QIcon>
#include <QImage>

namespace zorvel::ui {

// The program icon drawn at `size` x `size` pixels: a dark rounded square with a light speech
// bubble and a blue speech bubble carrying level bars.
QImage draw_window_icon(int size);

// The icon at the usual window-icon sizes, drawn once.
QIcon window_icon();

}  // namespace zorvel::ui
