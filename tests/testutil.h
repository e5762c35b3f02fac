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

} // namespace testutil
