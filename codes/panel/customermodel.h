#pragma once
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>

struct ColourKeyword;

// The customer shown, as a two-column table: each label beside the
// customer's value for it, coloured by its colour keyword. Only values can be
// edited, and only on purpose (the view's edit triggers); an edit is told
// through valueEdited, which stores it. New content from the rows (another
// customer, another writer's change) reaches the view in one announcement
// that leaves the cell being edited alone, so that what the user is typing
// there is not replaced.
class CustomerModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  explicit CustomerModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // An edit of a value: the value changes here and valueEdited tells it.
  // Labels, and values while editing is off, are refused.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

  // Shows `labels` (one row each) beside `values` (fewer: the rest empty).
  void setContent(const QStringList &labels, const QStringList &values);
  // Puts `value` into row `row` without telling valueEdited (an undo step
  // putting back what the row held).
  void setValue(int row, const QString &value);
  QStringList labels() const { return m_labels; }
  // The values, one per label.
  QStringList values() const;
  QString value(int row) const { return m_values.value(row); }
  // Whether values can be edited (not while the rows cannot be stored).
  void setEditable(bool editable);
  bool isEditable() const { return m_editable; }

  // The cell whose editor is open; the delegate tells.
  void setEditing(const QModelIndex &index) { m_editing = index; }
  QModelIndex editing() const { return m_editing; }

signals:
  // The user changed the value of row `row` from `before` to `after`.
  void valueEdited(int row, const QString &before, const QString &after);

private:
  // One announcement of rows [first, last], without the cell being edited.
  void announce(int first, int last);

  QStringList m_labels;
  QStringList m_values;
  // Each value's colour. Taken from its keyword when the customer is shown,
  // and from an edit only when the new text holds one: a colour stays when
  // its keyword is edited away, until the customer is shown again.
  QVector<const ColourKeyword *> m_colours;
  bool m_editable = true;
  QPersistentModelIndex m_editing;
};

// Tells the model which cell has its editor open.
class CustomerDelegate : public QStyledItemDelegate
{
  Q_OBJECT
public:
  CustomerDelegate(CustomerModel *model, QObject *parent);
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

private:
  CustomerModel *m_model;
};
