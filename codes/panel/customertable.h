#pragma once
#include "codes/panel/customermodel.h"
#include "codes/panel/statusline.h"
#include "codes/recognition/namecheck.h"
#include "codes/rows/customerrows.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <utility>

class QAction;
class QLabel;
class QTableView;
class QTableWidgetItem;
class QUndoStack;

// The customer table's mechanics: the labels in the first column and one
// customer's values in the second (a CustomerModel shown by the view),
// colours by keyword, every edit stored at once and undoable, and other
// writers' changes followed. It keeps the customer shown and the label count
// up to date as the rows change, here and elsewhere. It reaches the rows
// only through CustomerRows, whichever store keeps them.
//
// A value changes only on purpose: an edit starts with a double click, F2 or
// Enter, never with a plain key, and Esc while editing puts the value back.
class CustomerTable : public QObject
{
  Q_OBJECT
public:
  // `rows` outlives this; the table goes with its window.
  CustomerTable(QTableView *view, CustomerRows &rows);
  ~CustomerTable() override;

  // Asks the user which of `choices` (names in column A) the chat's `name`
  // means.
  using AskWhich = std::function<void(const QString &name, const QStringList &choices)>;

  // Asks the user whether a name read from the chat is a new customer's.
  using AskNew = std::function<void(const QString &name)>;
  // Whether to show the customer that a read name finds (its chat name as
  // stored; none for a name no customer has, which showing adds).
  using Judge = std::function<NameCheck::Verdict(const std::optional<QString> &customer)>;

  // Sets the view up with the rows' labels.
  void setUp();
  // Where show() asks when a name could mean several customers.
  void setAskWhich(AskWhich ask) { m_askWhich = std::move(ask); }
  // Where show() asks when a read may not add a customer by itself.
  void setAskNew(AskNew ask) { m_askNew = std::move(ask); }
  // Where the rows' notices (failed saves, an unreadable version elsewhere,
  // edits kept on this machine) and the short notes ("已保存") are told.
  void setStatusLine(StatusLine *status) { m_status = status; }
  // Whether values can be edited; off while the rows cannot be stored.
  void setEditable(bool editable) { m_model->setEditable(editable); }
  // Shows the customer whose chat name is `name`, or the one customer it
  // can only mean (a read that lost an emoji or a symbol, a name cut short
  // with "…"), adding a customer for a new name. A name that could mean several
  // customers, or a cut name that begins none, shows nothing and writes
  // nothing: the user is asked. An edit still open on the customer before is
  // stored with that customer first. A failure goes to the diagnostic
  // output, and no customer counts as shown then.
  void show(const QString &name) { show(name, {}); }
  // The same for a name read from the chat, which `judge` weighs once the
  // customer it finds is known: it is shown, or the customer shown stays
  // (Wait), or the user is asked (Ask). The customer shown, if one is. A name
  // read surely but for which stroke (一 or a dash) stands at some places
  // (`strokesUntold`) finds the one customer whose name fits with a stroke
  // at each, and otherwise asks; it never adds a customer.
  std::optional<QString> show(const QString &name, const Judge &judge, bool strokesUntold = false);
  // Writes one customer's values back (for a new customer, with no values,
  // adds one named `name`), then fills the table once with the labels and the
  // values stored.
  void loadInfo(const QStringList &values, const QString &name);
  // A value in row `row` changed (column 1): the customer's row is stored.
  void cellChanged(int row, int column);
  // Stores the table's values as the customer's. A failure goes to the
  // diagnostic output.
  void save();
  // Retries a failed save, or takes in other writers' changes.
  void poll();

  // The edits of the customer shown, each stored at once: undo takes the
  // last one back, redo does it again, each stored as an edit is.
  QUndoStack *undoStack() const { return m_undo; }
  void undo();
  void redo();
  // The same as actions, on the panel's window: 撤销 (Ctrl+Z) and 重做
  // (Ctrl+Shift+Z, Ctrl+Y), enabled while there is a step to take.
  QAction *undoAction() const { return m_undoAction; }
  QAction *redoAction() const { return m_redoAction; }

  // The name of the customer shown; nothing while none is.
  std::optional<QString> shownCustomer() const { return m_shownCustomer; }
  // The customer shown, as the rows know it (in the workbook, its sheet
  // row); 0 while none is.
  CustomerRows::Key rowSelection() const { return m_rowSelection; }
  // Whether the customer shown was added by this panel and has no edit yet.
  bool isNewCustomer() const { return m_isNew; }
  // The number of labels, and so of the table's rows.
  int labelCount() const { return m_column; }
  // The labels and values the table shows, in table order.
  QVector<QPair<QString, QString>> fields() const;
  const CustomerModel &model() const { return *m_model; }

  // Colours `item` by the last colour keyword (in table order) that `value` holds.
  static void setColour(const QString &value, QTableWidgetItem *item);

signals:
  // show() brought the customer `name` into the table.
  void shown(const QString &name);
  // The values shown changed: an edit, an undo, another writer's change.
  void valuesChanged();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  class ValueEdit;

  AskWhich m_askWhich;
  AskNew m_askNew;
  QPointer<StatusLine> m_status;
  // Puts the rows' notices on the status line.
  void showNotices();
  // Other writers changed customer `key` (0: any).
  void onRowsChanged(CustomerRows::Key key);
  // The user edited row `row`: an undo step, stored at once.
  void onValueEdited(int row, const QString &before, const QString &after);
  // An undo or redo step puts `value` back into row `row` and stores it.
  void putBack(int row, const QString &value);
  // Stores an edit still open in the view, with the customer it was made for.
  void commitOpenEdit();
  // The user tried to edit a label: where labels are changed.
  void explainLabels();
  // After the rows took in other writers' changes (or always, with
  // `refill`), the table shows them: labels, columns and the shown customer's
  // values, without storing anything.
  void follow(bool refill = false);
  // Takes over where the shown customer stands and the columns after other
  // writers' changes; false when there were none.
  bool catchUp();
  // Puts the labels and `values` (the shown customer's, in label order; none
  // while no customer is shown) into the table in one change.
  void fillOnce(const QStringList &values);
  // Fits the label column to the labels and the rows to their text.
  void fitToContents();
  // The shown customer's values as the rows hold them; none while no
  // customer is shown, or when they cannot be read (reported).
  QStringList shownValues();
  // Stores `values` as the shown customer's; false, with the failure in the
  // diagnostic output, when it could not be (poll() retries).
  bool store(const QStringList &values);
  void markNew(bool isNew);

  QPointer<QTableView> m_view; // goes with the window
  CustomerRows &m_rows;
  CustomerModel *m_model;
  QUndoStack *m_undo;
  QAction *m_undoAction = nullptr;
  QAction *m_redoAction = nullptr;
  QPointer<QLabel> m_newMark;
  int m_column = 0;
  CustomerRows::Key m_rowSelection = 0;
  std::optional<QString> m_shownCustomer;
  bool m_isNew = false;
  quint64 m_generation = 0;
  QString m_shownName;
  QString m_lastSaveError;
};
