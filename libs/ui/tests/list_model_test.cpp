// List models: a new list updates the shown model in place, so views keep their rows.
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

namespace zorvel::ui {
namespace {

CaptionPairRow row(const char* source, const char* translated, bool final = false) {
  return CaptionPairRow{QString::fromUtf8(source), QString::fromUtf8(translated), final};
}

struct ReplaceCase {
  const char* name;
  std::vector<CaptionPairRow> before, after;
  // Expected view notifications: [first, last] of each, -1 when none.
  int inserted_first, inserted_last, removed_first, removed_last, changed_first, changed_last;
};

TEST(RowListModelTest, ReplacingRowsReportsOnlyWhatChanged) {
  const std::vector<ReplaceCase> cases = {
      {"append", {row("a", "A")}, {row("a", "A"), row("b", "")}, 1, 1, -1, -1, -1, -1},
      {"last row grows", {row("a", "A"), row("b", "")}, {row("a", "A"), row("b c", "B", true)}, -1, -1, -1, -1, 1, 1},
      {"shrink", {row("a", ""), row("b", ""), row("c", "")}, {row("a", "")}, -1, -1, 1, 2, -1, -1},
      {"clear", {row("a", "")}, {}, -1, -1, 0, 0, -1, -1},
      {"change and append", {row("a", ""), row("b", "")}, {row("x", ""), row("b", ""), row("c", "")}, 2, 2, -1, -1, 0, 0},
      {"equal rows", {row("a", "A")}, {row("a", "A")}, -1, -1, -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowListModel<CaptionPairRow> model;
    model.replace(make_rows(c.before));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.replace(make_rows(c.after));

    auto check = [](QSignalSpy& spy, int first, int last, bool data) {
      if (first < 0) {
        EXPECT_EQ(spy.count(), 0);
        return;
      }
      ASSERT_EQ(spy.count(), 1);
      const auto args = spy.first();
      if (data) {
        EXPECT_EQ(args[0].toModelIndex().row(), first);
        EXPECT_EQ(args[1].toModelIndex().row(), last);
      } else {
        EXPECT_EQ(args[1].toInt(), first);
        EXPECT_EQ(args[2].toInt(), last);
      }
    };
    check(inserted, c.inserted_first, c.inserted_last, false);
    check(removed, c.removed_first, c.removed_last, false);
    check(changed, c.changed_first, c.changed_last, true);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(model.count(), static_cast<int>(c.after.size()));
    for (int i = 0; i < model.count(); ++i) {
      EXPECT_EQ(RowTraits<CaptionPairRow>::from_variant(model.get(i)), c.after[static_cast<std::size_t>(i)]);
    }
  }
}

// A list that drops rows at its front (the capped caption list) reports exactly that removal,
// then what changed or grew at the end, so a view keeps every other row's delegate and place.
struct FrontCase {
  const char* name;
  std::vector<const char*> before, after;
  std::vector<std::pair<int, int>> removed;  // in order of the notifications
  std::pair<int, int> inserted, changed;     // {-1, -1}: none
};

TEST(RowListModelTest, RowsDroppedAtTheFrontAreReportedAsARemoval) {
  const std::vector<FrontCase> cases = {
      {"cap: oldest dropped, one added", {"a", "b", "c"}, {"b", "c", "d"}, {{0, 0}}, {2, 2}, {-1, -1}},
      {"cap: two dropped, last grows", {"a", "b", "c", "d"}, {"c", "d2", "e"}, {{0, 1}}, {2, 2}, {1, 1}},
      {"dropped and shrunk", {"a", "b", "c", "d"}, {"b", "c"}, {{0, 0}, {2, 2}}, {-1, -1}, {-1, -1}},
      {"only the last old row stays", {"a", "b"}, {"b", "x", "y"}, {{0, 0}}, {1, 2}, {-1, -1}},
      {"repeated text is not taken for a drop", {"ok", "b", "ok"}, {"b", "ok", "c"}, {{0, 0}}, {2, 2}, {-1, -1}},
      {"no old row continues: changed in place", {"a", "b"}, {"x", "y"}, {}, {-1, -1}, {0, 1}},
      {"first row changed, rest equal", {"a", "b", "c"}, {"x", "b", "c"}, {}, {-1, -1}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows_of = [](const std::vector<const char*>& texts) {
      std::vector<CaptionPairRow> rows;
      for (const char* text : texts) rows.push_back(row(text, ""));
      return rows;
    };
    RowListModel<CaptionPairRow> model;
    model.replace(make_rows(rows_of(c.before)));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const auto after = rows_of(c.after);
    model.replace(make_rows(after));

    ASSERT_EQ(removed.count(), static_cast<int>(c.removed.size()));
    for (std::size_t i = 0; i < c.removed.size(); ++i) {
      EXPECT_EQ(removed[static_cast<int>(i)][1].toInt(), c.removed[i].first);
      EXPECT_EQ(removed[static_cast<int>(i)][2].toInt(), c.removed[i].second);
    }
    auto check = [](QSignalSpy& spy, std::pair<int, int> range, bool data) {
      if (range.first < 0) {
        EXPECT_EQ(spy.count(), 0);
        return;
      }
      ASSERT_EQ(spy.count(), 1);
      const auto args = spy.first();
      EXPECT_EQ(data ? args[0].toModelIndex().row() : args[1].toInt(), range.first);
      EXPECT_EQ(data ? args[1].toModelIndex().row() : args[2].toInt(), range.second);
    };
    check(inserted, c.inserted, false);
    check(changed, c.changed, true);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(model.count(), static_cast<int>(after.size()));
    for (int i = 0; i < model.count(); ++i) {
      EXPECT_EQ(RowTraits<CaptionPairRow>::from_variant(model.get(i)), after[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(RowListModelTest, RecordRowsShowEveryFieldUnderItsOwnRole) {
  RowListModel<SessionListRow> model;
  model.replace(make_rows<SessionListRow>({{QStringLiteral("今天"), QStringLiteral("id-1"),
                                            QStringLiteral("Qwen · 10:02 · 3 分钟"),
                                            QStringLiteral("会议"), true}}));
  const auto roles = model.roleNames();
  const QModelIndex first = model.index(0);
  EXPECT_EQ(model.data(first, roles.key("record_id")).toString(), QStringLiteral("id-1"));
  EXPECT_EQ(model.data(first, roles.key("new_day")).toBool(), true);
  EXPECT_EQ(model.get(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("会议"));
  EXPECT_FALSE(model.get(1).isValid());
}

}  // namespace
}  // namespace zorvel::ui
