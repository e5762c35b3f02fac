#include "codes/app/waitingforchat.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

WaitingForChat::WaitingForChat(QWidget *panel, QVBoxLayout *layout)
    : m_panel(panel)
{
  m_line = new QLabel(QStringLiteral("正在等待聊天窗口:打开微信、企业微信、QQ、钉钉或千牛的聊天窗口,面板会停靠在它的右边。"
                                     "面板隐藏时,点击屏幕右边的小把手(或托盘图标)即可找回。"),
                      layout->parentWidget());
  m_line->setObjectName(QStringLiteral("lb_waiting"));
  m_line->setWordWrap(true);
  m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->insertWidget(0, m_line);
  place();
  // WORKAROUND: an X11 window manager puts its frame around the window only
  // once it is shown, and Qt knows the frame's size from then on; placed by
  // a frame of no size, the panel's frame would reach past the screen's
  // edge. The first paint comes after the frame, so the panel is placed
  // again then, once.
  panel->installEventFilter(this);
}

WaitingForChat::~WaitingForChat()
{
  delete m_line.data();
}

QRect WaitingForChat::placeFor(const QRect &available, const QSize &frame)
{
  const QSize size(std::min(frame.width(), available.width()), std::min(frame.height(), available.height()));
  return QRect(QPoint(available.x() + available.width() - size.width(), available.y()), size);
}

void WaitingForChat::place()
{
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!m_panel || !screen)
    return;
  const QRect client = m_panel->geometry();
  const QRect frame = m_panel->frameGeometry();
  const QSize border(frame.width() - client.width(), frame.height() - client.height());
  const QRect target = placeFor(screen->availableGeometry(), client.size() + border);
  m_panel->resize(target.size() - border);
  // A window's position is its frame's.
  m_panel->move(target.topLeft());
}

bool WaitingForChat::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == m_panel && event->type() == QEvent::Paint) {
    m_panel->removeEventFilter(this);
    // After the paint, not in the middle of it.
    QTimer::singleShot(0, this, [this] { place(); });
  }
  return false;
}
