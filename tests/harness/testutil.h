#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testutil {

// Runs /usr/bin/python3 with a script from tests/fixtures and the given
// arguments; returns its standard output. A non-zero exit fails the test
// through an exception carrying the script's standard error.
QByteArray runPython(const QString &script, const QStringList &arguments);

// Runs an inline Python program (given as text) with the arguments.
QByteArray runPythonCode(const QString &code, const QStringList &arguments);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// Writes a short file and dates it `ageSeconds` back, as an interrupted save
// would have left it that long ago.
void writeAged(const QString &path, int ageSeconds);
// The names in `folder`, hidden ones and folders too, sorted.
QStringList filesIn(const QString &folder);

// A fresh working folder holding an empty "datas", made the current one for
// the object's life: the panel finds its files relative to it.
class WorkingFolder
{
public:
  WorkingFolder();
  ~WorkingFolder();
  QString path() const { return m_dir.path(); }

private:
  QTemporaryDir m_dir;
  QString m_previous;
};

// Collects the diagnostic lines written while it lives.
class DiagnosticCapture
{
public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  QStringList lines;
};

#ifndef _WIN32
// The permission bits of a file or folder (07777 of its mode); -1 when it is missing.
int fileMode(const QString &path);

// The process's umask while it lives, as a user's login would set it.
class Umask
{
public:
  explicit Umask(unsigned mask);
  ~Umask();

private:
  unsigned m_previous;
};

// Files this process writes may not grow beyond `bytes` while it lives, as
// on a full disk (the kernel's refusal is then a failed write, not a signal).
class FileSizeLimit
{
public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();

private:
  unsigned long long m_previous = 0;
};
#endif

} // namespace testutil
