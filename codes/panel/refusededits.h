#pragma once
#include "codes/rows/customerrows.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QTableView;
class StatusLine;

namespace desktop {
class Connection;
}

// The edits the rows refused for good, one a row: 客户, 项目, 内容 (on one
// line and cut short; whole in its tooltip), 原因 and 时间.
class RefusedEditsModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  enum Column { Customer, Label, Value, Reason, At, ColumnCount };
  // The whole value of a row, as it was written.
  static constexpr int ValueRole = Qt::UserRole;

  using QAbstractTableModel::QAbstractTableModel;

  // Takes `edits` in, oldest first; the same edits again change nothing.
  void setEdits(const QVector<RefusedEdit> &edits);
  const QVector<RefusedEdit> &edits() const { return m_edits; }
  // The row of the edit `id`; -1 when none is.
  int rowOf(qint64 id) const;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // A value as one line of the list: its line breaks shown as "↵", cut short
  // with "…" (the view elides what its column cannot hold).
  static QString shortValue(const QString &value);
  // What the edit changed, in the user's words: the column's label, or what
  // the edit was when the store gives none.
  static QString whatOf(const RefusedEdit &edit);
  // When, as the user says it: the time alone today, else the date and time
  // (with the year when it is not this year's).
  static QString spokenTime(const QDateTime &at, const QDateTime &now = QDateTime::currentDateTime());

private:
  QVector<RefusedEdit> m_edits;
};

// The window 被退回的修改: the edits refused for good, the selected one's
// reason, time and whole value, and what the user can do with it: 复制 (the
// value to the clipboard, through the desktop), 重试 (sent again as a new
// edit), 知道了 (forgotten: at once when its value was copied here, else
// after the user confirms). Enter copies, Esc closes. It keeps to the rows'
// notices while it is open.
class RefusedEditsWindow : public QDialog
{
  Q_OBJECT
public:
  // `rows` and `desk` outlive the window.
  RefusedEditsWindow(CustomerRows &rows, desktop::Connection &desk, QWidget *parent = nullptr);

  // Takes the refused edits in anew, keeping the selected one where it stays.
  void refresh();
  // Shows the window in front, taken in anew, with the keyboard in its list.
  void showInFront();
  // The edit selected; none while there is none.
  std::optional<RefusedEdit> selected() const;
  // Selects the edit `id`, when there is one.
  void select(qint64 id);
  // The line under the buttons: what the last step did, or why it failed.
  QString message() const;
  const RefusedEditsModel &model() const { return *m_model; }

  // The selected edit's value to the clipboard. A clipboard that cannot be
  // set is said on the message line.
  void copySelected();
  // Sends the selected edit again; a failure is said on the message line and
  // the edit stays.
  void retrySelected();
  // Forgets the selected edit when its value was copied; else asks first.
  void forgetSelected();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Sizes the window for its screen, before it first shows.
  void fitToScreen();
  // Sizes the list's columns to what they hold and the room there is.
  void fitColumns();
  void showSelected();
  void say(const QString &text);
  void forget(qint64 id);

  CustomerRows &m_rows;
  desktop::Connection &m_desktop;
  RefusedEditsModel *m_model;
  QTableView *m_list;
  QLabel *m_facts;
  QPlainTextEdit *m_value;
  QPushButton *m_copy;
  QPushButton *m_retry;
  QPushButton *m_forget;
  QLabel *m_message;
  QSet<qint64> m_copied; // the edits whose values were copied here
  bool m_fitted = false;
};

// The way to the refused edits: a 查看 button under the status line's line
// that counts them, and the action 被退回的修改… (for 菜单), shown while there
// are some. Both open the one window, which goes with the panel.
class RefusedEdits : public QObject
{
  Q_OBJECT
public:
  // `rows` and `desk` outlive this; `panel` is the window the window belongs
  // to, and `status` the panel's status line (none: no button).
  RefusedEdits(CustomerRows &rows, desktop::Connection &desk, QWidget *panel, StatusLine *status);

  // 被退回的修改…, for 菜单; visible while there are refused edits.
  QAction *action() const { return m_action; }
  // Shows the window in front with the keyboard in its list.
  void open();
  // The window; null before it was first opened.
  RefusedEditsWindow *window() const { return m_window.data(); }

private:
  void follow();

  CustomerRows &m_rows;
  desktop::Connection &m_desktop;
  QPointer<QWidget> m_panel;
  QAction *m_action;
  QPointer<RefusedEditsWindow> m_window;
};
