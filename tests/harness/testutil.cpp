/*
 * Gives tests what they need from outside: Python runs, whole files, and objects that change the
 * state of the whole process for a while. A step that cannot be done throws std::runtime_error
 * naming the script or path, so the test stops at the cause; fileMode answers -1 instead. The
 * scoped objects make their change on construction and undo it on destruction. That state is
 * shared by the whole process, so two of a kind must end in the reverse order of their start.
 */
#include "tests/harness/testutil.h"

#include "codes/support/diagnostic.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <stdexcept>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace testutil {

static QByteArray runProcess(const QStringList &arguments)
{
  QProcess process;
  process.start(QStringLiteral(VELINDE_PYTHON), arguments);
  // waitForFinished is also false when Python never started. The exit status comes before the
  // code, because a crashed process has no meaningful exit code.
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error("python failed: " + arguments.join(QLatin1Char(' ')).toStdString() + "\n" +
                             process.readAllStandardError().toStdString());
  return process.readAllStandardOutput();
}

QByteArray runPython(const QString &script, const QStringList &arguments)
{
  return runProcess(QStringList{QStringLiteral(VELINDE_FIXTURES "/") + script} + arguments);
}

QByteArray runPythonCode(const QString &code, const QStringList &arguments)
{
  return runProcess(QStringList{QStringLiteral("-c"), code} + arguments);
}

QByteArray readFile(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  // A short write counts as a failure too, so a test never goes on with half a file.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

void writeAged(const QString &path, int ageSeconds)
{
  writeFile(path, "partial");
  QFile file(path);
  // ReadWrite keeps the content, where WriteOnly would empty it. The date is set after writeFile
  // has closed the file, or that write would renew it.
  if (!file.open(QIODevice::ReadWrite) ||
      !file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime))
    throw std::runtime_error("cannot age " + path.toStdString());
}

QStringList filesIn(const QString &folder)
{
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

WorkingFolder::WorkingFolder()
    : m_previous(QDir::currentPath())
{
  // "datas" is relative, so the folder must be the current one before mkpath.
  if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()) || !QDir().mkpath(QStringLiteral("datas")))
    throw std::runtime_error("cannot set up a working folder");
}

WorkingFolder::~WorkingFolder()
{
  // Runs before m_dir is destroyed, so the folder is no longer the current one when it is removed.
  QDir::setCurrent(m_previous);
}

DiagnosticCapture::DiagnosticCapture()
{
  setDiagnosticSink([this](const QString &line) { lines << line; });
}

DiagnosticCapture::~DiagnosticCapture()
{
  // The sink holds this object's address, so it must not outlive it.
  setDiagnosticSink({});
}

#ifndef _WIN32
int fileMode(const QString &path)
{
  struct stat st
  {
  };
  if (stat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  return static_cast<int>(st.st_mode & 07777);
}

Umask::Umask(unsigned mask)
    : m_previous(umask(static_cast<mode_t>(mask)))
{
}

Umask::~Umask()
{
  umask(static_cast<mode_t>(m_previous));
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  m_previous = limit.rlim_cur;
  // Only the soft limit drops; the hard one stays, so the destructor may raise it again without
  // privileges.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
    throw std::runtime_error("cannot limit the file size");
}

FileSizeLimit::~FileSizeLimit()
{
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = m_previous;
  setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

} // namespace testutil
