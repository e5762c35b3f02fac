#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <map>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

// What the user must know about or act on, each cause said once. Each has its
// text, seriousness and place on the line in the table in statusline.cpp.
enum class StatusCause {
  WorkbookUnreadable,  // a newer version on disk cannot be read
  WorkbookNotSaved,    // saves fail and are being retried
  LockHeldElsewhere,   // another writer holds the workbook's lock
  ServerRefused,       // the team's server turns the panel away
  EditsRefused,        // edits the team's server will never take (detail: how many)
  CacheDamaged,        // the team's copy on this machine was damaged (detail: where it is kept, edits in it)
  EditsWaitingLong,    // edits have waited long for the team's server (detail: minutes)
  EditsKeptHere,       // edits wait on this machine for the team's server
  ServerNotTaking,     // the team's server is reached but takes no edits for now (detail: its words)
  EditsElsewhere,      // edits wait in the copy of another server or team (detail: how many)
  EditReplaced,        // a colleague's later edit replaced one of this panel's
  RecognitionNotSetUp, // no engine can read names
  ServiceFails,        // the recognition service fails
  NameUnread,          // the chat's name area read as nothing
};

// The panel's status line, under its buttons: one line per cause present,
// in Chinese, most serious first, gone when its cause is. A cause that is
// already shown is not said again; a serious one, when it first appears, is
// also handed to `serious` (the tray's notification).
class StatusLine : public QObject
{
  Q_OBJECT
public:
  StatusLine(QWidget *parent, QVBoxLayout *layout);

  // Shows `cause`; `detail` fills the text where it has a place for one (the
  // lock's holder, a count, the place of a damaged copy).
  void raise(StatusCause cause, const QString &detail = QString());
  // A button under the line, named `objectName`, that runs `act` and shows
  // while `cause` does: the next step its line names (查看). `text` may hold
  // a mnemonic; `description` is what a tooltip and a screen reader say.
  QPushButton *addAction(StatusCause cause, const QString &objectName, const QString &text, const QString &description,
                         std::function<void()> act);
  void clear(StatusCause cause);
  bool isShown(StatusCause cause) const;
  // What the line shows now, a line per cause.
  QString text() const;
  // The program's or a library's own words about the causes shown, which
  // the line keeps behind its 详情 button; empty when there are none.
  QString details() const;
  // A short note beside the line, gone after `milliseconds` or at the next
  // note ("已保存" after an edit was stored).
  void flash(const QString &text, int milliseconds);
  // The note shown now; empty when none.
  QString flashed() const;

  // The line's text for `cause`, with `detail` where it has a place for one.
  static QString textOf(StatusCause cause, const QString &detail);
  // Whether `cause` is also handed to `serious` when it first appears.
  static bool isSerious(StatusCause cause);

signals:
  void serious(const QString &text);

private:
  void update();

  std::map<std::size_t, QString> m_shown; // by the cause's place in the table: the line's order
  QPointer<QLabel> m_label;
  std::map<std::size_t, QString> m_details; // the technical words, by the cause's place
  QPointer<QLabel> m_flash;
  QPointer<QWidget> m_buttons; // the row of the actions and 详情
  QHBoxLayout *m_buttonRow = nullptr;
  std::map<std::size_t, QPointer<QPushButton>> m_actions; // by the cause's place
  QPointer<QToolButton> m_detailsButton;
  QPointer<QLabel> m_detailsLabel;
  QTimer *m_flashTimer = nullptr;
};
