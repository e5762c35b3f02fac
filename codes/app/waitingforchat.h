#pragma once
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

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
  WaitingForChat(QWidget *panel, QVBoxLayout *layout);
  ~WaitingForChat() override;

  // Where a panel whose frame is `frame` large goes on a screen whose free
  // area is `available` (Qt's pixels): the frame's top right corner at the
  // area's, and no wider or taller than the area.
  static QRect placeFor(const QRect &available, const QSize &frame);

  // The line at the top of the panel (lb_waiting).
  QLabel *line() const { return m_line; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Places the panel by its frame as far as the frame is known.
  void place();

  QPointer<QWidget> m_panel;
  QPointer<QLabel> m_line;
};
