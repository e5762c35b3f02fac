/*
 * Hands each line to the sink, or to standard output when none is set, and then to the tee if
 * there is one. One mutex guards both functions and keeps lines from different threads whole.
 */
#include "codes/support/diagnostic.h"

#include <cstdio>
#include <mutex>

namespace {
std::function<void(const QString &)> &sink()
{
  static std::function<void(const QString &)> instance;
  return instance;
}

std::function<void(const QString &)> &tee()
{
  static std::function<void(const QString &)> instance;
  return instance;
}

// The watcher thread writes lines too.
std::mutex &lineLock()
{
  static std::mutex instance;
  return instance;
}
} // namespace

void diagnostic(const QString &line)
{
  // Held while the sink and the tee run: neither may call diagnostic() or the setters, because
  // this mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> lock(lineLock());
  if (sink()) {
    sink()(line);
  } else {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (tee())
    tee()(line);
}

void setDiagnosticSink(std::function<void(const QString &)> replacement)
{
  std::lock_guard<std::mutex> lock(lineLock());
  sink() = std::move(replacement);
}

void setDiagnosticTee(std::function<void(const QString &)> replacement)
{
  std::lock_guard<std::mutex> lock(lineLock());
  tee() = std::move(replacement);
}
