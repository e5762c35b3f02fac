#pragma once
#include <QString>
#include <functional>

// Writes one line to the diagnostic output: the process's standard output,
// plain text, no levels, no time stamps.
void diagnostic(const QString &line);

// Sends the lines elsewhere instead (tests read them); an empty function
// restores standard output.
void setDiagnosticSink(std::function<void(const QString &)> sink);

// Also hands every line to `tee` (the log file), after the output above; an
// empty function ends that.
void setDiagnosticTee(std::function<void(const QString &)> tee);
