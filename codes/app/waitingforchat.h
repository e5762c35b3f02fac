#pragma once
#include "platform/desktop.h"

#include <QLabel>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QTimer;
class QVBoxLayout;
class QWidget;

// The panel before the first chat window docks it: whole at the right edge
// of the primary screen, with a line at its top that says what it waits for
// and how to find it again once it hides. Both end with this object: the
// line goes, and the panel stays where it is until it docks.
class WaitingForChat : public QObject
{
  Q_OBJECT
public:
  // `panel` is the panel's window; the line goes at the top of `layout`.
  // `desktop` (the GUI thread's, optional) tells the window manager's frame
  // where Qt has not learnt of it; it is connected only then.
  WaitingForChat(QWidget *panel, QVBoxLayout *layout, desktop::Connection *desktop = nullptr);
  ~WaitingForChat() override;

  // Where a panel whose frame is `frame` large goes on a screen whose free
  // area is `available` (Qt's pixels): the frame's top right corner at the
  // area's, and no wider or taller than the area.
  static QRect placeFor(const QRect &available, const QSize &frame);

  // The line at the top of the panel (lb_waiting).
  QLabel *line() const { return m_line; }

private:
  // Places the panel by its frame as far as the frame is known.
  void place();
  // Whether the panel shows with a known frame where place() puts it.
  bool placed() const;
  // The frame around the panel as Qt knows it.
  QMargins qtFrame() const;
  // The frame around the panel: Qt's, or the desktop's where Qt knows of
  // none; none before the window shows.
  QMargins frame() const;

  QPointer<QWidget> m_panel;
  QPointer<QLabel> m_line;
  desktop::Connection *m_desktop;
  QTimer *m_retries = nullptr;
  int m_tries = 0;
};
