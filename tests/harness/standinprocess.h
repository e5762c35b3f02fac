#pragma once

#include "platform/desktop.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// A stand-in chat program (standin_chat) in a process of its own: started
// with its window's title, class and partner, it prints "ready 0x<window>",
// then a line for each key, paste and command it receives. The lines arrive
// while the event loop runs, or while start() waits.
class StandInChat
{
public:
  StandInChat();
  // Ends the process: asked to quit first, killed if it does not.
  ~StandInChat();
  StandInChat(const StandInChat &) = delete;
  StandInChat &operator=(const StandInChat &) = delete;

  // Starts the program and waits up to a minute for its window. False, with
  // what it printed on standard error in error(), when none came.
  bool start(const QString &program, const QStringList &arguments);
  QString error() const { return m_error; }
  desktop::WindowHandle window() const { return m_window; }

  // Sends a command line; the stand-in answers each with "done COMMAND".
  void command(const QString &line);
  // The lines printed so far.
  const QStringList &lines() const { return m_lines; }
  // The first line from index `from` on that starts with `prefix`, running
  // the event loop for up to `milliseconds` until one comes; empty if none.
  QString waitForLine(const QString &prefix, int from = 0, int milliseconds = 10000);

private:
  QProcess m_process;
  QByteArray m_pending;
  QStringList m_lines;
  QString m_error;
  desktop::WindowHandle m_window = 0;
};
