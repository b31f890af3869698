#pragma once
// List models of the main window. The application hands over a list as an immutable shared
// vector (`Rows<T>`), built on any thread; the window shows it through one list model per
// property that lives as long as the window. Replacing the rows updates the model in place
// (rows dropped at the front, changed rows, rows added or removed at the end), so views keep
// their delegates and position.
//
// Until the application sets a list, the model shows its `fallback` rows, which the interface
// may bind (for example a placeholder row in the interface language); once the application has
// set rows, the fallback no longer shows, as a written value replaces a binding.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zorvel::ui {

template <typename T>
using Rows = std::shared_ptr<const std::vector<T>>;

template <typename T>
Rows<T> make_rows(std::vector<T> rows) {
  return std::make_shared<const std::vector<T>>(std::move(rows));
}

// Role names, role values and conversions of one row type. Plain values (texts, flags, numbers)
// have one role, "display"; records have one role per field, named like the field.
template <typename T>
struct RowTraits {
  static QHash<int, QByteArray> role_names() { return {{Qt::DisplayRole, QByteArrayLiteral("display")}}; }
  static QVariant role_data(const T& row, int role) {
    return role == Qt::DisplayRole ? QVariant::fromValue(row) : QVariant();
  }
  static QVariant to_variant(const T& row) { return QVariant::fromValue(row); }
  static T from_variant(const QVariant& value) { return value.value<T>(); }
};

// What the interface sees of a list property: the rows by index, their count, and each row as
// a plain value or an object with one member per field (`get`).
class ListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY count_changed)
  // Rows shown while the application has set none (plain values, or objects of fields).
  Q_PROPERTY(QVariantList fallback READ fallback WRITE set_fallback NOTIFY fallback_changed)

 public:
  using QAbstractListModel::QAbstractListModel;

  QVariantList fallback() const { return fallback_; }
  void set_fallback(const QVariantList& rows) {
    if (rows == fallback_) return;
    fallback_ = rows;
    fallback_updated();
    Q_EMIT fallback_changed();
  }

  int count() const { return rowCount(); }
  // The row at `index` as a value (text, flag, number) or an object of fields; undefined past
  // the end.
  Q_INVOKABLE virtual QVariant get(int index) const = 0;
  // Every row, in order, as `get` gives it.
  Q_INVOKABLE QVariantList values() const;

 Q_SIGNALS:
  void count_changed();
  void fallback_changed();

 protected:
  virtual void fallback_updated() = 0;

 private:
  QVariantList fallback_;
};

template <typename T>
class RowListModel final : public ListModel {
 public:
  using ListModel::ListModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    return RowTraits<T>::role_data((*rows_)[static_cast<std::size_t>(index.row())], role);
  }
  QHash<int, QByteArray> roleNames() const override { return RowTraits<T>::role_names(); }
  QVariant get(int index) const override {
    if (index < 0 || index >= rowCount()) return {};
    return RowTraits<T>::to_variant((*rows_)[static_cast<std::size_t>(index)]);
  }

  // Shows `rows` as the application's rows (none: the fallback rows). Rows equal to the ones
  // shown before report no change.
  void replace(Rows<T> rows) {
    set_rows_from_application_ = rows != nullptr;
    show(rows ? std::move(rows) : fallback_rows());
  }

 protected:
  void fallback_updated() override {
    if (!set_rows_from_application_) show(fallback_rows());
  }

 private:
  Rows<T> fallback_rows() const {
    const QVariantList values = fallback();
    std::vector<T> rows;
    rows.reserve(static_cast<std::size_t>(values.size()));
    for (const QVariant& value : values) rows.push_back(RowTraits<T>::from_variant(value));
    return make_rows(std::move(rows));
  }

  // Reports the change from the shown rows to `rows` as views want it: rows dropped at the
  // front as a removal (a capped list that drops its oldest row keeps the others' delegates and
  // places), then changed rows, then rows added or removed at the end.
  void show(Rows<T> rows) {
    if (rows_ && rows && !rows_->empty() && !rows->empty() && !((*rows_)[0] == (*rows)[0])) {
      const std::size_t dropped = dropped_at_front(*rows_, *rows);
      if (dropped > 0) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        rows_ = make_rows(std::vector<T>(rows_->begin() + static_cast<std::ptrdiff_t>(dropped), rows_->end()));
        endRemoveRows();
        Q_EMIT count_changed();
      }
    }
    const std::size_t old_size = rows_ ? rows_->size() : 0;
    const std::size_t new_size = rows ? rows->size() : 0;
    const std::size_t common = std::min(old_size, new_size);
    std::size_t first_changed = common, last_changed = 0;
    for (std::size_t i = 0; i < common; ++i) {
      if (!((*rows_)[i] == (*rows)[i])) {
        first_changed = std::min(first_changed, i);
        last_changed = i;
      }
    }
    if (new_size < old_size) {
      beginRemoveRows({}, static_cast<int>(new_size), static_cast<int>(old_size) - 1);
      rows_ = std::move(rows);
      endRemoveRows();
    } else if (new_size > old_size) {
      beginInsertRows({}, static_cast<int>(old_size), static_cast<int>(new_size) - 1);
      rows_ = std::move(rows);
      endInsertRows();
    } else {
      rows_ = std::move(rows);
    }
    if (first_changed < common) {
      Q_EMIT dataChanged(index(static_cast<int>(first_changed)), index(static_cast<int>(last_changed)));
    }
    if (new_size != old_size) Q_EMIT count_changed();
  }

  // How many leading rows of `old_rows` `new_rows` has dropped: the first k at which the new
  // rows begin with old row k (and old row k + 1, unless that is the old last row, which may
  // have changed since), else 0.
  static std::size_t dropped_at_front(const std::vector<T>& old_rows, const std::vector<T>& new_rows) {
    for (std::size_t k = 1; k < old_rows.size(); ++k) {
      if (!(old_rows[k] == new_rows[0])) continue;
      if (k + 2 < old_rows.size() && new_rows.size() > 1 && !(old_rows[k + 1] == new_rows[1])) continue;
      return k;
    }
    return 0;
  }

  Rows<T> rows_;
  bool set_rows_from_application_ = false;
};

}  // namespace zorvel::ui
