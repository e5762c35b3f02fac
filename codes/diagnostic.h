#pragma once
#include <QString>

// Writes one line to the diagnostic output: the process's standard output,
// plain text, no levels, no time stamps.
void diagnostic(const QString &line);
