#pragma once
#include <QImage>
#include <QRect>

// Where a chat program's header shows the chat partner's name, found in the
// pixels of a strip across the top of its window. The strip holds, from the
// left, the program's own columns (a bar of icons, the session list with its
// search box) and then the chat pane, whose header starts with the name at
// its left and ends with buttons at its right. The session list is as wide as
// the user left it, so the name is looked for, not expected at a place.
struct HeaderName
{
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

// Finds the chat pane in `band` (device pixels, the program laid out at
// `scale`, 1.5 at 150%) and the first line of text at its left. The pane is
// what lies right of the last edge between two backgrounds (a divider, or a
// column of another colour), its background the colour its header shows most
// at the right; the name, the first run of text from its left, up to a gap
// wider than a character. A pane that shows no text gives an empty line.
HeaderName findHeaderName(const QImage &band, double scale);
