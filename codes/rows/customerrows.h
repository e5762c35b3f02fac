#pragma once
#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <stdexcept>

// What the user should know about the rows' store: each kind is one line of
// the panel's status line while it stands.
struct RowsNotice
{
  enum class Kind {
    Unreadable,        // a newer version elsewhere cannot be read
    NotSaved,          // writes fail and are being retried
    LockHeldElsewhere, // another writer holds the store (detail: who)
    KeptOnThisMachine, // edits wait on this machine for the server
    ServerNotTaking,   // the server is reached but takes no edits for now; they wait here (detail: why)
    EditReplaced,      // another agent's edit replaced one of ours (detail: the label)
    ServerRefused,     // the server turns this panel away (detail: why)
    EditsRefused,      // edits the server will never take, kept in refusedEdits() (detail: how many)
    EditsWaitingLong,  // edits wait for the server longer than they should (detail: minutes, oldest)
    CacheDamaged,      // the copy on this machine was damaged and set aside (detail: where it is kept; on a
                       // second line the edits read back from it; "incomplete" on a third when not all could be)
    EditsElsewhere,    // edits wait in a copy of another server or team (detail: how many)
  };
  Kind kind;
  QString detail;
  bool operator==(const RowsNotice &o) const { return kind == o.kind && detail == o.detail; }
};

// An edit the store could not take and will not retry by itself: the user
// copies the value or tries again. `position` 1 is the chat name (a rename),
// 0 the customer's adding, 2 and above a column.
struct RefusedEdit
{
  qint64 id = 0;
  QString customer; // the chat name as this machine knew it
  int position = 0;
  QString label; // the column's label, as the user knows it
  QString value;
  QString reason; // why, for the user
  QDateTime at;   // when it was refused
};

// A failure of the rows' store, with its text.
class RowsError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The customers' rows, one per customer: the labels over the columns, the
// chat name in the first column and the notes in the others, all as text.
// The customer workbook keeps them in one file (WorkbookRows); a team keeps
// them on its database server (TeamRows). The customer table, and through it
// the phrase placeholders and the send guard, see only this. Belongs to the
// GUI thread.
class CustomerRows : public QObject
{
  Q_OBJECT
public:
  // A customer as the store knows it; 0 is none.
  using Key = qint64;

  // The labels, in column order; the first is the chat name's.
  virtual QStringList labels() const = 0;
  // How many columns the rows have (at least the labels').
  virtual int columnCount() const = 0;
  // The first customer whose chat name is `chatName`, compared exactly; 0 for none.
  virtual Key find(const QString &chatName) const = 0;
  // Every customer with its chat name, in the store's order.
  virtual QVector<QPair<Key, QString>> chatNames() const = 0;
  // The customer's values in column order, as their text forms. Throws
  // RowsError when the row cannot be read.
  virtual QStringList values(Key key) const = 0;
  // Adds a customer whose chat name is `chatName` and who has no notes yet.
  // Throws RowsError.
  virtual Key add(const QString &chatName) = 0;
  // Stores the customer's values, in column order; a changed first value
  // renames the customer. What cannot be stored yet stays pending and poll()
  // retries it; then this throws RowsError with the reason.
  virtual void write(Key key, const QStringList &values) = 0;
  // Retries what is pending and takes in other writers' changes. Never throws.
  virtual void poll() = 0;
  // Takes in other writers' changes at once, waiting for them if need be:
  // before a customer is shown. Never throws.
  virtual void catchUp() { poll(); }
  // Counts the times other writers' changes were taken in.
  virtual quint64 generation() const = 0;
  // Where customer `key`, named `chatName`, stands after the changes last
  // taken in; 0 when it is gone.
  virtual Key keyAfterChange(Key key, const QString &chatName) const = 0;
  // What the user should know now.
  virtual QVector<RowsNotice> notices() const = 0;
  // Whether anything written is not yet where it belongs.
  virtual bool hasPending() const = 0;
  // Keeps a copy of the rows in `folder`, named by the time; returns its
  // path. Throws RowsError.
  virtual QString backUp(const QString &folder) = 0;
  // The edits refused for good, oldest first; a store that never refuses
  // has none.
  virtual QVector<RefusedEdit> refusedEdits() const { return {}; }
  // Sends a refused edit again, as a new edit (the customer added again if
  // it is gone). Throws RowsError.
  virtual void retryRefused(qint64 id) { Q_UNUSED(id) }
  // The user has the value: the refused edit is forgotten.
  virtual void forgetRefused(qint64 id) { Q_UNUSED(id) }

signals:
  // Other writers' changes were taken in: those of customer `key`, or of any
  // customer, labels and columns included, when `key` is 0.
  void changed(CustomerRows::Key key);
  // notices() changed.
  void noticesChanged();
};
