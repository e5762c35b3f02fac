#include "platform/screenpixels.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

void useDisplayScaling()
{
#ifdef Q_OS_WIN
  // Windows' display scale is the one the user chose (125% and 150% are
  // common on laptops), so Qt follows it exactly.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
  // An X11 server's reported density is often not what the user chose (Xvfb
  // claims 100 dpi), so there Qt scales only when asked, by QT_SCALE_FACTOR.
}

QRect logicalRect(const QRect &device)
{
  // A Qt 5 screen keeps its top-left corner in device pixels and scales the
  // rest by its factor.
  QScreen *holder = QGuiApplication::primaryScreen();
  for (QScreen *screen : QGuiApplication::screens()) {
    const QRect scaled = screen->geometry();
    const qreal factor = screen->devicePixelRatio();
    const QRect native(scaled.topLeft(), QSize(qRound(scaled.width() * factor), qRound(scaled.height() * factor)));
    if (native.contains(device.topLeft())) {
      holder = screen;
      break;
    }
  }
  if (!holder)
    return device;
  // Each edge is rounded to the nearest of Qt's pixels, so that no edge lands
  // more than half of one off, however the corner and the size round.
  const QPoint origin = holder->geometry().topLeft();
  const qreal factor = holder->devicePixelRatio();
  const auto scaled = [&](const QPoint &point) {
    return origin + QPoint(qRound((point.x() - origin.x()) / factor), qRound((point.y() - origin.y()) / factor));
  };
  const QPoint topLeft = scaled(device.topLeft());
  const QPoint end = scaled(device.topLeft() + QPoint(device.width(), device.height()));
  return QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()));
}

QScreen *screenHolding(const QRect &rect)
{
  QScreen *best = QGuiApplication::primaryScreen();
  qint64 bestArea = 0;
  for (QScreen *screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(rect);
    const qint64 area = qint64(common.width()) * common.height();
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best;
}
