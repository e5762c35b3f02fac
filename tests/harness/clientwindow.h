#pragma once
#include "tests/harness/rendername.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testutil {

// How a chat program of today lays out the top of its window, in logical
// pixels at 100%: a bar of icons 56 wide, the session list (with its search
// box and "+" button) as wide as the user dragged it, a 1-pixel divider,
// then the chat pane whose 60-pixel header shows the partner's name 20 pixels
// in from its left, a "…" button at its right and a line under it. A separate
// chat window has no icon bar and no session list. The Win32 stand-in draws
// the same.
struct ClientLayout
{
  int windowWidth = 1000;
  int listWidth = 300;
  double scale = 1.0;
  bool dark = false;
  bool sessionList = true;
  QString family = QStringLiteral("WenQuanYi Zen Hei");
  int namePixelSize = 16;
};

// The top 70 logical pixels of such a window's client area, at the layout's
// scale, showing `shown` as the partner's name; `nameBox`, when given, is
// where the name was drawn.
QImage renderClientTop(const QString &shown, const ClientLayout &layout, QRect *nameBox = nullptr);

// The widest a name shows in the layout's header before the program cuts it
// with "…", in device pixels.
int nameRoomOf(const ClientLayout &layout);

// One header of the layout test set: its kind, the name, what the header shows
// of it, and the layout.
struct ClientSample
{
  QString kind;
  QString name;
  QString shown;
  ClientLayout layout;
};

// The kinds, in order: session lists 200, 300 and 420 wide; windows 700,
// 1300 and 1900 wide; 125%, 150% and 200%; dark; names with dashes or 一
// (dashNames()); emoji (where hasEmojiFont()); cut; a separate chat window.
QStringList clientKinds();
QVector<ClientSample> clientSamples();

} // namespace testutil
