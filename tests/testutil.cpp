#include "testutil.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace testutil {

static QByteArray runProcess(const QStringList &arguments)
{
  QProcess process;
  process.start(QStringLiteral(VELINDE_PYTHON), arguments);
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
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace testutil
