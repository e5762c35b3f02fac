#pragma once
#include <QRect>

class QScreen;

// The desktop seam speaks device pixels: what Windows and X11 report for other
// programs' windows. Qt places its own windows in its scaled pixels, which
// differ from device pixels once the display scale is not 100%.

// Lets Qt lay out the panel at Windows' display scale, sharp and whole at
// 125%, 150% and 200% (not rounded to whole factors). Called before the
// application object is made.
void useDisplayScaling();

// The rectangle in Qt's pixels that Qt shows at `device`, a rectangle in
// device pixels: scaled by the screen that holds its top-left corner (or the
// primary screen when none does).
QRect logicalRect(const QRect &device);

// The screen that shows most of `rect` (Qt's pixels); the primary screen when
// none shows any of it (a panel docked to a chat that reaches past the edge).
QScreen *screenHolding(const QRect &rect);
