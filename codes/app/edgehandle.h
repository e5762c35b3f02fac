#pragma once
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QScreen;

// The way back to the panel on a desktop without a tray: while the panel
// hides (no chat in front), a narrow strip stays at the right edge of the
// screen it last docked on, level with where it was, always on top. A click
// on it asks for the panel back. It never takes the focus, neither when it
// shows nor when it is clicked, so the window in front stays in front.
class EdgeHandle : public QWidget
{
  Q_OBJECT
public:
  // Its size in Qt's pixels: narrow enough to cover nothing that matters,
  // tall enough to find and hit.
  static constexpr int kWidth = 14;
  static constexpr int kHeight = 64;

  // Follows `panel`: shown at the screen's edge whenever the panel is
  // hidden by the program (not when the window manager hides it, as for a
  // minimised window), hidden whenever the panel shows, and gone with it.
  explicit EdgeHandle(QWidget *panel);

  // Where a handle of `size` goes beside a panel whose frame was `panel`, on
  // a screen whose free area is `available` (all in Qt's pixels): flush with
  // the area's right edge, centred on the panel's height, wholly inside.
  static QRect placeFor(const QRect &available, const QRect &panel, const QSize &size);

  // Shows the handle for the panel's frame rectangle `panel`, on the screen
  // that holds it (the primary screen when none does).
  void showBeside(const QRect &panel);

signals:
  // The user clicked the handle.
  void clicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QPointer<QWidget> m_panel;
  bool m_pressed = false;
  bool m_hovered = false;
};
