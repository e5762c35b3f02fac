#include "codes/settings/namemarker.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

QRect clientRegionOf(const QRect &selection, const QSize &shown, const QSize &image, double displayScale)
{
  const QRect within = selection.intersected(QRect(QPoint(0, 0), shown));
  if (within.isEmpty() || image.isEmpty() || displayScale <= 0)
    return {};
  const double perX = double(image.width()) / shown.width() / displayScale;
  const double perY = double(image.height()) / shown.height() / displayScale;
  // A hair of slack, so that an edge that falls on a pixel's border in
  // exact arithmetic does not take in the next pixel by rounding.
  const auto down = [](double v) { return static_cast<int>(std::floor(v + 1e-6)); };
  const auto up = [](double v) { return static_cast<int>(std::ceil(v - 1e-6)); };
  const int left = down(within.x() * perX);
  const int top = down(within.y() * perY);
  const int right = up((within.x() + within.width()) * perX);
  const int bottom = up((within.y() + within.height()) * perY);
  return QRect(left, top, right - left, bottom - top);
}

// The picture, with the rectangle being drawn on it.
class NameMarkerCanvas : public QWidget
{
public:
  NameMarkerCanvas(const QImage &picture, const QSize &shown, double devicePixelRatio, QWidget *parent)
      : QWidget(parent)
  {
    // Scaled once, at the screen's pixels, rather than on every repaint of a drag.
    m_picture = QPixmap::fromImage(picture.scaled(shown * devicePixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_picture.setDevicePixelRatio(devicePixelRatio);
    setFixedSize(shown);
    setCursor(Qt::CrossCursor);
  }

  QRect selection() const { return m_selection; }
  void setSelection(const QRect &rect)
  {
    m_selection = rect.normalized().intersected(this->rect());
    update();
    if (changed)
      changed();
  }

  std::function<void()> changed;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    if (m_selection.isEmpty())
      return;
    // The rest dimmed and a line just outside the rectangle: what is inside
    // shows as it is, so the user sees the whole name is in.
    painter.setClipRegion(QRegion(rect()).subtracted(m_selection));
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    painter.setClipping(false);
    painter.setPen(QPen(QColor(230, 0, 0), 1));
    painter.drawRect(m_selection.adjusted(-1, -1, 0, 0));
  }
  void mousePressEvent(QMouseEvent *event) override
  {
    if (event->button() != Qt::LeftButton)
      return;
    m_anchor = event->pos();
    m_dragging = true;
    setSelection(QRect(m_anchor, QSize()));
  }
  // The press's own flag rather than the event's buttons: not every source of
  // move events carries them.
  void mouseMoveEvent(QMouseEvent *event) override
  {
    if (m_dragging)
      setSelection(spanning(m_anchor, event->pos()));
  }
  void mouseReleaseEvent(QMouseEvent *event) override
  {
    if (!m_dragging || event->button() != Qt::LeftButton)
      return;
    m_dragging = false;
    setSelection(spanning(m_anchor, event->pos()));
  }

private:
  // From one corner to the other, however dragged; a pixel's corner each, so
  // a drag of 300 pixels marks 300.
  static QRect spanning(const QPoint &a, const QPoint &b)
  {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
  }

  QPixmap m_picture;
  QRect m_selection;
  QPoint m_anchor;
  bool m_dragging = false;
};

NameMarker::NameMarker(const QImage &picture, double displayScale, QWidget *parent)
    : QDialog(parent)
    , m_picture(picture.size())
    , m_displayScale(displayScale)
{
  setWindowTitle(QStringLiteral("标出名字位置"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  // At the screen's own pixels the picture looks as the window does; a
  // larger one is scaled down to leave room for the hint and the buttons.
  QSizeF shown = QSizeF(picture.size()) / ratio;
  if (screen) {
    const QSizeF room = QSizeF(screen->availableGeometry().size()) * 0.9 - QSizeF(0, 120);
    if (shown.width() > room.width() || shown.height() > room.height())
      shown = shown.scaled(room, Qt::KeepAspectRatio);
  }
  const QSize shownSize(std::max(1, static_cast<int>(shown.width())), std::max(1, static_cast<int>(shown.height())));

  auto *hint = new QLabel(QStringLiteral("按住鼠标左键拖出一个框,框住聊天对象的名字。"), this);
  hint->setObjectName(QStringLiteral("lb_markHint"));
  m_canvas = new NameMarkerCanvas(picture, shownSize, ratio, this);
  m_canvas->setObjectName(QStringLiteral("wd_markPicture"));
  m_canvas->changed = [this] { selectionChanged(); };
  m_accept = new QPushButton(QStringLiteral("确定"), this);
  m_accept->setObjectName(QStringLiteral("bt_markAccept"));
  m_accept->setDefault(true);
  auto *cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("bt_markCancel"));
  cancel->setAutoDefault(false);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_accept);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(hint);
  layout->addWidget(m_canvas, 0, Qt::AlignCenter);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  selectionChanged();
}

NameMarker::~NameMarker() = default;

QWidget *NameMarker::canvas() const
{
  return m_canvas;
}

QRect NameMarker::selection() const
{
  return m_canvas->selection();
}

void NameMarker::setSelection(const QRect &rect)
{
  m_canvas->setSelection(rect);
}

QRect NameMarker::region() const
{
  return clientRegionOf(m_canvas->selection(), m_canvas->size(), m_picture, m_displayScale);
}

void NameMarker::selectionChanged()
{
  // A click without a drag marks nothing a name could stand in.
  const QRect marked = m_canvas->selection();
  m_accept->setEnabled(marked.width() >= 4 && marked.height() >= 4 && !region().isEmpty());
}
