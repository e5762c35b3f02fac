#pragma once
#include "codes/panel/statusline.h"
#include "codes/xlsxCaoZuo.h"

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
// the workbook's newer versions from other writers followed. It keeps the
// row shown, the sheet's last row and the label count up to date as the
// workbook changes, here and elsewhere.
class CustomerTable : public QObject
{
  Q_OBJECT
public:
  // `workbook` outlives this; the table goes with its window.
  CustomerTable(QTableWidget *table, KeHuGuanLi &workbook);

  // Asks the user which of `choices` (names in column A) the chat's `name`
  // means.
  using AskWhich = std::function<void(const QString &name, const QStringList &choices)>;

  // Sets the table up with the workbook's labels.
  void setUp();
  // Where show() asks when a name could mean several customers.
  void setAskWhich(AskWhich ask) { m_askWhich = std::move(ask); }
  // Where failed saves and an unreadable version on disk are told to the user.
  void setStatusLine(StatusLine *status) { m_status = status; }
  // Shows the customer whose column-A text is `name`, or the one customer it
  // can only mean (a read that lost an emoji or a symbol, a name cut short
  // with "…"), adding a row for a new name. A name that could mean several
  // customers, or a cut name that begins none, shows nothing and writes
  // nothing: the user is asked. A failure goes to the diagnostic output, and
  // no customer counts as shown then.
  void show(const QString &name);
  // Writes one row's cells back to the row (for a new customer, with no
  // cells, adds a row holding `name`), then fills the table once with the
  // labels and the values the row holds.
  void loadInfo(const std::vector<CellValue> &cells, const QString &name);
  // Handles a change notification of the table: held while the table is
  // being filled, else handled at once by cellChanged().
  void onCellChanged(int row, int column);
  // Colours the changed cell and stores the customer's row.
  void cellChanged(int row, int column);
  // Writes the table's values into the customer's row and saves the
  // workbook. A failure goes to the diagnostic output.
  void save();
  // Retries a failed save, or takes a newer version of the workbook from disk.
  void poll();

  // The name of the customer shown; nothing while none is.
  std::optional<QString> shownCustomer() const { return m_shownCustomer; }
  // The sheet row of the customer shown; 0 while none is.
  int rowSelection() const { return m_rowSelection; }
  // The sheet's last used row, as last seen.
  int lastRow() const { return m_row; }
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
  // Tells the status line how the last save went: `failure` null for a save
  // that worked.
  void reportSave(const std::exception *failure);
  // Runs `fill` with the table's change notifications held, then handles
  // them. A failed fill drops them: the table then shows only part of a row,
  // which must not be stored.
  template <typename Fill> void filling(Fill &&fill);
  void handleHeld();
  // After the workbook layer took a newer version from disk (or always, with
  // `refill`), the table shows it: labels, columns and the shown customer's
  // values, without storing anything.
  void follow(bool refill = false);
  // Takes over the rows and columns of a newer version of the workbook that
  // the workbook layer took from disk; false when there is none.
  bool catchUp();
  // Puts the labels and `values` (the shown customer's, in label order; none
  // while no customer is shown) into the table in one change.
  void fillOnce(const QStringList &values);
  // Fits the label column to the labels and the rows to their text.
  void fitToContents();
  // The shown customer's values as the sheet holds them; none while no
  // customer is shown, or when the row cannot be read (reported).
  QStringList shownValues();
  // Writes `values` into the customer's row and saves the workbook; a
  // failure goes to the diagnostic output, and poll() retries the save.
  void store(const QStringList &values);

  QPointer<QTableWidget> m_table; // goes with the window
  KeHuGuanLi &m_workbook;
  int m_row = 0;
  int m_column = 0;
  int m_rowSelection = 0;

  bool m_filling = false;
  bool m_handlingHeld = false;
  QVector<QPair<int, int>> m_held;
  std::optional<QString> m_shownCustomer;
  quint64 m_generation = 0;
  QString m_shownName;
  QString m_lastSaveError;
};
