/*
 * Creates a customer workbook with example labels on request, shows a note about it in the window,
 * and turns termination signals into an ordinary close of that window. A path that is already
 * taken is left untouched, and a workbook error becomes a diagnostic and a false result. Outside
 * Windows, the signal handler only writes the signal number to a socket pair; a notifier in the
 * event loop reads it and closes the window, so the closing work never runs inside the handler.
 */
#include "firststart.h"

#include "diagnostic.h"
#include "ui_ui_main.h"
#include "xlsxCaoZuo.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#ifndef _WIN32
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

QStringList exampleLabels()
{
  return {QStringLiteral("微信"), QStringLiteral("姓"),     QStringLiteral("名"),
          QString(),              QStringLiteral("职位"),   QStringLiteral("留言"),
          QStringLiteral("手机号"), QStringLiteral("家庭住址"), QStringLiteral("评分")};
}

bool startExampleWorkbook(const QString &path)
{
  // exists() is false for a dangling link too; such a name is not ours to fill.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
    return false;
  KeHuGuanLi kh(path);
  // The gap stays a cell that is not there, as a spreadsheet program leaves it.
  const QStringList labels = exampleLabels();
  // List indexes start at 0 and sheet columns at 1: index 4 goes to column 5, while the empty
  // label at index 3 leaves column 4 unassigned.
  for (int column = 0; column < labels.size(); ++column)
    if (!labels[column].isEmpty())
      kh.ws->assign(1, column + 1, labels[column], WriteMode::PlainText);
  kh.ws->freezeAtB2();
  kh.save();
  return true;
}

// False covers three outcomes: the option was not given, the path was taken, or the workbook
// failed; only the last writes a diagnostic.
bool startExampleWorkbookIfAsked(const QStringList &arguments, const QString &path)
{
  if (!arguments.contains(kExampleWorkbookOption))
    return false;
  try {
    if (!startExampleWorkbook(path))
      return false;
  } catch (const WorkbookError &e) {
    diagnostic(QStringLiteral("cannot start the example workbook %1: %2").arg(path, QString::fromUtf8(e.what())));
    return false;
  }
  diagnostic(QStringLiteral("a new customer workbook with example labels: %1").arg(QDir::current().absoluteFilePath(path)));
  return true;
}

void showNewWorkbookNote(Ui_MainWindow *ui, const QString &path)
{
  const QString absolutePath = QDir::current().absoluteFilePath(path);
  auto *note = new QLabel(QStringLiteral("新建了客户表格 %1,第一行是示例标签,可点“Excel表”修改。")
                              .arg(QDir::toNativeSeparators(absolutePath)),
                          ui->centralwidget);
  note->setObjectName(QStringLiteral("lb_note"));
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Index 0 places the note above whatever the layout already holds.
  ui->verticalLayout->insertWidget(0, note);
}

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
  // The pair is created once; a later call finds a valid descriptor and reuses it.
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
  // The handlers are installed last, so the socket pair and its reader exist before a signal can
  // reach them.
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
    ::sigaction(signalNumber, &action, nullptr);
}
#else
void closeOnTermination(QWidget *)
{
}
#endif
