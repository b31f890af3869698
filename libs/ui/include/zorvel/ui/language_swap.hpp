#pragma once
// The program's answer to a swap of the live page's two languages (the language bar's swap
// button: direction_changed on the meeting page, venue_settings_changed on the venue page). The
// program answers every swap once, after the language fields show the pair it holds then: the
// bar says that pair, or that the swap was refused and the pair kept. It predicts nothing.

#include "zorvel/ui/main_window.hpp"

#include <limits>

namespace zorvel::ui {

// Writes the answer: whether the swap was refused, then one more answer (the count goes round
// to 0 after its largest value).
inline void answer_language_swap(MainWindow& window, bool swapped) {
  window.set_language_swap_refused(!swapped);
  const int answers = window.get_language_swap_answers();
  window.set_language_swap_answers(answers == std::numeric_limits<int>::max() ? 0 : answers + 1);
}

}  // namespace zorvel::ui
