/*
 * Holds one customer's labels and values as parallel lists indexed by row, and serves them to a
 * view as two columns. A user's edit passes through setData, which stores it with setValue and
 * then emits valueEdited; setContent replaces everything at once. The delegate records the cell
 * whose editor is open, and announce leaves that cell out of its change ranges. The values list
 * may be shorter than the labels, and a missing entry reads as empty text.
 */
#include "codes/panel/customermodel.h"

#include "codes/support/colourkeywords.h"

#include <QBrush>
#include <QColor>

CustomerModel::CustomerModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int CustomerModel::rowCount(const QModelIndex &parent) const
{
  return parent.isValid() ? 0 : m_labels.size();
}

int CustomerModel::columnCount(const QModelIndex &parent) const
{
  return parent.isValid() ? 0 : 2;
}

QVariant CustomerModel::data(const QModelIndex &index, int role) const
{
  if (!index.isValid() || index.row() >= m_labels.size())
    return QVariant();
  const QString text = index.column() == 0 ? m_labels.at(index.row()) : m_values.value(index.row());
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return text;
  case Qt::ForegroundRole: {
    // A label's colour is looked up on every request, but a value's comes from the stored entry,
    // which can outlast the keyword in its text.
    const ColourKeyword *k = index.column() == 0 ? colourKeywordOf(text) : m_colours.value(index.row());
    if (k)
      return QBrush(QColor(k->red, k->green, k->blue));
    return QVariant();
  }
  case Qt::ToolTipRole:
    // A long note wraps in the narrow column; the whole of it, on hover.
    return text.size() > 12 ? text : QVariant();
  default:
    return QVariant();
  }
}

Qt::ItemFlags CustomerModel::flags(const QModelIndex &index) const
{
  if (!index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 1 && m_editable)
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool CustomerModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
  if (role != Qt::EditRole || !index.isValid() || index.column() != 1 || !m_editable || index.row() >= m_labels.size())
    return false;
  const QString after = value.toString();
  const QString before = m_values.value(index.row());
  if (after == before)
    return false; // an editor closed unchanged is no edit
  setValue(index.row(), after);
  // Emitted after the store, so a receiver that reads the model already finds the new value.
  emit valueEdited(index.row(), before, after);
  return true;
}

void CustomerModel::setValue(int row, const QString &value)
{
  if (row < 0 || row >= m_labels.size())
    return;
  // The list grows only as far as needed: with 4 values, setting row 6 appends three empty ones.
  // The colour list already has one entry per label.
  while (m_values.size() <= row)
    m_values << QString();
  m_values[row] = value;
  if (const ColourKeyword *k = colourKeywordOf(value))
    m_colours[row] = k;
  const QModelIndex cell = this->index(row, 1);
  emit dataChanged(cell, cell);
}

void CustomerModel::setContent(const QStringList &labels, const QStringList &values)
{
  const int before = m_labels.size();
  const int after = labels.size();
  const auto take = [&] {
    m_labels = labels;
    // Values beyond the last label are dropped, which keeps the colour index below in range.
    m_values = values.mid(0, after);
    m_colours.fill(nullptr, after);
    for (int i = 0; i < m_values.size(); ++i)
      m_colours[i] = colourKeywordOf(m_values.at(i));
  };
  // Rows come and go only when another writer adds or removes labels; the
  // rows that stay are announced below, the editor on one of them kept.
  if (after > before) {
    // The lists must change between the begin and end calls, so that the view's row count matches
    // what it is told. Going from 9 labels to 7 removes rows 7 to 8, then announces rows 0 to 6.
    beginInsertRows(QModelIndex(), before, after - 1);
    take();
    endInsertRows();
  } else if (after < before) {
    beginRemoveRows(QModelIndex(), after, before - 1);
    take();
    endRemoveRows();
  } else {
    take();
  }
  announce(0, qMin(before, after) - 1);
}

QStringList CustomerModel::values() const
{
  QStringList values = m_values;
  while (values.size() < m_labels.size())
    values << QString();
  return values;
}

void CustomerModel::setEditable(bool editable)
{
  if (m_editable == editable)
    return;
  m_editable = editable;
  announce(0, m_labels.size() - 1);
}

void CustomerModel::announce(int first, int last)
{
  if (last < first)
    return;
  // An announced range puts the model's text into every editor within it:
  // the edited cell is left out of the ranges.
  const QModelIndex edited = m_editing;
  // A persistent index follows its row and turns invalid if that row is removed, in which case the
  // range is announced whole.
  if (!edited.isValid() || edited.row() < first || edited.row() > last) {
    emit dataChanged(index(first, 0), index(last, 1));
    return;
  }
  const int r = edited.row();
  if (r > first)
    emit dataChanged(index(first, 0), index(r - 1, 1));
  // The edited row's other cell still needs its update. With rows 0 to 8 and cell (3, 1) being
  // edited, the announcements are rows 0 to 2, cell (3, 0), then rows 4 to 8.
  const QModelIndex other = index(r, 1 - edited.column());
  emit dataChanged(other, other);
  if (r < last)
    emit dataChanged(index(r + 1, 0), index(last, 1));
}

CustomerDelegate::CustomerDelegate(CustomerModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QWidget *CustomerDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
  m_model->setEditing(index);
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void CustomerDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
  // Another cell's editor may have been registered since; only the editor of the registered cell
  // clears the mark.
  if (m_model->editing() == index)
    m_model->setEditing(QModelIndex());
  QStyledItemDelegate::destroyEditor(editor, index);
}
