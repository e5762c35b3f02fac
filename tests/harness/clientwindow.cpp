#include "tests/harness/clientwindow.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testutil {

namespace {

constexpr int kNavWidth = 56;
constexpr int kHeader = 60;
constexpr int kTop = 70;

struct Colours
{
  QColor nav, list, search, searchText, divider, pane, ink, line, icon;
};

Colours coloursOf(bool dark)
{
  if (dark)
    return {QColor(30, 30, 30), QColor(38, 38, 38),    QColor(50, 50, 50), QColor(110, 110, 110), QColor(50, 50, 50),
            QColor(25, 25, 25), QColor(220, 220, 220), QColor(45, 45, 45), QColor(150, 150, 150)};
  return {QColor(46, 46, 46),    QColor(247, 247, 247), QColor(226, 226, 226), QColor(153, 153, 153), QColor(214, 214, 214),
          QColor(245, 245, 245), QColor(0, 0, 0),       QColor(213, 213, 213), QColor(120, 120, 120)};
}

int paneLeftOf(const ClientLayout &layout)
{
  return layout.sessionList ? kNavWidth + layout.listWidth + 1 : 0;
}

// The colours of the parts drawn over the header: the top bar, a menu or a
// dropped list, their shadow.
struct Overlay
{
  QColor bar, barLine, barInk, barMuted, box, panel, border, hover, mark, highlight;
};

Overlay overlayOf(bool dark)
{
  if (dark)
    return {QColor(40, 40, 40), QColor(58, 58, 58), QColor(225, 225, 225), QColor(140, 140, 140), QColor(56, 56, 56),
            QColor(44, 44, 44), QColor(66, 66, 66), QColor(62, 62, 62),    QColor(200, 200, 200), QColor(52, 60, 76)};
  return {QColor(255, 255, 255), QColor(229, 229, 229), QColor(34, 34, 34),    QColor(140, 140, 140), QColor(242, 242, 242),
          QColor(255, 255, 255), QColor(214, 214, 214), QColor(234, 234, 234), QColor(96, 96, 96),    QColor(232, 240, 254)};
}

// Where the search box of the top bar starts, in logical pixels.
constexpr int kBarSearchLeft = 136;
constexpr int kBarSearchWidth = 220;

QFont fontOf(const ClientLayout &layout, double logicalSize)
{
  QFont font(layout.family);
  font.setPixelSize(static_cast<int>(std::lround(logicalSize * layout.scale)));
  return font;
}

// Qianniu's bar across the window: the logo and "接待中心", the search box,
// the seller's account and state, tools and the window's buttons, a line at
// its bottom. `height` in device pixels.
void drawTopBar(QPainter &painter, const ClientLayout &layout, int height)
{
  const double s = layout.scale;
  const auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
  const Overlay o = overlayOf(layout.dark);
  const int width = px(layout.windowWidth);
  const double middle = layout.topBar / 2.0;
  painter.fillRect(QRect(0, 0, width, height), o.bar);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 106, 0));
  painter.drawRoundedRect(QRectF(px(14), px(middle - 14), px(28), px(28)), px(6), px(6));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(px(28), px(middle)), px(7), px(7));
  painter.setFont(fontOf(layout, 15));
  painter.setPen(o.barInk);
  painter.drawText(QRect(px(50), 0, px(84), height), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("接待中心"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(o.box);
  painter.drawRoundedRect(QRectF(px(kBarSearchLeft), px(middle - 14), px(kBarSearchWidth), px(28)), px(14), px(14));
  painter.setFont(fontOf(layout, 12));
  painter.setPen(o.barMuted);
  painter.drawText(QRect(px(kBarSearchLeft + 32), px(middle - 14), px(150), px(28)), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("搜索联系人、订单"));
  painter.setPen(QPen(o.barMuted, std::max(1, px(1.5))));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(px(kBarSearchLeft + 17), px(middle - 1)), px(5), px(5));
  // The account, its state and the tools, from the right.
  const int account = layout.windowWidth - 380;
  painter.setBrush(QColor(120, 160, 200));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(px(account + 12), px(middle)), px(12), px(12));
  painter.setFont(fontOf(layout, 13));
  painter.setPen(o.barInk);
  painter.drawText(QRect(px(account + 30), 0, px(100), height), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("tb_小店:小美"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(82, 196, 26));
  painter.drawEllipse(QPointF(px(account + 134), px(middle)), px(4), px(4));
  painter.setFont(fontOf(layout, 12));
  painter.setPen(o.barMuted);
  painter.drawText(QRect(px(account + 142), 0, px(40), height), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("在线"));
  painter.setPen(QPen(o.barMuted, std::max(1, px(1.5))));
  painter.setBrush(Qt::NoBrush);
  for (int tool = 0; tool < 3; ++tool)
    painter.drawRoundedRect(QRectF(px(account + 184 + 30 * tool), px(middle - 8), px(16), px(16)), px(3), px(3));
  const int buttons = layout.windowWidth - 3 * 36;
  painter.setPen(QPen(o.barMuted, std::max(1, px(1))));
  painter.drawLine(QPointF(px(buttons + 13), px(middle)), QPointF(px(buttons + 23), px(middle)));
  painter.drawRect(QRectF(px(buttons + 36 + 13), px(middle - 5), px(10), px(10)));
  painter.drawLine(QPointF(px(buttons + 72 + 13), px(middle - 5)), QPointF(px(buttons + 72 + 23), px(middle + 5)));
  painter.drawLine(QPointF(px(buttons + 72 + 23), px(middle - 5)), QPointF(px(buttons + 72 + 13), px(middle + 5)));
  const int line = std::max(1, px(1));
  painter.fillRect(QRect(0, height - line, width, line), o.barLine);
}

// A soft shadow right of a panel whose right side is at `x` (device
// pixels), from `top` down to `bottom`.
void drawShadowRight(QPainter &painter, int x, int top, int bottom, double scale)
{
  const int width = std::max(3, static_cast<int>(std::lround(6 * scale)));
  for (int i = 0; i < width; ++i)
    painter.fillRect(QRect(x + 1 + i, top, 1, bottom - top), QColor(0, 0, 0, 50 * (width - i) / width));
}

// How far into `shown`, drawn in `font` from x = 0, its first `characters`
// characters reach (a fraction takes that share of the next one).
double reachInto(const QString &shown, const QFont &font, double characters)
{
  const QFontMetricsF metrics(font);
  const QVector<uint> codePoints = shown.toUcs4();
  const int whole = std::min(static_cast<int>(characters), codePoints.size());
  const double part = characters - whole;
  const double head = metrics.horizontalAdvance(QString::fromUcs4(codePoints.constData(), whole));
  if (whole >= codePoints.size() || part <= 0)
    return head;
  return head + part * metrics.horizontalAdvance(QString::fromUcs4(codePoints.constData() + whole, 1));
}

} // namespace

int nameRoomOf(const ClientLayout &layout)
{
  // The header keeps room for its buttons at the right.
  return static_cast<int>(std::lround((layout.windowWidth - paneLeftOf(layout) - 20 - 120) * layout.scale));
}

QImage renderClientTop(const QString &shown, const ClientLayout &layout, QRect *nameBox)
{
  const double s = layout.scale;
  const auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
  const Colours c = coloursOf(layout.dark);
  const int bar = layout.topBar > 0 ? px(layout.topBar) : 0;
  const int height = px(kTop);
  QImage image(px(layout.windowWidth), bar + height, QImage::Format_RGB32);
  image.fill(c.pane);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (bar > 0)
    drawTopBar(painter, layout, bar);
  // The window's columns, below the bar.
  painter.translate(0, bar);
  const int paneLeft = paneLeftOf(layout);
  if (layout.sessionList) {
    painter.fillRect(QRect(0, 0, px(kNavWidth), height), c.nav);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 160, 200));
    painter.drawRoundedRect(QRectF(px(12), px(16), px(32), px(32)), px(4), px(4)); // the user's own picture
    painter.fillRect(QRect(px(kNavWidth), 0, px(layout.listWidth), height), c.list);
    painter.setBrush(c.search);
    painter.drawRoundedRect(QRectF(px(kNavWidth + 12), px(18), px(layout.listWidth - 56), px(28)), px(4), px(4));
    painter.drawRoundedRect(QRectF(px(kNavWidth + layout.listWidth - 36), px(18), px(26), px(28)), px(4), px(4));
    QFont small(layout.family);
    small.setPixelSize(px(13));
    painter.setFont(small);
    painter.setPen(c.searchText);
    painter.drawText(QRect(px(kNavWidth + 40), px(18), px(80), px(28)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("搜索"));
    painter.setPen(QPen(c.ink, px(1.5)));
    const QPointF plus(px(kNavWidth + layout.listWidth - 23), px(32));
    painter.drawLine(plus - QPointF(px(6), 0), plus + QPointF(px(6), 0));
    painter.drawLine(plus - QPointF(0, px(6)), plus + QPointF(0, px(6)));
    painter.fillRect(QRect(px(kNavWidth + layout.listWidth), 0, std::max(1, px(1)), height), c.divider);
  }
  // The header: the name, the "…" button, the window's own buttons (in the
  // top bar when there is one), the line.
  painter.setPen(Qt::NoPen);
  painter.setBrush(c.icon);
  for (int dot = 0; dot < 3; ++dot)
    painter.drawEllipse(QPointF(px(layout.windowWidth - 40 + 7 * dot), px(30)), px(1.6), px(1.6));
  if (bar == 0) {
    painter.setPen(QPen(c.icon, std::max(1, px(1))));
    const int buttons = layout.windowWidth - 3 * 36;
    painter.drawLine(QPointF(px(buttons + 13), px(14)), QPointF(px(buttons + 23), px(14)));
    painter.drawRect(QRectF(px(buttons + 36 + 13), px(9), px(10), px(10)));
    painter.drawLine(QPointF(px(buttons + 72 + 13), px(9)), QPointF(px(buttons + 72 + 23), px(19)));
    painter.drawLine(QPointF(px(buttons + 72 + 23), px(9)), QPointF(px(buttons + 72 + 13), px(19)));
  }
  painter.fillRect(QRect(px(paneLeft), px(kHeader), image.width() - px(paneLeft), std::max(1, px(1))), c.line);

  HeaderStyle style{nameRoomOf(layout), px(30), layout.family, px(layout.namePixelSize), c.pane, c.ink, 0};
  const QImage name = renderHeader(shown, style);
  // A line under the name moves it up, as the programs centre the two lines.
  const QPoint at(px(paneLeft + 20), layout.typing ? px(4) : px(15));
  painter.drawImage(at, name);
  if (layout.typing) {
    painter.setFont(fontOf(layout, 12));
    painter.setPen(c.searchText);
    painter.drawText(QRect(px(paneLeft + 20), px(34), px(200), px(18)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("正在输入…"));
  }
  painter.resetTransform();

  if (layout.dim > 0)
    painter.fillRect(image.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * std::min(1.0, layout.dim)))));
  const Overlay o = overlayOf(layout.dark);
  const QFont nameFont = fontOf(layout, layout.namePixelSize);
  // The right side of a menu or a list over the name: `covers` characters in.
  const int reach = at.x() + static_cast<int>(std::lround(reachInto(shown, nameFont, layout.covers)));
  const int line = std::max(1, px(1));
  if (layout.menu) {
    const QRect panel(0, bar, reach, image.height() - bar);
    painter.fillRect(panel, o.panel);
    painter.fillRect(QRect(reach - line, bar, line, panel.height()), o.border);
    drawShadowRight(painter, reach - 1, bar, image.height(), s);
    painter.setFont(fontOf(layout, 15));
    painter.setPen(o.barInk);
    painter.drawText(QRect(px(20), bar, px(160), px(kHeader)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("快捷短语"));
    painter.setFont(fontOf(layout, 13));
    painter.setPen(o.barMuted);
    painter.drawText(QRect(px(20), bar + px(kHeader + 4), px(160), px(20)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("常用"));
    // Its close button, hovered: a round patch with the × on it.
    const QPointF close(reach - px(16), bar + at.y() + px(15));
    painter.setPen(Qt::NoPen);
    painter.setBrush(o.hover);
    painter.drawEllipse(close, px(12), px(12));
    painter.setPen(QPen(o.mark, std::max(1.0, 1.5 * s)));
    painter.drawLine(close + QPointF(-px(5), -px(5)), close + QPointF(px(5), px(5)));
    painter.drawLine(close + QPointF(px(5), -px(5)), close + QPointF(-px(5), px(5)));
  }
  if (layout.searchList && bar > 0) {
    // From under the search box, over the bar's bottom and down past the
    // header: the results, the first of them picked.
    const int left = px(kBarSearchLeft);
    const int top = px(layout.topBar / 2.0 + 16);
    const QRect list(left, top, std::max(px(60), reach - left), image.height() - top);
    painter.fillRect(list, o.panel);
    painter.fillRect(QRect(list.left(), list.top(), list.width(), line), o.border);
    painter.fillRect(QRect(list.left(), list.top(), line, list.height()), o.border);
    painter.fillRect(QRect(list.right() - line + 1, list.top(), line, list.height()), o.border);
    drawShadowRight(painter, list.right(), list.top() + px(4), image.height(), s);
    const QStringList results = {QStringLiteral("李四"), QStringLiteral("李四的小店"), QStringLiteral("李思思")};
    for (int i = 0; i < results.size(); ++i) {
      const int rowTop = top + px(8 + 52 * i);
      if (i == 0)
        painter.fillRect(QRect(list.left() + line, rowTop - px(4), list.width() - 2 * line, px(52)), o.highlight);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(120 + 30 * i, 160, 200));
      painter.drawEllipse(QPointF(left + px(30), rowTop + px(22)), px(16), px(16));
      painter.setFont(fontOf(layout, 14));
      painter.setPen(o.barInk);
      painter.drawText(QRect(left + px(56), rowTop + px(4), list.width(), px(20)), Qt::AlignLeft | Qt::AlignVCenter, results[i]);
      painter.setFont(fontOf(layout, 12));
      painter.setPen(o.barMuted);
      painter.drawText(QRect(left + px(56), rowTop + px(24), list.width(), px(18)), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("联系人"));
    }
  }
  painter.end();
  if (nameBox) {
    // Where its ink is, as far from the background as text is told by.
    QRect ink;
    for (int y = 0; y < name.height(); ++y)
      for (int x = 0; x < name.width(); ++x)
        if (std::abs(qGray(name.pixel(x, y)) - qGray(c.pane.rgb())) > 40)
          ink |= QRect(x, y, 1, 1);
    *nameBox = ink.translated(at + QPoint(0, bar));
  }
  return image;
}

QImage continuedDown(const QImage &top, int height)
{
  QImage image = top.copy(0, 0, top.width(), height);
  const int drawn = std::min(top.height(), height);
  if (drawn <= 0)
    return image;
  const QRgb *last = reinterpret_cast<const QRgb *>(top.constScanLine(drawn - 1));
  for (int y = drawn; y < height; ++y)
    std::copy(last, last + top.width(), reinterpret_cast<QRgb *>(image.scanLine(y)));
  return image;
}

QStringList clientKinds()
{
  return {QStringLiteral("list200"),    QStringLiteral("list300"),    QStringLiteral("list420"),  QStringLiteral("window700"),
          QStringLiteral("window1300"), QStringLiteral("window1900"), QStringLiteral("scale125"), QStringLiteral("scale150"),
          QStringLiteral("scale200"),   QStringLiteral("dark"),       QStringLiteral("dash"),     QStringLiteral("emoji"),
          QStringLiteral("cut"),        QStringLiteral("separate")};
}

QVector<ClientSample> clientSamples()
{
  const QStringList families = {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")};
  QVector<ClientSample> samples;
  const auto add = [&](const char *kind, const QStringList &names, ClientLayout layout) {
    for (const QString &family : families) {
      layout.family = family;
      for (const QString &name : names) {
        QFont font(family);
        font.setPixelSize(static_cast<int>(std::lround(layout.namePixelSize * layout.scale)));
        const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, nameRoomOf(layout));
        samples.append({QString::fromLatin1(kind), name, shown, layout});
      }
    }
  };
  const QStringList names = sampleNames();
  for (const int list : {200, 300, 420}) {
    ClientLayout layout;
    layout.listWidth = list;
    add(QStringLiteral("list%1").arg(list).toLatin1().constData(), names, layout);
  }
  for (const int width : {700, 1300, 1900}) {
    ClientLayout layout;
    layout.windowWidth = width;
    layout.listWidth = width == 700 ? 250 : 300;
    add(QStringLiteral("window%1").arg(width).toLatin1().constData(), names, layout);
  }
  for (const double scale : {1.25, 1.5, 2.0}) {
    ClientLayout layout;
    layout.scale = scale;
    add(QStringLiteral("scale%1").arg(static_cast<int>(scale * 100)).toLatin1().constData(), names, layout);
  }
  ClientLayout dark;
  dark.dark = true;
  add("dark", names, dark);
  add("dash", dashNames(), ClientLayout());
  if (hasEmojiFont())
    add("emoji", emojiNames(), ClientLayout());
  // Long names in windows narrow enough that the header cuts them, at two
  // widths so that they are cut at different places.
  for (const int width : {560, 620}) {
    ClientLayout narrow;
    narrow.windowWidth = width;
    narrow.listWidth = 260;
    for (const QString &family : families) {
      narrow.family = family;
      for (const QString &name : longNames()) {
        QFont font(family);
        font.setPixelSize(narrow.namePixelSize);
        const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, nameRoomOf(narrow));
        if (shown != name)
          samples.append({QStringLiteral("cut"), name, shown, narrow});
      }
    }
  }
  ClientLayout separate;
  separate.sessionList = false;
  separate.windowWidth = 600;
  add("separate", names, separate);
  return samples;
}

} // namespace testutil
