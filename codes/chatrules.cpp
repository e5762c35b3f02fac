#include "chatrules.h"

#include <array>

namespace {

const std::array<ChatRule, 5> kChatRules = {{
    {"WeChat", ChatRule::TitleMatch::Equal, "微信", "WeChatMainWndForPC", QRect(329, 23, 350, 30), 0, 0, 0, 0},
    {"WeCom", ChatRule::TitleMatch::Equal, "企业微信", "WeWorkWindow", QRect(317, 25, 350, 30), 0, 0, 0, 0},
    {"AliWangWang", ChatRule::TitleMatch::Contains, "阿里旺旺", "StandardFrame", QRect(161, 18, 360, 45), 0, 0, 0, 0},
    // "QQ" alone is QQ's main window, not a chat.
    {"QQ", ChatRule::TitleMatch::NotEqual, "QQ", "TXGuiFoundation", QRect(), 0, 6, -8, -14},
    {"DingTalk", ChatRule::TitleMatch::Equal, "钉钉", "StandardFrame_DingTalk", QRect(374, 37, 272, 25), 0, 0, 0, 0},
}};

} // namespace

const ChatRule *chatRuleFor(const QString &title, const QString &className)
{
  for (const ChatRule &rule : kChatRules) {
    if (className != QString::fromUtf8(rule.className))
      continue;
    const QString wanted = QString::fromUtf8(rule.title);
    const bool accepted = rule.match == ChatRule::TitleMatch::Equal      ? title == wanted
                          : rule.match == ChatRule::TitleMatch::Contains ? title.contains(wanted)
                                                                         : title != wanted;
    if (accepted)
      return &rule;
  }
  return nullptr;
}

QString nameFromTitle(const QString &title)
{
  const int cut = title.indexOf(QStringLiteral("等"));
  return cut < 0 ? title : title.left(cut);
}
