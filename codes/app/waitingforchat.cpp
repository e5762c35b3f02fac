#include "codes/app/waitingforchat.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

WaitingForChat::WaitingForChat(QWidget *panel, QVBoxLayout *layout, desktop::Connection *desktop)
    : m_panel(panel)
    , m_desktop(desktop)
{
  // WORKAROUND: under Wine, a line in Qt's default font that has a Latin
  // letter before "、" and a Chinese character ("QQ、钉钉") crashes in the
  // font fallback; QQ goes last here.
  m_line = new QLabel(QStringLiteral("正在等待聊天窗口:打开微信、企业微信、钉钉、千牛或QQ的聊天窗口,面板会停靠在它的右边。"
                                     "面板隐藏时,点击屏幕右边的小把手(或托盘图标)即可找回。"),
                      layout->parentWidget());
  m_line->setObjectName(QStringLiteral("lb_waiting"));
  m_line->setWordWrap(true);
  m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->insertWidget(0, m_line);
  place();
  // WORKAROUND: an X11 window manager puts its frame around the window only
  // once it is shown, and Qt learns of the frame without telling anyone, or
  // now and then not at all; placed by a frame of no size, the panel's frame
  // would reach past the screen's edge. So the panel is looked at again a
  // few times a second, until its frame is known and in place, for a few
  // seconds at most (a desktop without a window manager gives no frame).
  m_retries = new QTimer(this);
  m_retries->setInterval(100);
  connect(m_retries, &QTimer::timeout, this, [this] {
    if (!m_panel || ++m_tries > 50 || placed()) {
      m_retries->stop();
      return;
    }
    place();
  });
  m_retries->start();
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

QMargins WaitingForChat::qtFrame() const
{
  const QRect client = m_panel->geometry();
  const QRect frame = m_panel->frameGeometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                  frame.bottom() - client.bottom());
}

QMargins WaitingForChat::frame() const
{
  const QMargins known = qtFrame();
  if (!known.isNull() || !m_desktop || !m_panel->isVisible())
    return known;
  try {
    desktop::Desktop &desk = m_desktop->get();
    const desktop::WindowRect outer = desk.windowRect(m_panel->winId());
    const desktop::WindowRect inner = desk.clientRect(m_panel->winId());
    const qreal ratio = m_panel->devicePixelRatioF();
    return QMargins(qRound((inner.left - outer.left) / ratio), qRound((inner.top - outer.top) / ratio),
                    qRound((outer.right - inner.right) / ratio), qRound((outer.bottom - inner.bottom) / ratio));
  } catch (const std::exception &) {
    return known; // no desktop to ask (offscreen): no frame, silently
  }
}

void WaitingForChat::place()
{
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!m_panel || !screen)
    return;
  const QRect client = m_panel->geometry();
  const QMargins border = frame();
  const QSize around(border.left() + border.right(), border.top() + border.bottom());
  const QRect target = placeFor(screen->availableGeometry(), client.size() + around);
  m_panel->resize(target.size() - around);
  // A window's position is its frame's, by the frame that Qt knows.
  const QMargins known = qtFrame();
  m_panel->move(target.topLeft() + QPoint(border.left() - known.left(), border.top() - known.top()));
}

bool WaitingForChat::placed() const
{
  QScreen *screen = QGuiApplication::primaryScreen();
  const QMargins border = frame();
  const QRect outer = m_panel->geometry().marginsAdded(border);
  return m_panel->isVisible() && !border.isNull() && screen && outer == placeFor(screen->availableGeometry(), outer.size());
}
