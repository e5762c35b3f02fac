/*
 * A line goes to the installed sink if there is one; otherwise it is written to standard output as
 * UTF-8 and flushed at once, so none waits in a buffer.
 */
#include "diagnostic.h"

#include <cstdio>

namespace {
std::function<void(const QString &)> &sink()
{
  static std::function<void(const QString &)> instance;
  return instance;
}
} // namespace

void diagnostic(const QString &line)
{
  if (sink()) {
    sink()(line);
    return;
  }
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void setDiagnosticSink(std::function<void(const QString &)> replacement)
{
  sink() = std::move(replacement);
}
