#pragma once
#include "platform/desktop.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

// A chat program whose windows the panel docks to, told by its window's title
// and class name (compared exactly, case included), and where its window shows
// the chat partner's name.
struct ChatRule
{
  enum class TitleMatch { Equal, Contains, NotEqual };

  QString program; // the rule's name
  TitleMatch match = TitleMatch::Equal;
  QString title;
  QString className;
  QRect nameRegion;       // where the partner's name shows, in client coordinates at 100%
  QString titleNameUntil; // or: the name is the title up to this text (empty: the region holds it)
  int xx = 0, yy = 0, ww = 0, hh = 0; // offsets of the panel's geometry

  bool accepts(const QString &windowTitle, const QString &windowClass) const;
  // The partner's name in a title-named chat: the title up to the first
  // `titleNameUntil` (QQ: "等", the rest counts the group's other members),
  // or all of it.
  QString nameFromTitle(const QString &windowTitle) const;
  // The name region on a display at `scale` (1.5 at 150%), where the chat
  // program lays its header out larger.
  QRect nameRegionAt(double scale) const;
};

// Where `chat`, a window of `rule`'s program, shows the partner's name now, in
// its client pixels: the rule's region at the window's display scale, cut to
// its client area, since past its edge the screen shows other windows (the
// panel docked there among them). Empty when the window is too small for it.
QRect nameAreaOf(const ChatRule &rule, desktop::Desktop &desktop, desktop::WindowHandle chat);

// The chat programs the panel knows, tried in order: the built-in ones, which
// a file of rules may replace and add to.
class ChatRules
{
public:
  // WeChat, WeWork, AliWangWang, QQ and DingTalk, in that order.
  static ChatRules builtIn();
  // The built-in rules with those of the file `path` (UTF-8 INI, a group per
  // rule): a group named like a built-in rule replaces it in its place, any
  // other is tried before the built-in ones, in file order. A missing file
  // changes nothing; each problem (a line that cannot be read, a rule with a
  // missing or nonsensical field) goes to `problems` naming the line and the
  // field, and leaves that rule out.
  static ChatRules withFile(const QString &path, QStringList *problems);
  static ChatRules withText(const QByteArray &text, const QString &source, QStringList *problems);

  // The first rule that accepts a window with this title and class; null for
  // any other program.
  const ChatRule *ruleFor(const QString &title, const QString &className) const;

  QVector<ChatRule> rules;
};
