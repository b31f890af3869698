/*
 * Copies the model's rows in order into a new list, empty without rows.
 */
#include "zorvel/ui/list_model.hpp"

namespace zorvel::ui {

QVariantList ListModel::values() const {
  QVariantList rows;
  const int n = rowCount();
  rows.reserve(n);
  for (int i = 0; i < n; ++i) rows.append(get(i));
  return rows;
}

}  // namespace zorvel::ui
