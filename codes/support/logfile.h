#pragma once
#include <QFile>
#include <QString>

// The diagnostic lines kept in a file as well, each with its time, so that a
// user without a terminal can send them when asking for help. The file grows
// to at most `cap` bytes; then it becomes "<path>.1", replacing the one kept
// before, and a new file begins. Both are readable by their owner alone
// (privatefiles.h); a log that an earlier version left readable by others is
// made so when it is opened.
class LogFile
{
public:
  LogFile(const QString &path, qint64 cap);

  // Appends one line. Never throws: a log that cannot be written must not
  // stop what is being logged. Returns the reason when the line was lost.
  QString append(const QString &line);

  QString path() const { return m_file.fileName(); }

private:
  QString open();
  QString makeRoom(qint64 bytes);

  QFile m_file;
  qint64 m_cap;
};

// Sends every diagnostic line to a log file too, beside the standard output
// or the test sink; an empty path stops it. A failure to write the file is
// said once on the standard output, and again only after the file worked.
void setDiagnosticLogFile(const QString &path, qint64 cap);
