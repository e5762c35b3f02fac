#include "codes/app/termination.h"

#include "codes/support/diagnostic.h"

#include <QPointer>
#include <QWidget>

#ifndef _WIN32
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber)
{
  // Only async-signal-safe work here: the event loop reads the byte. The
  // socket does not block, so a burst of signals cannot hang the handler.
  const int savedErrno = errno;
  const char byte = static_cast<char>(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

} // namespace

void closeOnTermination(QWidget *window)
{
  if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
    diagnostic(QStringLiteral("cannot watch for the end of the session: closing by a signal skips the backup"));
    return;
  }
  auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
  const QPointer<QWidget> target(window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [target](QSocketDescriptor) {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
    diagnostic(QStringLiteral("asked to end (signal %1): closing the panel").arg(int(byte)));
    if (target)
      target->close();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
    ::sigaction(signalNumber, &action, nullptr);
}
#else
void closeOnTermination(QWidget *) {}
#endif
