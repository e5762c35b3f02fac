#include "codes/xlsx/workbooklock.h"

#include "codes/support/diagnostic.h"
#include "codes/xlsx/error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSysInfo>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Holder
{
  QString host;
  qint64 pid = 0;
  QString time;
};

Holder parseLock(const QByteArray &content)
{
  Holder owner;
  for (const QByteArray &line : content.split('\n')) {
    const int eq = line.indexOf('=');
    if (eq < 0)
      continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 1));
    if (key == "host")
      owner.host = value;
    else if (key == "pid")
      owner.pid = value.toLongLong();
    else if (key == "time")
      owner.time = value;
  }
  return owner;
}

// Whether a process of this host with that id has ended. Unknown means no:
// the lock then goes stale by age alone.
bool processEnded(qint64 pid)
{
#ifdef Q_OS_UNIX
  if (pid <= 0 || static_cast<qint64>(static_cast<pid_t>(pid)) != pid)
    return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#else
  Q_UNUSED(pid);
  return false;
#endif
}

// Age is judged by this process's own clock, from when it first saw a lock's
// content: the time written in the file comes from another machine's clock,
// which need not agree with ours on a shared folder. Remembered across
// attempts, since one attempt waits less than the age that counts.
std::mutex g_seenMutex;
QMap<QString, QPair<QByteArray, Clock::time_point>> g_seen;

Clock::duration unchangedFor(const QString &path, const QByteArray &content)
{
  std::lock_guard<std::mutex> lock(g_seenMutex);
  const Clock::time_point now = Clock::now();
  auto it = g_seen.find(path);
  if (it == g_seen.end() || it->first != content) {
    g_seen.insert(path, {content, now});
    return Clock::duration::zero();
  }
  return now - it->second;
}

QByteArray readAll(const QString &path, bool &exists)
{
  QFile file(path);
  exists = file.open(QIODevice::ReadOnly);
  return exists ? file.readAll() : QByteArray();
}

} // namespace

QString WorkbookLock::pathFor(const QString &workbook)
{
  return workbook + QStringLiteral(".lock");
}

WorkbookLock::WorkbookLock(const QString &path, Timing timing)
    : m_path(path)
{
  const QString host = QSysInfo::machineHostName();
  m_content = QStringLiteral("host=%1\npid=%2\ntime=%3\ntoken=%4\n")
                  .arg(host)
                  .arg(QCoreApplication::applicationPid())
                  .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                  .toUtf8();
  const Clock::time_point deadline = Clock::now() + timing.wait;
  for (;;) {
    QFile file(path);
    // An exclusive create: on a local disk and on SMB only one creator wins.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      const bool written = file.write(m_content) == m_content.size() && file.flush();
      file.close();
      if (written)
        return;
      QFile::remove(path);
      throw xlsx::WorkbookError(QStringLiteral("cannot write the lock file %1: %2").arg(path, file.errorString()).toStdString());
    }
    bool exists = false;
    const QByteArray held = readAll(path, exists);
    if (!exists) {
      // Released in between, or it cannot be made at all (no folder, no
      // right to write there): then only until the deadline.
      if (QFile::exists(path) || Clock::now() >= deadline)
        throw xlsx::WorkbookError(QStringLiteral("cannot create the lock file %1: %2").arg(path, file.errorString()).toStdString());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const Holder owner = parseLock(held);
    const bool dead = owner.host == host && owner.pid != QCoreApplication::applicationPid() && processEnded(owner.pid);
    if (dead || unchangedFor(path, held) >= timing.staleAfter) {
      // WORKAROUND: there is no portable remove-if-unchanged; between this
      // read and the removal another writer could take the stale lock over
      // and be removed in turn. Both saw the same dead lock, so the window
      // is the few microseconds between two takers of one dead lock.
      bool stillThere = false;
      if (readAll(path, stillThere) == held && stillThere) {
        QFile::remove(path);
        diagnostic(
            QStringLiteral("took over the lock %1 left by %2, process %3, since %4").arg(path, owner.host).arg(owner.pid).arg(owner.time));
      }
      continue;
    }
    if (Clock::now() >= deadline)
      throw xlsx::WorkbookLockedError(
          QStringLiteral("the workbook is being saved by %1, process %2 (lock %3, since %4); not saved this time")
              .arg(owner.host.isEmpty() ? QStringLiteral("another program") : owner.host)
              .arg(owner.pid)
              .arg(path, owner.time)
              .toStdString(),
          owner.host.toStdString());
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + QRandomGenerator::global()->bounded(20)));
  }
}

WorkbookLock::~WorkbookLock()
{
  if (stillHeld())
    QFile::remove(m_path);
}

bool WorkbookLock::stillHeld() const
{
  bool exists = false;
  return readAll(m_path, exists) == m_content && exists;
}
