#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>

class QLabel;
class QVBoxLayout;
class QWidget;

// What the user must know about or act on, each cause said once.
enum class StatusCause
{
  WorkbookUnreadable,  // a newer version on disk cannot be read
  WorkbookNotSaved,    // saves fail and are being retried
  LockHeldElsewhere,   // another writer holds the workbook's lock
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
  // lock's holder).
  void raise(StatusCause cause, const QString &detail = QString());
  void clear(StatusCause cause);
  bool isShown(StatusCause cause) const { return m_shown.count(cause) > 0; }
  // What the line shows now, a line per cause.
  QString text() const;

  static QString textOf(StatusCause cause, const QString &detail);
  static bool isSerious(StatusCause cause);

signals:
  void serious(const QString &text);

private:
  void update();

  std::map<StatusCause, QString> m_shown; // by cause, in the order above
  QPointer<QLabel> m_label;
};
