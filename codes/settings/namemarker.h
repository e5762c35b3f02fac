#pragma once
#include <QDialog>
#include <QImage>
#include <QRect>
#include <QSize>

class NameMarkerCanvas;
class QPushButton;

// `selection`, a rectangle drawn on a picture of a window's client area that
// shows the `image` pixels (device pixels) at the size `shown`, in the
// window's client pixels at 100% on a display of scale `displayScale`: the
// smallest such rectangle that covers it, cut to the picture. Empty when
// the selection is.
QRect clientRegionOf(const QRect &selection, const QSize &shown, const QSize &image, double displayScale);

// "标出名字位置": a still picture of a chat window's client area, on which the
// user drags a rectangle over the partner's name. 确定 accepts once a
// rectangle is drawn; 取消 rejects.
class NameMarker : public QDialog
{
  Q_OBJECT
public:
  // `picture` is the client area as captured, in device pixels, of a window
  // on a display of scale `displayScale`. It is shown at the screen's own
  // pixels, or scaled down to fit the screen when it is larger.
  NameMarker(const QImage &picture, double displayScale, QWidget *parent = nullptr);
  ~NameMarker() override;

  // The widget the picture is drawn on: a drag there from one corner to the
  // other marks the rectangle.
  QWidget *canvas() const;
  // The rectangle marked, in the canvas's coordinates; empty when none.
  QRect selection() const;
  // Marks `rect` (the canvas's coordinates, cut to it) as a drag would.
  void setSelection(const QRect &rect);
  // The rectangle marked, in the window's client pixels at 100%: what 确定
  // accepts. Empty when none is marked.
  QRect region() const;

private:
  void selectionChanged();

  NameMarkerCanvas *m_canvas = nullptr;
  QPushButton *m_accept = nullptr;
  QSize m_picture;
  double m_displayScale = 1.0;
};
