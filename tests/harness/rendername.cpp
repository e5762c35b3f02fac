#include "tests/harness/rendername.h"

#include "codes/recognition/namematch.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace testutil {

namespace {
const QString kWenQuanYi = QStringLiteral("WenQuanYi Zen Hei");
const QString kNoto = QStringLiteral("Noto Sans CJK SC");
const QString kEmoji = QStringLiteral("Noto Color Emoji");

// The characters chat programs draw from their colour emoji sets. ★ and ☆
// stay text, as the CJK fonts draw them.
bool isEmoji(uint c)
{
  return c >= 0x1f000 || (c >= 0x2600 && c <= 0x27bf && c != 0x2605 && c != 0x2606) || c == 0x2b50 || c == 0x2b55;
}

// Joiners and variation selectors go with the emoji before them.
bool joinsEmoji(uint c)
{
  return c == 0x200d || c == 0xfe0f;
}

bool hasEmoji(const QString &name)
{
  for (const uint c : name.toUcs4())
    if (isEmoji(c))
      return true;
  return false;
}

QFont headerFont(const HeaderStyle &style)
{
  QFont font(style.family);
  font.setPixelSize(style.pixelSize);
  return font;
}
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

HeaderStyle darkStyle(HeaderStyle style)
{
  style.background = QColor(0x2e, 0x2e, 0x2e);
  style.ink = QColor(0xe6, 0xe6, 0xe6);
  return style;
}

HeaderStyle scaledStyle(HeaderStyle style, double factor)
{
  const auto scaled = [factor](int value) { return static_cast<int>(std::lround(value * factor)); };
  style.width = scaled(style.width);
  style.height = scaled(style.height);
  style.pixelSize = scaled(style.pixelSize);
  style.margin = scaled(style.margin);
  return style;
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

bool hasEmojiFont()
{
#ifdef Q_OS_WIN
  // WORKAROUND: Noto Color Emoji holds bitmaps and no outlines, so GDI gives
  // no outline metrics for it, and Qt 5's GDI font engine reads them anyway
  // from memory it never filled: it crashes, or draws nothing after the
  // emoji. Wine lists the font when the host has it installed.
  return false;
#else
  return QFontDatabase().families().contains(kEmoji);
#endif
}

QImage renderHeader(const QString &name, const HeaderStyle &style)
{
  QImage image(style.width, style.height, QImage::Format_RGB32);
  image.fill(style.background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont font = headerFont(style);
  painter.setFont(font);
  painter.setPen(style.ink);
  const QRect box(style.margin, 0, style.width - 2 * style.margin, style.height);
  if (!hasEmoji(name) || !hasEmojiFont()) {
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
    return image;
  }

  // Runs of text in the header's font and runs of emoji in the emoji font,
  // on one baseline. Qt would take ☀ and ❤ from a text font, in black.
  QFont emoji(kEmoji);
  emoji.setPixelSize(style.pixelSize);
  const QFontMetricsF metrics(font);
  const double baseline = (style.height - metrics.height()) / 2 + metrics.ascent();
  painter.setClipRect(box);
  double x = style.margin;
  const QVector<uint> codePoints = name.toUcs4();
  for (int i = 0; i < codePoints.size();) {
    const bool isPicture = isEmoji(codePoints[i]);
    int end = i + 1;
    while (end < codePoints.size() && (isPicture ? isEmoji(codePoints[end]) || joinsEmoji(codePoints[end]) : !isEmoji(codePoints[end])))
      ++end;
    const QString run = QString::fromUcs4(codePoints.constData() + i, end - i);
    painter.setFont(isPicture ? emoji : font);
    painter.drawText(QPointF(x, baseline), run);
    x += QFontMetricsF(isPicture ? emoji : font).horizontalAdvance(run);
    i = end;
  }
  return image;
}

QStringList sampleNames()
{
  return {
      QStringLiteral("张伟"),
      QStringLiteral("李秀英"),
      QStringLiteral("欧阳娜娜"),
      QStringLiteral("王小明"),
      QStringLiteral("陈静"),
      QStringLiteral("林佳怡"),
      QStringLiteral("黄晓东"),
      QStringLiteral("何志强"),
      QStringLiteral("司马相如"),
      QStringLiteral("刘洋"),
      QStringLiteral("王老板"),
      QStringLiteral("李经理"),
      QStringLiteral("赵总"),
      QStringLiteral("周姐"),
      QStringLiteral("孙老师"),
      QStringLiteral("吴敏老板"),
      QStringLiteral("郑经理"),
      QStringLiteral("Tony"),
      QStringLiteral("Amy Chen"),
      QStringLiteral("Kevin_88"),
      QStringLiteral("Lucky Star"),
      QStringLiteral("Cindy林"),
      QStringLiteral("小美2019"),
      QStringLiteral("阿杰007"),
      QStringLiteral("138 0013 8000"),
      QStringLiteral("[淘宝网会员]张小凡"),
      QStringLiteral("[淘宝网会员]tb_8823"),
      QStringLiteral("[淘宝网会员]王芳"),
      QStringLiteral("Jason 陈"),
      QStringLiteral("马云飞-装修"),
      // Emoji: a read without them is right, a guess at them must stay
      // below the gate.
      QStringLiteral("小甜甜🌸"),
      QStringLiteral("🐟鱼总"),
      QStringLiteral("Mr.李"),
      QStringLiteral("琪琪~"),
      QStringLiteral("★星星★"),
      QStringLiteral("A-王姐"),
      // Long runs of digits, and characters that differ from others by a
      // stroke or a dot.
      QStringLiteral("13800138000"),
      QStringLiteral("客户20231215"),
      QStringLiteral("刘强—装修"),
      QStringLiteral("李四－物流"),
      QStringLiteral("门卫老王"),
      QStringLiteral("闫妮"),
      QStringLiteral("阅微书屋"),
      QStringLiteral("闫2号门店"),
      QStringLiteral("王一博"),
      QStringLiteral("一帆风顺"),
      // Remarks that join a name and a place or a trade with a dash, and
      // names with 一 in them, which must not turn into dashes.
      QStringLiteral("雷鹏－青岛专卖店"),
      QStringLiteral("青岛－周萱"),
      QStringLiteral("郑远经理—青岛分店"),
      QStringLiteral("王芳-售后"),
      QStringLiteral("张伟–北京"),
      QStringLiteral("王一鸣"),
      QStringLiteral("一帆"),
      QStringLiteral("李一一"),
  };
}

QStringList dashNames()
{
  return {
      QStringLiteral("雷鹏－青岛专卖店"),
      QStringLiteral("青岛－周萱"),
      QStringLiteral("郑远经理—青岛分店"),
      QStringLiteral("王芳-售后"),
      QStringLiteral("张伟–北京"),
      QStringLiteral("刘强—装修"),
      QStringLiteral("李四－物流"),
      QStringLiteral("陈总—深圳"),
      QStringLiteral("小李－快递"),
      QStringLiteral("赵姐-美容院"),
      QStringLiteral("孙浩–设计"),
      QStringLiteral("周萱—青岛"),
      QStringLiteral("杭州－吴敏"),
      QStringLiteral("老王-五金"),
      QStringLiteral("林佳怡–客服"),
      QStringLiteral("马经理—建材"),
      QStringLiteral("何志强－工地"),
      QStringLiteral("黄晓东-上海"),
      QStringLiteral("Amy-李"),
      QStringLiteral("王一鸣－青岛"),
      QStringLiteral("一帆—装修"),
      // 一 inside names: at the start, in the middle, at the end, twice.
      QStringLiteral("王一鸣"),
      QStringLiteral("一帆"),
      QStringLiteral("李一一"),
      QStringLiteral("张一山"),
      QStringLiteral("周一凡"),
      QStringLiteral("唯一"),
      QStringLiteral("一休"),
      QStringLiteral("陈一诺"),
      QStringLiteral("孙一"),
  };
}

QStringList emojiNames()
{
  return {
      QStringLiteral("王芳🌸"),
      QStringLiteral("🐟小鱼"),
      QStringLiteral("阳光☀李"),
      QStringLiteral("❤️小美"),
      QStringLiteral("🍀幸运儿"),
      QStringLiteral("🌸花花🌸"),
      QStringLiteral("Lily🌸"),
      QStringLiteral("老王🐟"),
      QStringLiteral("小鱼🐟🐟"),
      QStringLiteral("☀️晴天"),
      QStringLiteral("🍀Amy"),
      QStringLiteral("张❤️伟"),
      QStringLiteral("陈静🌙"),
      QStringLiteral("⭐星星"),
      QStringLiteral("🌹玫瑰姐"),
      QStringLiteral("刘洋🚗"),
      QStringLiteral("👍赵总"),
      QStringLiteral("宝妈👶"),
      QStringLiteral("🐱猫猫"),
      QStringLiteral("Kevin🔥"),
      QStringLiteral("李经理🌻"),
      QStringLiteral("🍓草莓"),
      QStringLiteral("阿杰😊007"),
      QStringLiteral("闫🌸门"),
      QStringLiteral("🌺13800138000"),
      QStringLiteral("小🐟鱼"),
      QStringLiteral("[淘宝网会员]王芳🌸"),
      QStringLiteral("吴敏❤️老板"),
  };
}

QStringList longNames()
{
  return {
      QStringLiteral("欧阳娜娜的小店官方旗舰"),   QStringLiteral("上海浦东新区张江王先生"),    QStringLiteral("[淘宝网会员]张小凡的杂货铺"),
      QStringLiteral("Christopher Johnson"),      QStringLiteral("Alexander_Wang_2023"),       QStringLiteral("Jason陈的装修工作室"),
      QStringLiteral("深圳华强北电子商行李经理"), QStringLiteral("朝阳快递站老刘13800138000"), QStringLiteral("Lucky Star幸运星服装店"),
      QStringLiteral("小美2019美甲美睫工作室"),   QStringLiteral("门窗安装闫师傅专业服务"),    QStringLiteral("阅读时光书店店长王芳"),
      QStringLiteral("客户20231215张女士回访"),   QStringLiteral("Michael Zhang张明"),         QStringLiteral("Tony的二手车行—买卖"),
      QStringLiteral("李四－物流配送中心"),       QStringLiteral("Jennifer Lopez Fans"),       QStringLiteral("何志强老板的五金批发部"),
      QStringLiteral("王小明同学的妈妈"),         QStringLiteral("kevin_88888888_shop"),       QStringLiteral("【VIP】张先生的装修店铺"),
      QStringLiteral("【VIP】李经理青岛专卖店"),  QStringLiteral("【VIP】Kevin_88工作室"),     QStringLiteral("雷鹏－青岛市南区专卖店"),
      QStringLiteral("郑远经理—青岛分店销售部"),  QStringLiteral("王芳-售后服务中心"),         QStringLiteral("王一鸣的青岛海鲜批发"),
      QStringLiteral("一帆风顺装修工程队"),       QStringLiteral("青岛－周萱的花店小铺"),      QStringLiteral("欧阳娜娜的二手车行"),
  };
}

QStringList headerKinds()
{
  return {QStringLiteral("plain"), QStringLiteral("dark"),     QStringLiteral("dash"),     QStringLiteral("emoji"),
          QStringLiteral("cut"),   QStringLiteral("scale125"), QStringLiteral("scale150"), QStringLiteral("scale200")};
}

QVector<HeaderSample> headerSamples()
{
  const QVector<HeaderStyle> styles = headerStyles();
  QVector<HeaderSample> samples;
  for (const QString &name : sampleNames())
    for (const HeaderStyle &style : styles)
      samples.append({QStringLiteral("plain"), name, name, style});
  for (const QString &name : sampleNames())
    for (const HeaderStyle &style : styles)
      samples.append({QStringLiteral("dark"), name, name, darkStyle(style)});
  // Light and dark, and at 150%, where strokes are thicker.
  for (const QString &name : dashNames())
    for (const HeaderStyle &style : styles)
      for (const HeaderStyle &drawn : {style, darkStyle(style), scaledStyle(style, 1.5)})
        samples.append({QStringLiteral("dash"), name, name, drawn});
  if (hasEmojiFont()) {
    // Every other header in a dark theme.
    for (const QString &name : emojiNames())
      for (int s = 0; s < styles.size(); ++s)
        for (const bool dark : {false, true})
          samples.append({QStringLiteral("emoji"), name, name, dark ? darkStyle(styles[s]) : styles[s]});
  }
  // The name's label is narrower than the header region: 4.5, 6 or 7.5 ems
  // wide, so that the names are cut at different places.
  for (const QString &name : longNames()) {
    for (int s = 0; s < styles.size(); ++s) {
      const HeaderStyle &style = styles[s];
      const int labelWidth = static_cast<int>(style.pixelSize * (4.5 + 1.5 * (s % 3)));
      const QString shown = QFontMetrics(headerFont(style)).elidedText(name, Qt::ElideRight, labelWidth);
      if (shown != name && shown.endsWith(QChar(0x2026)))
        samples.append({QStringLiteral("cut"), name, shown, style});
    }
  }
  const struct
  {
    const char *kind;
    double factor;
  } scales[] = {{"scale125", 1.25}, {"scale150", 1.5}, {"scale200", 2.0}};
  for (const auto &scale : scales)
    for (const QString &name : sampleNames())
      for (const HeaderStyle &style : styles)
        samples.append({QString::fromLatin1(scale.kind), name, name, scaledStyle(style, scale.factor)});
  return samples;
}

bool readsAs(const QString &read, const QString &shown)
{
  return looseNameKey(read) == looseNameKey(shown) && isCutName(read) == isCutName(shown);
}

} // namespace testutil
