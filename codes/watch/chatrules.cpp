#include "codes/watch/chatrules.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace {

bool titleMatches(const ChatRule &rule, const QString &windowTitle)
{
  switch (rule.match) {
  case ChatRule::TitleMatch::Equal:
    return windowTitle == rule.title;
  case ChatRule::TitleMatch::Contains:
    return windowTitle.contains(rule.title);
  case ChatRule::TitleMatch::NotEqual:
    return windowTitle != rule.title;
  case ChatRule::TitleMatch::Regex:
    return rule.titlePattern.match(windowTitle).hasMatch();
  }
  return false;
}

} // namespace

void ChatRule::setClass(const QString &name)
{
  className = name;
  classPattern = name.contains(QRegularExpression(QStringLiteral("[*?[]")))
                     ? QRegularExpression(QRegularExpression::wildcardToRegularExpression(name))
                     : QRegularExpression();
}

bool ChatRule::classMatches(const QString &windowClass) const
{
  return classPattern.pattern().isEmpty() ? windowClass == className : classPattern.match(windowClass).hasMatch();
}

bool isNeverAChat(const WindowFacts &window)
{
  if (!window.traits.visible || window.traits.tool || window.traits.popup)
    return true;
  return !window.size.isEmpty() && (window.size.width() < kSmallestChat.width() || window.size.height() < kSmallestChat.height());
}

bool ChatRule::accepts(const WindowFacts &window) const
{
  if (!classMatches(window.className) || !titleMatches(*this, window.title) || skipTitles.contains(window.title))
    return false;
  if (!skipTitlePattern.pattern().isEmpty() && skipTitlePattern.match(window.title).hasMatch())
    return false;
  if (!role.isEmpty() && window.role != role)
    return false;
  if (!process.isEmpty() && window.process.compare(process, Qt::CaseInsensitive) != 0)
    return false;
  if (isNeverAChat(window))
    return false;
  return nameSource() != NameSource::Title || !nameFromTitle(window.title).trimmed().isEmpty();
}

QStringList ChatRule::ownTextsIn(const QString &windowTitle) const
{
  QStringList texts = ownTexts;
  if (nameSource() != NameSource::Title && !windowTitle.isEmpty())
    texts << windowTitle;
  return texts;
}

QString ChatRule::nameFromTitle(const QString &windowTitle) const
{
  const int cut = titleNameUntil.isEmpty() ? -1 : windowTitle.indexOf(titleNameUntil);
  return cut < 0 ? windowTitle : windowTitle.left(cut);
}

namespace {

// A built-in rule, field by field, so that the table below reads as one.
class Rule
{
public:
  explicit Rule(const char *program) { m_rule.program = QString::fromUtf8(program); }
  Rule &titled(ChatRule::TitleMatch match, const char *title)
  {
    m_rule.match = match;
    m_rule.title = QString::fromUtf8(title);
    if (match == ChatRule::TitleMatch::Regex)
      m_rule.titlePattern = QRegularExpression(m_rule.title);
    return *this;
  }
  Rule &ofClass(const char *className)
  {
    m_rule.setClass(QString::fromUtf8(className));
    return *this;
  }
  Rule &ofProgram(const char *process)
  {
    m_rule.process = QString::fromUtf8(process);
    return *this;
  }
  Rule &skipping(const QStringList &titles, const char *pattern = "")
  {
    m_rule.skipTitles = titles;
    if (*pattern)
      m_rule.skipTitlePattern = QRegularExpression(QString::fromUtf8(pattern));
    return *this;
  }
  Rule &nameIn(const QRect &region)
  {
    m_rule.nameRegion = region;
    return *this;
  }
  Rule &nameInHeader(int top, int height)
  {
    m_rule.headerBand = {top, height};
    return *this;
  }
  Rule &nameFromTitle(const char *until = "")
  {
    m_rule.titleNameUntil = QString::fromUtf8(until);
    return *this;
  }
  Rule &showing(const QStringList &texts)
  {
    m_rule.ownTexts = texts;
    return *this;
  }
  Rule &offsets(int xx, int yy, int ww, int hh)
  {
    m_rule.xx = xx, m_rule.yy = yy, m_rule.ww = ww, m_rule.hh = hh;
    return *this;
  }
  operator ChatRule() const { return m_rule; }

private:
  ChatRule m_rule;
};

} // namespace

ChatRules ChatRules::builtIn()
{
  using M = ChatRule::TitleMatch;
  // Qt programs put their Qt version into their windows' class names, which
  // the next update of the program changes.
  const char *const qtWindow = "Qt5*QWindowIcon";
  // WeChat 4 titles its main window 微信, or Weixin and WeChat in other
  // languages, with the count of unread messages after it.
  const char *const weChatMain = "^(微信|Weixin|WeChat)(\\(\\d+\\))?$";
  // WeChat 4's other windows of the same class and program.
  const QStringList weChatOther = {QStringLiteral("微信设置"), QStringLiteral("微信图片预览"), QStringLiteral("朋友圈"),
                                   QStringLiteral("Weixin"),   QStringLiteral("WeChat"),       QStringLiteral("微信")};
  const char *const weChatOtherPattern = "的聊天记录$|^(微信|Weixin|WeChat)\\(\\d+\\)$";
  // What the programs show of their own above and beside a conversation.
  const QStringList weChatOwn = {QStringLiteral("微信"),   QStringLiteral("通讯录"), QStringLiteral("收藏"),
                                 QStringLiteral("朋友圈"), QStringLiteral("搜一搜"), QStringLiteral("聊天文件")};
  const QStringList weComOwn = {QStringLiteral("企业微信"), QStringLiteral("消息"), QStringLiteral("通讯录"), QStringLiteral("工作台")};
  const QStringList qqOwn = {QStringLiteral("消息"), QStringLiteral("联系人"), QStringLiteral("频道")};
  const QStringList dingTalkOwn = {QStringLiteral("钉钉"), QStringLiteral("消息"), QStringLiteral("通讯录"), QStringLiteral("工作台")};
  const QStringList qianniuOwn = {QStringLiteral("千牛"), QStringLiteral("接待中心"), QStringLiteral("工作台"),
                                  QStringLiteral("在线"), QStringLiteral("挂起"),     QStringLiteral("离线")};
  ChatRules rules;
  rules.rules = {
      // WeChat 3.9 and its popped-out conversations, titled with the partner;
      // the class is a common name, so the program must be WeChat's too.
      Rule("WeChat").titled(M::Equal, "微信").ofClass("WeChatMainWndForPC").nameIn(QRect(329, 23, 350, 30)),
      Rule("WeChatChat").titled(M::NotEqual, "").ofClass("ChatWnd").ofProgram("WeChat.exe").nameFromTitle(),
      // WeChat 4 on Windows: Qt windows all, the main one and the conversations
      // popped out of it, which are titled with the chat (a group without its
      // member count).
      Rule("WeChat4").titled(M::Regex, weChatMain).ofClass(qtWindow).ofProgram("Weixin.exe").nameInHeader(0, 60).showing(weChatOwn),
      Rule("WeChat4Chat")
          .titled(M::NotEqual, "")
          .ofClass(qtWindow)
          .ofProgram("Weixin.exe")
          .skipping(weChatOther, weChatOtherPattern)
          .nameFromTitle(),
      // WeChat for Linux, a frameless Qt window; its class is given as
      // "wechat" and as "WeChat".
      Rule("WeChatLinux").titled(M::Regex, weChatMain).ofClass("[wW]e[cC]hat").ofProgram("wechat").nameInHeader(0, 60).showing(weChatOwn),
      Rule("WeChatLinuxChat")
          .titled(M::NotEqual, "")
          .ofClass("[wW]e[cC]hat")
          .ofProgram("wechat")
          .skipping(weChatOther, weChatOtherPattern)
          .nameFromTitle(),
      // WeCom's main window, and its conversations in windows of their own,
      // whose class is not known: any titled window of the program that is
      // large enough to hold a chat.
      Rule("WeWork").titled(M::Regex, "^(企业微信|WeCom)$").ofClass("WeWorkWindow").nameInHeader(0, 60).showing(weComOwn),
      Rule("WeWorkChat")
          .titled(M::NotEqual, "")
          .ofClass("*")
          .ofProgram("WXWork.exe")
          .skipping({QStringLiteral("企业微信"), QStringLiteral("WeCom"), QStringLiteral("设置"), QStringLiteral("Settings")})
          .nameFromTitle(),
      // QQ NT is a Chromium window titled QQ, whichever the chat: a browser's
      // windows share the class, so only QQ's own program counts.
      Rule("QQNT").titled(M::Equal, "QQ").ofClass("Chrome_WidgetWin_1").ofProgram("QQ.exe").nameInHeader(0, 60).showing(qqOwn),
      // Classic QQ and TIM: "QQ" alone is QQ's main window, not a chat; a chat
      // window is titled with the partner.
      Rule("QQ").titled(M::NotEqual, "QQ").ofClass("TXGuiFoundation").nameFromTitle("等").offsets(0, 6, -8, -14),
      // DingTalk 7 and 8, its government edition, and the Qt frame of newer
      // builds.
      Rule("DingTalk").titled(M::Regex, "^(钉钉|DingTalk)$").ofClass("StandardFrame_DingTalk").nameInHeader(0, 60).showing(dingTalkOwn),
      Rule("DingTalkGov")
          .titled(M::Regex, "^(钉钉|DingTalk)$")
          .ofClass("StandardFrame_DingTalkGov")
          .nameInHeader(0, 60)
          .showing(dingTalkOwn),
      Rule("DingTalkQt")
          .titled(M::Regex, "^(钉钉|DingTalk)$")
          .ofClass(qtWindow)
          .ofProgram("DingTalk.exe")
          .nameInHeader(0, 60)
          .showing(dingTalkOwn),
      // Qianniu's 接待中心 is itself the chat window; its title names the
      // seller's account, never the buyer.
      Rule("Qianniu")
          .titled(M::Regex, "-接待中心$")
          .ofClass(qtWindow)
          .ofProgram("AliWorkbench.exe")
          .nameInHeader(0, 60)
          .showing(qianniuOwn),
      // The standalone AliWangWang window of older Qianniu versions.
      Rule("AliWangWang").titled(M::Contains, "阿里旺旺").ofClass("StandardFrame").nameIn(QRect(161, 18, 360, 45)),
  };
  return rules;
}

const ChatRule *ChatRules::ruleFor(const WindowFacts &window) const
{
  for (const ChatRule &rule : rules)
    if (rule.accepts(window))
      return &rule;
  return nullptr;
}

WindowFacts ChatRules::factsOf(desktop::Desktop &desktop, desktop::WindowHandle window) const
{
  WindowFacts facts(desktop.windowTitle(window), desktop.windowClass(window));
  // The other programs in front cost no more than their title and class.
  QVector<const ChatRule *> known;
  for (const ChatRule &rule : rules)
    if (rule.classMatches(facts.className))
      known << &rule;
  if (known.isEmpty())
    return facts;
  const auto asks = [&](QString ChatRule::*field) {
    return std::any_of(known.begin(), known.end(), [&](const ChatRule *rule) { return !(rule->*field).isEmpty(); });
  };
  if (asks(&ChatRule::role))
    facts.role = desktop.windowRole(window);
  if (asks(&ChatRule::process))
    facts.process = desktop.windowProcess(window);
  facts.traits = desktop.windowTraits(window);
  const desktop::WindowRect r = desktop.windowRect(window);
  const double scale = desktop.displayScale(window);
  facts.size = QSize(static_cast<int>((r.right - r.left) / scale), static_cast<int>((r.bottom - r.top) / scale));
  return facts;
}

const QStringList &ChatRule::fieldNames()
{
  static const QStringList names = {"title",  "title_match", "class",           "role",    "process",  "skip_titles", "skip_title_pattern",
                                    "region", "header_band", "name_from_title", "offsets", "own_texts"};
  return names;
}

QVector<QPair<QString, QString>> ChatRule::fields() const
{
  static const char *const matches[] = {"equal", "contains", "not_equal", "regex"};
  QVector<QPair<QString, QString>> result;
  const auto add = [&result](const char *key, const QString &value) { result.append({QString::fromLatin1(key), value}); };
  add("title", title);
  if (match != TitleMatch::Equal)
    add("title_match", QString::fromLatin1(matches[static_cast<int>(match)]));
  add("class", className);
  if (!role.isEmpty())
    add("role", role);
  if (!process.isEmpty())
    add("process", process);
  if (!skipTitles.isEmpty())
    add("skip_titles", skipTitles.join(QStringLiteral(" | ")));
  if (!skipTitlePattern.pattern().isEmpty())
    add("skip_title_pattern", skipTitlePattern.pattern());
  switch (nameSource()) {
  case NameSource::Region:
    add("region", QStringLiteral("%1,%2,%3,%4").arg(nameRegion.x()).arg(nameRegion.y()).arg(nameRegion.width()).arg(nameRegion.height()));
    break;
  case NameSource::Header:
    add("header_band", QStringLiteral("%1,%2").arg(headerBand.top).arg(headerBand.height));
    break;
  case NameSource::Title:
    add("name_from_title", titleNameUntil.isEmpty() ? QStringLiteral("*") : titleNameUntil);
    break;
  }
  if (xx || yy || ww || hh)
    add("offsets", QStringLiteral("%1,%2,%3,%4").arg(xx).arg(yy).arg(ww).arg(hh));
  if (!ownTexts.isEmpty())
    add("own_texts", ownTexts.join(QStringLiteral(" | ")));
  return result;
}

namespace {

// One group of the file: its name, the line it starts on, and its keys with
// the line each stands on.
struct Group
{
  QString name;
  int line = 0;
  QMap<QString, QPair<QString, int>> values;
};

std::optional<QVector<int>> numbers(const QString &text, int count)
{
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != count)
    return std::nullopt;
  QVector<int> result;
  for (const QString &part : parts) {
    bool ok = false;
    const int value = part.trimmed().toInt(&ok);
    if (!ok)
      return std::nullopt;
    result << value;
  }
  return result;
}

// The rule a group describes, or the problem that keeps it out.
std::optional<ChatRule> ruleOf(const Group &group, const QString &source, QStringList *problems)
{
  auto problem = [&](const QString &key, const QString &what) {
    const int line = group.values.contains(key) ? group.values.value(key).second : group.line;
    problems->append(QStringLiteral("%1 line %2: [%3] %4: %5; the rule is left out").arg(source).arg(line).arg(group.name, key, what));
    return std::nullopt;
  };
  const QStringList &known = ChatRule::fieldNames();
  for (auto it = group.values.begin(); it != group.values.end(); ++it)
    if (!known.contains(it.key()))
      problems->append(QStringLiteral("%1 line %2: [%3] %4: not a field of a rule (the fields are %5); ignored")
                           .arg(source)
                           .arg(it.value().second)
                           .arg(group.name, it.key(), known.join(QStringLiteral(", "))));
  const auto value = [&](const char *key) { return group.values.value(QLatin1String(key)).first; };
  ChatRule rule;
  rule.program = group.name;
  if (!group.values.contains("title"))
    return problem("title", "missing");
  rule.title = value("title");
  const QString match = group.values.contains("title_match") ? value("title_match") : QStringLiteral("equal");
  if (match == "equal")
    rule.match = ChatRule::TitleMatch::Equal;
  else if (match == "contains")
    rule.match = ChatRule::TitleMatch::Contains;
  else if (match == "not_equal")
    rule.match = ChatRule::TitleMatch::NotEqual;
  else if (match == "regex")
    rule.match = ChatRule::TitleMatch::Regex;
  else
    return problem("title_match", QStringLiteral("\"%1\" is none of equal, contains, not_equal, regex").arg(match));
  if (rule.match == ChatRule::TitleMatch::Regex) {
    rule.titlePattern = QRegularExpression(rule.title);
    if (!rule.titlePattern.isValid())
      return problem("title", QStringLiteral("\"%1\" is not a pattern: %2").arg(rule.title, rule.titlePattern.errorString()));
  }
  if (rule.match == ChatRule::TitleMatch::Contains && rule.title.isEmpty())
    return problem("title", "empty, which every title contains");
  rule.setClass(value("class"));
  if (rule.className.isEmpty())
    return problem("class", "missing");
  if (!rule.classPattern.pattern().isEmpty() && value("process").isEmpty())
    return problem("class", QStringLiteral("\"%1\" is a pattern, which the program must narrow: process is missing").arg(rule.className));
  rule.role = value("role");
  rule.process = value("process");
  for (const QString &skipped : value("skip_titles").split(QLatin1Char('|'), Qt::SkipEmptyParts))
    rule.skipTitles << skipped.trimmed();
  for (const QString &own : value("own_texts").split(QLatin1Char('|'), Qt::SkipEmptyParts))
    if (!own.trimmed().isEmpty())
      rule.ownTexts << own.trimmed();
  if (group.values.contains("skip_title_pattern")) {
    rule.skipTitlePattern = QRegularExpression(value("skip_title_pattern"));
    if (!rule.skipTitlePattern.isValid() || rule.skipTitlePattern.pattern().isEmpty())
      return problem("skip_title_pattern",
                     QStringLiteral("\"%1\" is not a pattern: %2").arg(value("skip_title_pattern"), rule.skipTitlePattern.errorString()));
  }
  const bool hasRegion = group.values.contains("region");
  const bool hasHeader = group.values.contains("header_band");
  const bool hasTitleName = group.values.contains("name_from_title");
  if (int(hasRegion) + int(hasHeader) + int(hasTitleName) != 1) {
    const char *key = hasTitleName ? "name_from_title" : hasHeader ? "header_band" : "region";
    return problem(key, "a rule takes the name from one of a region, a header band or the title");
  }
  if (hasHeader) {
    const auto band = numbers(value("header_band"), 2);
    if (!band || (*band)[0] < 0 || (*band)[1] <= 0 || (*band)[0] > 1024 || (*band)[1] > 512)
      return problem("header_band", QStringLiteral("\"%1\" is not top,height with a height above 0").arg(value("header_band")));
    rule.headerBand = {(*band)[0], (*band)[1]};
  } else if (hasRegion) {
    const auto region = numbers(value("region"), 4);
    if (!region || (*region)[0] < 0 || (*region)[1] < 0 || (*region)[2] <= 0 || (*region)[3] <= 0 || (*region)[2] > 4096 ||
        (*region)[3] > 1024)
      return problem("region", QStringLiteral("\"%1\" is not x,y,width,height with a width and height above 0").arg(value("region")));
    rule.nameRegion = QRect((*region)[0], (*region)[1], (*region)[2], (*region)[3]);
  } else {
    // "*": the whole title is the name.
    rule.titleNameUntil = value("name_from_title");
    if (rule.titleNameUntil.isEmpty())
      return problem("name_from_title", "empty: the text that ends the name is needed, or * for the whole title");
    if (rule.titleNameUntil == QLatin1String("*"))
      rule.titleNameUntil.clear();
  }
  if (group.values.contains("offsets")) {
    const auto offsets = numbers(value("offsets"), 4);
    if (!offsets)
      return problem("offsets", QStringLiteral("\"%1\" is not four numbers xx,yy,ww,hh").arg(value("offsets")));
    rule.xx = (*offsets)[0], rule.yy = (*offsets)[1], rule.ww = (*offsets)[2], rule.hh = (*offsets)[3];
  }
  return rule;
}

} // namespace

ChatRules ChatRules::withFile(const QString &path, QStringList *problems)
{
  QFile file(path);
  if (!file.exists())
    return builtIn();
  if (!file.open(QIODevice::ReadOnly)) {
    problems->append(QStringLiteral("%1 cannot be read (%2); only the built-in chat programs are known").arg(path, file.errorString()));
    return builtIn();
  }
  return withText(file.readAll(), path, problems);
}

ChatRules ChatRules::withText(const QByteArray &text, const QString &source, QStringList *problems)
{
  QVector<Group> groups;
  QStringList seen;
  int number = 0;
  bool skipping = false; // inside a group that is left out
  for (QByteArray raw : text.split('\n')) {
    ++number;
    if (number == 1 && raw.startsWith("\xEF\xBB\xBF"))
      raw.remove(0, 3);
    QString line = QString::fromUtf8(raw);
    // A comment runs from ";" or "#" to the line's end; values hold neither.
    const int comment = line.indexOf(QRegularExpression(QStringLiteral("[;#]")));
    if (comment >= 0)
      line.truncate(comment);
    line = line.trimmed();
    if (line.isEmpty())
      continue;
    if (line.startsWith(QLatin1Char('['))) {
      const QString name = line.endsWith(QLatin1Char(']')) ? line.mid(1, line.size() - 2).trimmed() : QString();
      skipping = name.isEmpty() || seen.contains(name);
      if (name.isEmpty())
        problems->append(QStringLiteral("%1 line %2: \"%3\" is not a group name; the lines up to the next group are ignored")
                             .arg(source)
                             .arg(number)
                             .arg(line));
      else if (skipping)
        problems->append(QStringLiteral("%1 line %2: [%3] stands twice; the second is left out").arg(source).arg(number).arg(name));
      else {
        seen << name;
        groups.append({name, number, {}});
      }
      continue;
    }
    if (skipping)
      continue;
    const int equals = line.indexOf(QLatin1Char('='));
    if (groups.isEmpty() || equals <= 0) {
      problems->append(
          QStringLiteral("%1 line %2: \"%3\" is neither a group nor a field=value line; ignored").arg(source).arg(number).arg(line));
      continue;
    }
    groups.last().values.insert(line.left(equals).trimmed(), {line.mid(equals + 1).trimmed(), number});
  }

  ChatRules result = builtIn();
  QVector<ChatRule> added;
  for (const Group &group : groups) {
    const std::optional<ChatRule> rule = ruleOf(group, source, problems);
    if (!rule)
      continue;
    auto builtInRule = std::find_if(result.rules.begin(), result.rules.end(),
                                    [&](const ChatRule &r) { return r.program == rule->program; });
    if (builtInRule != result.rules.end())
      *builtInRule = *rule;
    else
      added << *rule;
  }
  result.rules = added + result.rules;
  return result;
}

QRect ChatRule::nameRegionAt(double scale) const
{
  if (scale == 1.0)
    return nameRegion;
  const QPointF topLeft = QPointF(nameRegion.topLeft()) * scale;
  const QSizeF size = QSizeF(nameRegion.size()) * scale;
  return QRectF(topLeft, size).toAlignedRect();
}

QRect nameAreaOf(const ChatRule &rule, desktop::Desktop &desktop, desktop::WindowHandle chat)
{
  const desktop::WindowRect client = desktop.clientRect(chat);
  return rule.nameRegionAt(desktop.displayScale(chat)).intersected(QRect(0, 0, client.right - client.left, client.bottom - client.top));
}
