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

  // A bar this high across the whole window, above the icon bar, the session
  // list and the pane (0: none), as Qianniu's 接待中心 draws it: the
  // program's logo and name "接待中心", a search box, the seller's account
  // and its "在线" state, tool icons and the window's buttons, a line under it.
  int topBar = 0;
  // A black layer of this strength (0 to 1) over the whole window top, and
  // under the menu and the search list when they are shown.
  double dim = 0;
  // The program's own menu: a panel from the window's left (below the top
  // bar) over the session list and the pane's left, its right side `covers`
  // characters into the name, its close button × at its top right, over the
  // name's first character. The rest of the name shows.
  bool menu = false;
  // "正在输入…" on a line under the name, which moves up for it.
  bool typing = false;
  // A list of search results dropped from the top bar's search box over the
  // header's left part, its right side `covers` characters into the name
  // (drawn only with a top bar, which holds the search box).
  bool searchList = false;
  double covers = 1;
};

// The top 70 logical pixels of such a window's client area, at the layout's
// scale, showing `shown` as the partner's name, with the top bar above them
// when there is one (70 + topBar pixels); `nameBox`, when given, is where the
// name was drawn.
QImage renderClientTop(const QString &shown, const ClientLayout &layout, QRect *nameBox = nullptr);

// `top`, as renderClientTop() draws it, continued down to `height` device
// pixels: each column goes on as its last row shows it, as the icon bar, the
// session list, the divider and the pane (and a menu over them) go on down
// the window.
QImage continuedDown(const QImage &top, int height);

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
