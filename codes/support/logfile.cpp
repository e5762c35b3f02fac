/*
 * Writes time-stamped lines to a file that is opened on the first append and moved aside when the
 * next line would pass the cap. setDiagnosticLogFile() keeps one such file in a shared target and
 * installs writeToLog() as the diagnostic tee, which appends under the target's lock. Failures
 * travel up as text, an empty string meaning success.
 */
#include "codes/support/logfile.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/privatefiles.h"

#include <QDateTime>
#include <cstdio>
#include <memory>
#include <mutex>

LogFile::LogFile(const QString &path, qint64 cap)
    : m_file(path)
    , m_cap(cap)
{
}

QString LogFile::append(const QString &line)
{
  const QByteArray bytes = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8() + line.toUtf8() + '\n';
  if (const QString failure = makeRoom(bytes.size()); !failure.isEmpty())
    return failure;
  // Flushed line by line, so a full disk shows here and a crash of the program loses no earlier
  // line. The reason is fetched before close(), which clears it.
  if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
    const QString failure = m_file.errorString();
    m_file.close(); // opened afresh for the next line
    return failure;
  }
  return QString();
}

QString LogFile::open()
{
  // The lines name customers: the file is the user's alone from the start.
  try {
    privatefiles::createFile(m_file.fileName());
  } catch (const FileWriteError &e) {
    return QString::fromUtf8(e.what());
  }
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
    return m_file.errorString();
  return QString();
}

QString LogFile::makeRoom(qint64 bytes)
{
  if (!m_file.isOpen())
    if (const QString failure = open(); !failure.isEmpty())
      return failure;
  // With a cap of 100 and 90 bytes in the file, a line of 10 still fits and one of 11 starts a new
  // file. An empty file takes a line of whatever length, since moving it aside would gain no room.
  if (m_file.size() == 0 || m_file.size() + bytes <= m_cap)
    return QString();
  // Closed first: Windows renames no open file.
  m_file.close();
  const QString older = m_file.fileName() + QStringLiteral(".1");
  QFile::remove(older);
  if (!QFile::rename(m_file.fileName(), older))
    return QStringLiteral("cannot rename %1 to %2").arg(m_file.fileName(), older);
  return open();
}

namespace {
struct LogTarget
{
  std::mutex lock;
  std::unique_ptr<LogFile> file;
  bool failing = false;
};

LogTarget &target()
{
  static LogTarget instance;
  return instance;
}

void writeToLog(const QString &line)
{
  LogTarget &log = target();
  std::lock_guard<std::mutex> guard(log.lock);
  // A line from another thread can arrive after the file was dropped and before the tee is
  // removed.
  if (!log.file)
    return;
  const QString failure = log.file->append(line);
  if (!failure.isEmpty() && !log.failing) {
    // Straight to the standard output: through the diagnostic output, the
    // complaint would be logged again into the same broken file.
    const QByteArray text = QStringLiteral("the log file %1 cannot be written: %2").arg(log.file->path(), failure).toUtf8();
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
  }
  log.failing = !failure.isEmpty();
}
} // namespace

void setDiagnosticLogFile(const QString &path, qint64 cap)
{
  {
    LogTarget &log = target();
    std::lock_guard<std::mutex> guard(log.lock);
    log.file = path.isEmpty() ? nullptr : std::make_unique<LogFile>(path, cap);
    log.failing = false;
  }
  // Called after the target's lock is released: diagnostic() takes its own lock first and this one
  // second, so taking them here in the opposite order could deadlock.
  setDiagnosticTee(path.isEmpty() ? std::function<void(const QString &)>() : writeToLog);
}
