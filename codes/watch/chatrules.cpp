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
  case ChatRule::TitleMatch::Equal: return windowTitle == rule.title;
  case ChatRule::TitleMatch::Contains: return windowTitle.contains(rule.title);
  case ChatRule::TitleMatch::NotEqual: return windowTitle != rule.title;
  case ChatRule::TitleMatch::Regex: return rule.titlePattern.match(windowTitle).hasMatch();
  }
  return false;
}

} // namespace

bool ChatRule::accepts(const WindowFacts &window) const
{
  if (window.className != className || !titleMatches(*this, window.title) || skipTitles.contains(window.title))
    return false;
  if (!role.isEmpty() && window.role != role)
    return false;
  if (!process.isEmpty() && window.process.compare(process, Qt::CaseInsensitive) != 0)
    return false;
  return !nameRegion.isEmpty() || !nameFromTitle(window.title).trimmed().isEmpty();
}

QString ChatRule::nameFromTitle(const QString &windowTitle) const
{
  const int cut = titleNameUntil.isEmpty() ? -1 : windowTitle.indexOf(titleNameUntil);
  return cut < 0 ? windowTitle : windowTitle.left(cut);
}

ChatRules ChatRules::builtIn()
{
  auto rule = [](const char *program, ChatRule::TitleMatch match, const char *title, const char *className, QRect region,
                 const char *until, int xx, int yy, int ww, int hh) {
    ChatRule r;
    r.program = QString::fromUtf8(program);
    r.match = match;
    r.title = QString::fromUtf8(title);
    r.className = QString::fromUtf8(className);
    r.nameRegion = region;
    r.titleNameUntil = QString::fromUtf8(until);
    r.xx = xx, r.yy = yy, r.ww = ww, r.hh = hh;
    return r;
  };
  using M = ChatRule::TitleMatch;
  // A conversation popped out of WeChat into a window of its own, titled with
  // the partner's name. The class is a common name, so the program must be
  // WeChat's too.
  ChatRule weChatChat = rule("WeChatChat", M::NotEqual, "", "ChatWnd", QRect(), "", 0, 0, 0, 0);
  weChatChat.process = QStringLiteral("WeChat.exe");
  ChatRules rules;
  rules.rules = {
      rule("WeChat", M::Equal, "微信", "WeChatMainWndForPC", QRect(329, 23, 350, 30), "", 0, 0, 0, 0),
      weChatChat,
      rule("WeWork", M::Equal, "企业微信", "WeWorkWindow", QRect(317, 25, 350, 30), "", 0, 0, 0, 0),
      rule("AliWangWang", M::Contains, "阿里旺旺", "StandardFrame", QRect(161, 18, 360, 45), "", 0, 0, 0, 0),
      // "QQ" alone is QQ's main window, not a chat.
      rule("QQ", M::NotEqual, "QQ", "TXGuiFoundation", QRect(), "等", 0, 6, -8, -14),
      rule("DingTalk", M::Equal, "钉钉", "StandardFrame_DingTalk", QRect(374, 37, 272, 25), "", 0, 0, 0, 0),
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
  WindowFacts facts{desktop.windowTitle(window), desktop.windowClass(window), {}, {}};
  const auto asks = [&](QString ChatRule::*field) {
    return std::any_of(rules.begin(), rules.end(), [&](const ChatRule &rule) { return !(rule.*field).isEmpty() && rule.className == facts.className; });
  };
  if (asks(&ChatRule::role))
    facts.role = desktop.windowRole(window);
  if (asks(&ChatRule::process))
    facts.process = desktop.windowProcess(window);
  return facts;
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
  static const QStringList known = {"title",  "title_match", "class",       "role",           "process",
                                    "skip_titles", "region",      "name_from_title", "offsets"};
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
  rule.className = value("class");
  if (rule.className.isEmpty())
    return problem("class", "missing");
  rule.role = value("role");
  rule.process = value("process");
  for (const QString &skipped : value("skip_titles").split(QLatin1Char('|'), Qt::SkipEmptyParts))
    rule.skipTitles << skipped.trimmed();
  const bool hasRegion = group.values.contains("region");
  const bool hasTitleName = group.values.contains("name_from_title");
  if (hasRegion == hasTitleName)
    return problem(hasRegion ? "name_from_title" : "region", "a rule takes the name either from a region or from the title");
  if (hasRegion) {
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
      problems->append(QStringLiteral("%1 line %2: \"%3\" is neither a group nor a field=value line; ignored")
                           .arg(source)
                           .arg(number)
                           .arg(line));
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
    auto builtInRule = std::find_if(result.rules.begin(), result.rules.end(), [&](const ChatRule &r) { return r.program == rule->program; });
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
