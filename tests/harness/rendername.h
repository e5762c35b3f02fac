#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testutil {

// How a chat program draws a chat partner's name in its header: the region's
// size, the font family and pixel size, and the colours.
struct HeaderStyle
{
  int width;
  int height;
  QString family;
  int pixelSize;
  QColor background;
  QColor ink;
};

// The header regions of the supported chat programs (350x30, 360x45,
// 272x25), each in WenQuanYi Zen Hei and in Noto Sans CJK: six styles.
QVector<HeaderStyle> headerStyles();

// The fonts headerStyles() needs that the machine does not have.
QStringList missingHeaderFonts();

// The name drawn as a chat header draws it: left, vertically centred, smoothed.
QImage renderHeader(const QString &name, const HeaderStyle &style);

// Names like real users': Chinese names of two to four characters, with
// suffixes such as 老板 or 经理, Latin nicknames, digits, and "[淘宝网会员]".
QStringList sampleNames();

} // namespace testutil
