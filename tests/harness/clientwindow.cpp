#include "tests/harness/clientwindow.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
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
    return {QColor(30, 30, 30), QColor(38, 38, 38), QColor(50, 50, 50), QColor(110, 110, 110), QColor(50, 50, 50),
            QColor(25, 25, 25), QColor(220, 220, 220), QColor(45, 45, 45), QColor(150, 150, 150)};
  return {QColor(46, 46, 46), QColor(247, 247, 247), QColor(226, 226, 226), QColor(153, 153, 153), QColor(214, 214, 214),
          QColor(245, 245, 245), QColor(0, 0, 0), QColor(213, 213, 213), QColor(120, 120, 120)};
}

int paneLeftOf(const ClientLayout &layout)
{
  return layout.sessionList ? kNavWidth + layout.listWidth + 1 : 0;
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
  QImage image(px(layout.windowWidth), px(kTop), QImage::Format_RGB32);
  image.fill(c.pane);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const int paneLeft = paneLeftOf(layout);
  if (layout.sessionList) {
    painter.fillRect(QRect(0, 0, px(kNavWidth), image.height()), c.nav);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 160, 200));
    painter.drawRoundedRect(QRectF(px(12), px(16), px(32), px(32)), px(4), px(4)); // the user's own picture
    painter.fillRect(QRect(px(kNavWidth), 0, px(layout.listWidth), image.height()), c.list);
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
    painter.fillRect(QRect(px(kNavWidth + layout.listWidth), 0, std::max(1, px(1)), image.height()), c.divider);
  }
  // The header: the name, the "…" button, the window's own buttons, the line.
  painter.setPen(Qt::NoPen);
  painter.setBrush(c.icon);
  for (int dot = 0; dot < 3; ++dot)
    painter.drawEllipse(QPointF(px(layout.windowWidth - 40 + 7 * dot), px(30)), px(1.6), px(1.6));
  painter.setPen(QPen(c.icon, std::max(1, px(1))));
  const int buttons = layout.windowWidth - 3 * 36;
  painter.drawLine(QPointF(px(buttons + 13), px(14)), QPointF(px(buttons + 23), px(14)));
  painter.drawRect(QRectF(px(buttons + 36 + 13), px(9), px(10), px(10)));
  painter.drawLine(QPointF(px(buttons + 72 + 13), px(9)), QPointF(px(buttons + 72 + 23), px(19)));
  painter.drawLine(QPointF(px(buttons + 72 + 23), px(9)), QPointF(px(buttons + 72 + 13), px(19)));
  painter.fillRect(QRect(px(paneLeft), px(kHeader), image.width() - px(paneLeft), std::max(1, px(1))), c.line);
  painter.end();

  HeaderStyle style{nameRoomOf(layout), px(30), layout.family, px(layout.namePixelSize), c.pane, c.ink, 0};
  const QImage name = renderHeader(shown, style);
  const QPoint at(px(paneLeft + 20), px(15));
  QPainter(&image).drawImage(at, name);
  if (nameBox) {
    // Where its ink is, as far from the background as text is told by.
    QRect ink;
    for (int y = 0; y < name.height(); ++y)
      for (int x = 0; x < name.width(); ++x)
        if (std::abs(qGray(name.pixel(x, y)) - qGray(c.pane.rgb())) > 40)
          ink |= QRect(x, y, 1, 1);
    *nameBox = ink.translated(at);
  }
  return image;
}

QStringList clientKinds()
{
  return {QStringLiteral("list200"),  QStringLiteral("list300"),  QStringLiteral("list420"), QStringLiteral("window700"),
          QStringLiteral("window1300"), QStringLiteral("window1900"), QStringLiteral("scale125"), QStringLiteral("scale150"),
          QStringLiteral("scale200"), QStringLiteral("dark"),     QStringLiteral("dash"),    QStringLiteral("emoji"),
          QStringLiteral("cut"),      QStringLiteral("separate")};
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
