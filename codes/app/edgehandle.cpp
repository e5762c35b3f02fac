#include "codes/app/edgehandle.h"

#include "platform/screenpixels.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

EdgeHandle::EdgeHandle(QWidget *panel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_panel(panel)
{
  // Not a child of the panel's window: a window owned by a hidden window is
  // hidden with it, or kept back by the window manager.
  setObjectName(QStringLiteral("edgeHandle"));
  setWindowTitle(QStringLiteral("Velinde 把手"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kWidth, kHeight);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Velinde:点击显示面板"));
  setAccessibleName(QStringLiteral("显示 Velinde 面板"));
  if (panel)
    panel->installEventFilter(this);
}

QRect EdgeHandle::placeFor(const QRect &available, const QRect &panel, const QSize &size)
{
  const int x = available.x() + available.width() - size.width();
  const int highest = available.y();
  const int lowest = std::max(highest, available.y() + available.height() - size.height());
  const int y = std::clamp(panel.y() + (panel.height() - size.height()) / 2, highest, lowest);
  return QRect(QPoint(x, y), size);
}

void EdgeHandle::showBeside(const QRect &panel)
{
  QScreen *screen = screenHolding(panel);
  const QRect available = screen ? screen->availableGeometry() : panel;
  setGeometry(placeFor(available, panel, size()));
  show();
  raise();
}

bool EdgeHandle::eventFilter(QObject *watched, QEvent *event)
{
  // The event's type first: a window being destroyed still sends events
  // (its children leaving), when it is no longer a widget to compare as one.
  const QEvent::Type type = event->type();
  if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::Close) || watched != m_panel)
    return false;
  switch (type) {
  case QEvent::Show:
    hide();
    break;
  case QEvent::Hide:
    // A spontaneous hide is the window manager's (a minimised panel, another
    // virtual desktop): the user knows where the panel went.
    if (!event->spontaneous())
      showBeside(m_panel->frameGeometry());
    break;
  case QEvent::Close:
    // The panel's close ends the program; nothing should appear on the way.
    m_panel->removeEventFilter(this);
    m_panel = nullptr;
    hide();
    break;
  default:
    break;
  }
  return false;
}

void EdgeHandle::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The style sheet's accent, a shade darker while pressed and lighter under
  // the mouse, so that it reads as something to click.
  const QColor fill = m_pressed ? QColor(0x18, 0x6e, 0x69) : m_hovered ? QColor(0x26, 0xa3, 0x9b) : QColor(0x1f, 0x8a, 0x84);
  const QRectF area = rect();
  painter.fillRect(area, fill);
  // A darker edge on the three sides that face the screen, so that the strip
  // stands out from a window of the same colour behind it.
  painter.setPen(QPen(QColor(0x0f, 0x4d, 0x4a), 1));
  painter.drawLine(QPointF(0.5, 0), QPointF(0.5, area.height()));
  painter.drawLine(QPointF(0, 0.5), QPointF(area.width(), 0.5));
  painter.drawLine(QPointF(0, area.height() - 0.5), QPointF(area.width(), area.height() - 0.5));

  // A chevron pointing left, where the panel comes from.
  QPen pen(Qt::white);
  pen.setWidthF(2);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  const qreal middle = area.height() / 2;
  const qreal tip = area.width() * 0.34;
  const qreal back = area.width() * 0.66;
  const QPointF chevron[] = {{back, middle - 6}, {tip, middle}, {back, middle + 6}};
  painter.drawPolyline(chevron, 3);
  // Two grip marks above and below it, as on a drawer's pull, on whole
  // pixels so that they stay sharp.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::white, 1));
  const int left = qRound(tip);
  const int right = qRound(back);
  const int centre = qRound(middle);
  for (const int y : {centre - 16, centre - 13, centre + 13, centre + 16})
    painter.drawLine(left, y, right, y);
}

void EdgeHandle::mousePressEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton)
    return;
  m_pressed = true;
  update();
}

void EdgeHandle::mouseReleaseEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton || !m_pressed)
    return;
  m_pressed = false;
  update();
  if (rect().contains(event->pos()))
    emit clicked();
}

void EdgeHandle::enterEvent(QEvent *)
{
  m_hovered = true;
  update();
}

void EdgeHandle::leaveEvent(QEvent *)
{
  m_hovered = false;
  update();
}
