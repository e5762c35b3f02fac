#pragma once
#include "codes/panel/statusline.h"
#include "codes/rows/customerrows.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <utility>
#include <optional>
#include <vector>

class QTableWidget;
class QTableWidgetItem;

// The customer table's mechanics: labels in the first column, one customer's
// values in the second, colours by keyword, every edit stored at once, and
// other writers' changes followed. It keeps the customer shown and the label
// count up to date as the rows change, here and elsewhere. It reaches the
// rows only through CustomerRows, whichever store keeps them.
class CustomerTable : public QObject
{
  Q_OBJECT
public:
  // `rows` outlives this; the table goes with its window.
  CustomerTable(QTableWidget *table, CustomerRows &rows);

  // Asks the user which of `choices` (names in column A) the chat's `name`
  // means.
  using AskWhich = std::function<void(const QString &name, const QStringList &choices)>;

  // Sets the table up with the workbook's labels.
  void setUp();
  // Where show() asks when a name could mean several customers.
  void setAskWhich(AskWhich ask) { m_askWhich = std::move(ask); }
  // Where the rows' notices (failed saves, an unreadable version elsewhere,
  // edits kept on this machine) are told to the user.
  void setStatusLine(StatusLine *status) { m_status = status; }
  // Shows the customer whose chat name is `name`, or the one customer it
  // can only mean (a read that lost an emoji or a symbol, a name cut short
  // with "…"), adding a customer for a new name. A name that could mean several
  // customers, or a cut name that begins none, shows nothing and writes
  // nothing: the user is asked. A failure goes to the diagnostic output, and
  // no customer counts as shown then.
  void show(const QString &name);
  // Writes one customer's values back (for a new customer, with no values,
  // adds one named `name`), then fills the table once with the labels and the
  // values stored.
  void loadInfo(const QStringList &values, const QString &name);
  // Handles a change notification of the table: held while the table is
  // being filled, else handled at once by cellChanged().
  void onCellChanged(int row, int column);
  // Colours the changed cell and stores the customer's row.
  void cellChanged(int row, int column);
  // Stores the table's values as the customer's. A failure goes to the
  // diagnostic output.
  void save();
  // Retries a failed save, or takes in other writers' changes.
  void poll();

  // The name of the customer shown; nothing while none is.
  std::optional<QString> shownCustomer() const { return m_shownCustomer; }
  // The customer shown, as the rows know it (in the workbook, its sheet
  // row); 0 while none is.
  CustomerRows::Key rowSelection() const { return m_rowSelection; }
  // The number of labels, and so of the table's rows.
  int labelCount() const { return m_column; }
  // The labels and values the table shows, in table order.
  QVector<QPair<QString, QString>> fields() const;

  // Colours `item` by the last colour keyword (in table order) that `value` holds.
  static void setColour(const QString &value, QTableWidgetItem *item);

signals:
  // show() brought the customer `name` into the table.
  void shown(const QString &name);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  AskWhich m_askWhich;
  QPointer<StatusLine> m_status;
  // Puts the rows' notices on the status line.
  void showNotices();
  // Other writers changed customer `key` (0: any).
  void onRowsChanged(CustomerRows::Key key);
  // Runs `fill` with the table's change notifications held, then handles
  // them. A failed fill drops them: the table then shows only part of a row,
  // which must not be stored.
  template <typename Fill> void filling(Fill &&fill);
  void handleHeld();
  // After the rows took in other writers' changes (or always, with
  // `refill`), the table shows them: labels, columns and the shown customer's
  // values, without storing anything.
  void follow(bool refill = false);
  // Takes over where the shown customer stands and the columns after other
  // writers' changes; false when there were none.
  bool catchUp();
  // Puts the labels and `values` (the shown customer's, in label order; none
  // while no customer is shown) into the table in one change; with
  // `keepEditor`, an editor open on a cell stays, with its item.
  void fillOnce(const QStringList &values, bool keepEditor);
  // Fits the label column to the labels and the rows to their text.
  void fitToContents();
  // The shown customer's values as the rows hold them; none while no
  // customer is shown, or when they cannot be read (reported).
  QStringList shownValues();
  // Stores `values` as the shown customer's; a failure goes to the
  // diagnostic output, and poll() retries.
  void store(const QStringList &values);

  QPointer<QTableWidget> m_table; // goes with the window
  CustomerRows &m_rows;
  int m_column = 0;
  CustomerRows::Key m_rowSelection = 0;

  bool m_filling = false;
  bool m_handlingHeld = false;
  QVector<QPair<int, int>> m_held;
  std::optional<QString> m_shownCustomer;
  quint64 m_generation = 0;
  QString m_shownName;
  QString m_lastSaveError;
};
