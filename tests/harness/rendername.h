#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testutil {

// How a chat program draws a chat partner's name in its header: the region's
// size, the font family and pixel size, the colours, and the space left of
// the name.
struct HeaderStyle
{
  int width;
  int height;
  QString family;
  int pixelSize;
  QColor background;
  QColor ink;
  int margin = 12;
};

// The header regions of the supported chat programs (350x30, 360x45,
// 272x25), each in WenQuanYi Zen Hei and in Noto Sans CJK: six styles.
QVector<HeaderStyle> headerStyles();

// The style in a dark theme: light ink on a dark background.
HeaderStyle darkStyle(HeaderStyle style);

// The style on a screen scaled by `factor` (1.25 for 125%): the region, the
// margin and the font grow with it.
HeaderStyle scaledStyle(HeaderStyle style, double factor);

// The fonts headerStyles() needs that the machine does not have.
QStringList missingHeaderFonts();

// Whether the machine has the colour emoji font that the headers draw emoji
// with (Noto Color Emoji), and Qt can draw it: never on Windows.
bool hasEmojiFont();

// The name drawn as a chat header draws it: left, vertically centred, smoothed.
// Emoji are drawn in colour from the emoji font, as chat programs draw them
// from their own sets; without that font, in whatever font Qt finds for them.
QImage renderHeader(const QString &name, const HeaderStyle &style);

// Names like real users': Chinese names of two to four characters, with
// suffixes such as 老板 or 经理, Latin nicknames, digits and phone numbers,
// look-alike characters (门, 闫, 阅, dashes and 一), and "[淘宝网会员]".
QStringList sampleNames();

// Remark names that join a name and a place or a trade with a dash (－, —, –
// or -), and names with 一 in them, which reads like a dash.
QStringList dashNames();

// Names with colour emoji before, after or between their characters.
QStringList emojiNames();

// Names of 8 to 19 characters, longer than a narrow header shows, some of
// them beginning with "【VIP】" or joined with a dash.
QStringList longNames();

// One header of the test set: its kind, the name, what the header shows of it
// (the name, or its start cut with "…"), and how it is drawn.
struct HeaderSample
{
  QString kind;
  QString name;
  QString shown;
  HeaderStyle style;
};

// The kinds of headers, in the order headerSamples() gives them: "plain",
// "dark", "dash", "emoji", "cut", "scale125", "scale150", "scale200".
QStringList headerKinds();

// Every sample of every kind. Emoji headers only where hasEmojiFont().
QVector<HeaderSample> headerSamples();

// Whether a read is right for a header that shows `shown`: the same letters
// and digits (as looseNameKey compares them), and cut short exactly when the
// header is, so that no visible character is missing or read as dots.
bool readsAs(const QString &read, const QString &shown);

} // namespace testutil
