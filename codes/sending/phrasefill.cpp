#include "codes/sending/phrasefill.h"

#include "codes/support/colourkeywords.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Noncharacters, which no text from a user or a workbook holds, mark a gap
// and its number in the filled phrase.
const QChar kOpen(0xFDD0);
const QChar kClose(0xFDD1);

const QRegularExpression kMark(QStringLiteral("\\x{FDD0}(\\d+)\\x{FDD1}"));
// A placeholder is an ASCII bracket pair with something but brackets
// between; a full-width 【】 is ordinary text.
const QRegularExpression kBracketed(QStringLiteral("\\[([^\\[\\]\\x{FDD0}\\x{FDD1}]+)\\]"));

QString markOf(int gap)
{
  return kOpen + QString::number(gap) + kClose;
}

} // namespace

QString valueForMessage(const QString &value)
{
  const QString without = withoutColourKeywords(value);
  // "#红色 要回电" should not send a space first.
  return without.size() == value.size() ? value : without.trimmed();
}

bool PhraseFill::isEmoticon(const QString &bracketed)
{
  // The common ones of WeChat, WeCom and QQ, which show their names this way.
  static const QSet<QString> kEmoticons = [] {
    QSet<QString> names;
    for (const char *name :
         {"微笑",     "撇嘴",   "色",   "发呆", "得意",   "流泪",   "害羞", "闭嘴",     "睡",   "大哭", "尴尬", "发怒",     "调皮",
          "呲牙",     "惊讶",   "难过", "囧",   "抓狂",   "吐",     "偷笑", "愉快",     "白眼", "傲慢", "困",   "惊恐",     "憨笑",
          "悠闲",     "咒骂",   "疑问", "嘘",   "晕",     "衰",     "骷髅", "敲打",     "再见", "擦汗", "抠鼻", "鼓掌",     "坏笑",
          "右哼哼",   "左哼哼", "鄙视", "委屈", "快哭了", "阴险",   "亲亲", "可怜",     "笑脸", "生病", "脸红", "破涕为笑", "恐惧",
          "失望",     "无语",   "嘿哈", "捂脸", "奸笑",   "机智",   "皱眉", "耶",       "吃瓜", "加油", "汗",   "天啊",     "Emm",
          "社会社会", "旺柴",   "好的", "打脸", "哇",     "翻白眼", "666",  "让我看看", "叹气", "苦涩", "裂开", "嘴唇",     "爱心",
          "心碎",     "拥抱",   "强",   "弱",   "握手",   "胜利",   "抱拳", "勾引",     "拳头", "OK",   "合十", "啤酒",     "咖啡",
          "蛋糕",     "玫瑰",   "凋谢", "菜刀", "炸弹",   "便便",   "月亮", "太阳",     "庆祝", "礼物", "红包", "發",       "福",
          "烟花",     "爆竹",   "猪头", "跳跳", "发抖",   "转圈"})
      names.insert(QLatin1Char('[') + QString::fromUtf8(name) + QLatin1Char(']'));
    return names;
  }();
  return kEmoticons.contains(bracketed);
}

PhraseFill::PhraseFill(const QString &phrase, const CustomerFields &fields)
{
  const auto gapFor = [this](const QString &placeholder, bool unknown) {
    for (int i = 0; i < m_gaps.size(); ++i)
      if (m_gaps.at(i).placeholder == placeholder)
        return i;
    m_gaps.append({placeholder, unknown});
    return int(m_gaps.size() - 1);
  };
  // Text marks cannot be told from: the phrase's own are dropped.
  QString text = phrase;
  text.remove(kOpen).remove(kClose);
  QSet<QString> seen;
  for (const auto &[label, value] : fields) {
    const QString placeholder = QLatin1Char('[') + label + QLatin1Char(']');
    // A label listed twice: the first one's value fills it.
    if (seen.contains(placeholder) || !text.contains(placeholder))
      continue;
    seen.insert(placeholder);
    m_holdsNotes = true;
    const QString filled = valueForMessage(value);
    text.replace(placeholder, filled.isEmpty() ? markOf(gapFor(placeholder, false)) : filled);
  }
  // What is still in brackets names no label, unless it is an emoticon.
  QString marked;
  int from = 0;
  QRegularExpressionMatchIterator it = kBracketed.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    marked += text.mid(from, match.capturedStart() - from);
    const QString bracketed = match.captured(0);
    marked += isEmoticon(bracketed) ? bracketed : markOf(gapFor(bracketed, true));
    from = match.capturedEnd();
  }
  marked += text.mid(from);
  m_marked = marked;
}

QString PhraseFill::text() const
{
  return text({});
}

QString PhraseFill::text(const QVector<QString> &fills) const
{
  return withGaps(
      [&](int gap) {
        const QString fill = fills.value(gap);
        if (!fill.isEmpty())
          return fill;
        return m_gaps.at(gap).unknownLabel ? m_gaps.at(gap).placeholder : QString();
      },
      false);
}

QString PhraseFill::html(const QVector<QString> &fills) const
{
  const QString html = withGaps(
      [&](int number) {
        if (!fills.value(number).isEmpty())
          return fills.value(number).toHtmlEscaped();
        const Gap &gap = m_gaps.at(number);
        const QString label = gap.placeholder.mid(1, gap.placeholder.size() - 2);
        return QStringLiteral("<span style=\"color:#b00020; font-weight:bold;\">%1</span>")
            .arg((gap.unknownLabel ? gap.placeholder : QStringLiteral("[%1:空]").arg(label)).toHtmlEscaped());
      },
      true);
  return QString(html).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString PhraseFill::withGaps(const std::function<QString(int gap)> &gapText, bool escaped) const
{
  QString result;
  int from = 0;
  const auto text = [&](const QString &plain) { return escaped ? plain.toHtmlEscaped() : plain; };
  QRegularExpressionMatchIterator it = kMark.globalMatch(m_marked);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    result += text(m_marked.mid(from, match.capturedStart() - from));
    result += gapText(match.captured(1).toInt());
    from = match.capturedEnd();
  }
  return result + text(m_marked.mid(from));
}
