#pragma once
// Reading and editing the customer table as the user sees it: through its
// view's model, as an editor commits.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QString>

namespace testutil {

// The text of cell (row, column); "(none)" where the view has no such cell.
inline QString cellText(const QAbstractItemView *view, int row, int column)
{
  const QAbstractItemModel *model = view->model();
  if (!model || row >= model->rowCount() || column >= model->columnCount())
    return QStringLiteral("(none)");
  return model->index(row, column).data().toString();
}

// The colour the cell's text is drawn in; the default (black) where it has none of its own.
inline QColor cellColour(const QAbstractItemView *view, int row, int column)
{
  const QVariant brush = view->model()->index(row, column).data(Qt::ForegroundRole);
  return brush.isValid() ? brush.value<QBrush>().color() : QColor(Qt::black);
}

// An edit of cell (row, column), committed as an editor commits it; false
// when the table refuses it.
inline bool editCell(QAbstractItemView *view, int row, int column, const QString &text)
{
  QAbstractItemModel *model = view->model();
  return model && model->setData(model->index(row, column), text, Qt::EditRole);
}

inline int rowCount(const QAbstractItemView *view)
{
  return view->model() ? view->model()->rowCount() : 0;
}

} // namespace testutil
