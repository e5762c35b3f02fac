#include "codes/app/singleinstance.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

SingleInstance::SingleInstance(const QString &lockPath, const QString &requestPath, QObject *parent)
    : QObject(parent)
    , m_lockPath(lockPath)
    , m_requestPath(requestPath)
    , m_lock(lockPath)
{
  QDir().mkpath(QFileInfo(lockPath).absolutePath());
  // A running panel renews nothing: the lock is stale only when its process
  // is gone, which QLockFile tells by the process id it holds.
  m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
  if (m_lock.tryLock(0)) {
    // A request left before this start, by a start that found the last
    // panel ending, asks for nothing now.
    QFile::remove(m_requestPath);
    m_watcher = new QFileSystemWatcher(this);
    // The folder, not the file: a watched file that is removed is no longer
    // watched, and the request is removed each time it is taken.
    m_watcher->addPath(QFileInfo(m_requestPath).absolutePath());
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::takeRequest);
    return true;
  }
  if (m_lock.error() != QLockFile::LockFailedError) {
    diagnostic(QStringLiteral("cannot make the lock file %1; another panel in this folder would not be noticed").arg(m_lockPath));
    return true;
  }
  try {
    replaceFileAtomically(m_requestPath, QByteArrayLiteral("show\n"));
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
  qint64 pid = 0;
  QString host, application;
  m_lock.getLockInfo(&pid, &host, &application);
  diagnostic(QStringLiteral("a panel runs in this folder already (process %1): it was asked to come forward").arg(pid));
  return false;
}

void SingleInstance::takeRequest()
{
  if (!QFileInfo::exists(m_requestPath))
    return;
  QFile::remove(m_requestPath);
  emit showRequested();
}
