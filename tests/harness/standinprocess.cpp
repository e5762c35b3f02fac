/*
 * Runs a child process and talks to it in lines of text. One handler gathers its output into a
 * list, which start() and waitForLine() search while they keep that handler running.
 */
#include "tests/harness/standinprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

StandInChat::StandInChat()
{
  QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
    m_pending += m_process.readAllStandardOutput();
    int end;
    // A read can end inside a line; the rest stays in m_pending, so only whole lines are decoded
    // and no UTF-8 character is split.
    while ((end = m_pending.indexOf('\n')) >= 0) {
      m_lines << QString::fromUtf8(m_pending.left(end));
      m_pending.remove(0, end + 1);
    }
  });
}

StandInChat::~StandInChat()
{
  if (m_process.state() == QProcess::NotRunning)
    return;
  m_process.write("quit\n");
  if (!m_process.waitForFinished(3000)) {
    m_process.kill();
    m_process.waitForFinished();
  }
}

bool StandInChat::start(const QString &program, const QStringList &arguments)
{
  m_process.start(program, arguments);
  // A loaded machine with a window manager to wake can take seconds.
  QElapsedTimer clock;
  clock.start();
  while (m_lines.isEmpty() && m_process.state() != QProcess::NotRunning && clock.elapsed() < 60000)
    m_process.waitForReadyRead(100);
  const QString ready = m_lines.value(0);
  if (!ready.startsWith(QLatin1String("ready 0x"))) {
    m_error = QStringLiteral("the stand-in chat window did not start: %1")
                  .arg(QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
    return false;
  }
  // The prefix has eight characters: "ready 0x2a" leaves "2a", which is 42. Unparsable text gives
  // 0, hence false.
  m_window = ready.mid(8).toULongLong(nullptr, 16);
  return m_window != 0;
}

void StandInChat::command(const QString &line)
{
  m_process.write((line + QLatin1Char('\n')).toUtf8());
  m_process.waitForBytesWritten(5000);
}

QString StandInChat::waitForLine(const QString &prefix, int from, int milliseconds)
{
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    // Each round searches again from `from`, so lines that came before the call count too.
    for (int i = from; i < m_lines.size(); ++i)
      if (m_lines[i].startsWith(prefix))
        return m_lines[i];
    if (clock.elapsed() >= milliseconds)
      return QString();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}
