#include "tests/harness/rendername.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

namespace testutil {

namespace {
const QString kWenQuanYi = QStringLiteral("WenQuanYi Zen Hei");
const QString kNoto = QStringLiteral("Noto Sans CJK SC");
} // namespace

QVector<HeaderStyle> headerStyles()
{
  QVector<HeaderStyle> styles;
  for (const QString &family : {kWenQuanYi, kNoto}) {
    styles.append({350, 30, family, 16, QColor(0xf5, 0xf5, 0xf5), QColor(0x00, 0x00, 0x00)});
    styles.append({360, 45, family, 20, QColor(0xff, 0xff, 0xff), QColor(0x19, 0x19, 0x19)});
    styles.append({272, 25, family, 14, QColor(0xee, 0xf0, 0xf4), QColor(0x33, 0x33, 0x33)});
  }
  return styles;
}

QStringList missingHeaderFonts()
{
  QStringList missing;
  const QStringList families = QFontDatabase().families();
  for (const QString &family : {kWenQuanYi, kNoto})
    if (!families.contains(family))
      missing.append(family);
  return missing;
}

QImage renderHeader(const QString &name, const HeaderStyle &style)
{
  QImage image(style.width, style.height, QImage::Format_RGB32);
  image.fill(style.background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(style.family);
  font.setPixelSize(style.pixelSize);
  painter.setFont(font);
  painter.setPen(style.ink);
  painter.drawText(QRect(12, 0, style.width - 24, style.height), Qt::AlignLeft | Qt::AlignVCenter, name);
  return image;
}

QStringList sampleNames()
{
  return {
      QStringLiteral("张伟"),         QStringLiteral("李秀英"),       QStringLiteral("欧阳娜娜"),
      QStringLiteral("王小明"),       QStringLiteral("陈静"),         QStringLiteral("林佳怡"),
      QStringLiteral("黄晓东"),       QStringLiteral("何志强"),       QStringLiteral("司马相如"),
      QStringLiteral("刘洋"),         QStringLiteral("王老板"),       QStringLiteral("李经理"),
      QStringLiteral("赵总"),         QStringLiteral("周姐"),         QStringLiteral("孙老师"),
      QStringLiteral("吴敏老板"),     QStringLiteral("郑经理"),       QStringLiteral("Tony"),
      QStringLiteral("Amy Chen"),     QStringLiteral("Kevin_88"),     QStringLiteral("Lucky Star"),
      QStringLiteral("Cindy林"),      QStringLiteral("小美2019"),     QStringLiteral("阿杰007"),
      QStringLiteral("138 0013 8000"), QStringLiteral("[淘宝网会员]张小凡"), QStringLiteral("[淘宝网会员]tb_8823"),
      QStringLiteral("[淘宝网会员]王芳"), QStringLiteral("Jason 陈"),  QStringLiteral("马云飞-装修"),
      // Emoji, which no font here draws and no dictionary holds: a read
      // without them is right, a guess at them must stay below the gate.
      QStringLiteral("小甜甜🌸"),     QStringLiteral("🐟鱼总"),       QStringLiteral("Mr.李"),
      QStringLiteral("琪琪~"),        QStringLiteral("★星星★"),      QStringLiteral("A-王姐"),
  };
}

} // namespace testutil
