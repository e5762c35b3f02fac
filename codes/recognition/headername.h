#pragma once
#include <QImage>
#include <QRect>

// Where a chat program's header shows the chat partner's name, found in the
// pixels of a strip across the top of its window. The header holds, from the
// left, the program's own columns (a bar of icons, the session list with its
// search box) and then the chat pane, whose header starts with the name at
// its left and ends with buttons at its right. The session list is as wide as
// the user left it, so the name is looked for, not expected at a place; and
// some programs draw a bar across the whole window above all of it (the
// program's logo and name, the user's account, tools), as high as they like,
// so the header is looked for below such bars.
struct HeaderName
{
  QRect band;        // the strip's rows the header was looked for in: below any bar across the window
  int paneLeft = -1; // the chat pane's first column; -1 when no pane was found
  QRect line;        // the name's first line of text, its ink only; empty when none
  QRect crop;        // the line with background around it, as the engines read it
  // Something stands over the header: ink in the pane left of the name (a
  // pop-up's edge or button, a menu), or a dimming layer over the window.
  // Such a header names no one.
  bool covered = false;
  // The name begins at the pane's left margin, with nothing but background
  // before it: where a name begins, not after an icon, a button or a gap.
  bool atMargin = false;
  // How far the name's ink stands from the pane's background, in grey levels;
  // a dimming layer lowers it.
  int contrast = 0;
};

// Finds the chat pane in `strip` (device pixels, the program laid out at
// `scale`, 1.5 at 150%) and the first line of text at its left. The header is
// the `bandHeight` rows (device pixels) below the bars across the strip's
// whole width, or from its top when there are none: a bar is rows with no
// divider down them whose bottom edge runs across the window, and under which
// the window's columns start. The pane is what lies right of the last edge
// between two backgrounds (a divider, or a column of another colour), its
// background the colour its header shows most at the right; the name, the
// first run of text from its left, up to a gap wider than a character. A pane
// that shows no text gives an empty line; a name that something stands over
// gives `covered`, with its line and crop still set.
HeaderName findHeaderName(const QImage &strip, double scale, int bandHeight);

// The bars across a window's top that findHeaderName() looks below end within
// this many logical pixels of the strip's top: a strip for it holds the band
// and this much more.
inline constexpr int kBarsAtMost = 100;

// Below this contrast a name is taken for one under a dimming layer. Names
// drawn as the programs draw them stand 186 grey levels or more from their
// background (dark themes; light ones 231), under a black layer of 60% (50%
// in a dark theme) 98 at most, under 40% in a dark theme 112 at least. A
// lighter layer is told from the same window's earlier contrast instead.
inline constexpr int kCoveredContrast = 105;
