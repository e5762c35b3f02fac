#pragma once
// Shared by the fuzz targets: a scratch folder for the readers that take a
// path, and quiet diagnostics (every refused input would print a line).
#include "codes/support/diagnostic.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A private folder for this process, in memory where the system has one
// (the readers sync what they write, which is slow on a disk).
inline QDir scratch()
{
  static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/velinde-fuzz-XXXXXX")
                                                                     : QDir::tempPath() + QStringLiteral("/velinde-fuzz-XXXXXX"));
  if (!dir.isValid()) {
    std::fprintf(stderr, "no scratch folder: %s\n", qPrintable(dir.errorString()));
    std::abort();
  }
  return QDir(dir.path());
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write the scratch file %s\n", qPrintable(path));
    std::abort();
  }
}

inline void quietDiagnostics()
{
  static const bool done = [] {
    setDiagnosticSink([](const QString &) {});
    return true;
  }();
  (void)done;
}

// A property of the code under test does not hold: report it as a crash.
[[noreturn]] inline void fail(const QString &what)
{
  std::fprintf(stderr, "property violated: %s\n", qPrintable(what));
  std::abort();
}

} // namespace fuzz
