#pragma once
#include "platform/desktop.h"

#include <QByteArray>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

// What the rules look at in a window.
struct WindowFacts
{
  QString title;
  QString className;
  QString role;    // X11's WM_WINDOW_ROLE; looked up only when a rule asks for it
  QString process; // the owning program's file name; likewise
};

// A chat program whose windows the panel docks to, told by its window's title
// and class name (compared exactly, case included) and, where given, its role
// and program, and where its window shows the chat partner's name.
struct ChatRule
{
  enum class TitleMatch { Equal, Contains, NotEqual, Regex };

  QString program; // the rule's name
  TitleMatch match = TitleMatch::Equal;
  QString title;                   // for Regex, the pattern, found anywhere in the title
  QRegularExpression titlePattern; // the compiled pattern, for Regex
  QString className;
  QString role;           // the window's role must be this (empty: any)
  QString process;        // the program's file name must be this, in any case (empty: any)
  QStringList skipTitles; // windows titled so are never chats (accounts, settings...)
  QRect nameRegion;       // where the partner's name shows, in client coordinates at 100%
  QString titleNameUntil; // or: the name is the title up to this text (empty: the region holds it)
  int xx = 0, yy = 0, ww = 0, hh = 0; // offsets of the panel's geometry

  // Whether the window is a chat of this program. A window whose title would
  // give an empty name (a rule that reads the name from the title) is not:
  // it would show nobody's notes and could only add a nameless row.
  bool accepts(const WindowFacts &window) const;
  bool accepts(const QString &windowTitle, const QString &windowClass) const { return accepts(WindowFacts{windowTitle, windowClass, {}, {}}); }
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
  // WeChat (its main window, then its popped-out conversations), WeWork,
  // AliWangWang, QQ and DingTalk, in that order.
  static ChatRules builtIn();
  // The built-in rules with those of the file `path` (UTF-8 INI, a group per
  // rule): a group named like a built-in rule replaces it in its place, any
  // other is tried before the built-in ones, in file order. A missing file
  // changes nothing; each problem (a line that cannot be read, a rule with a
  // missing or nonsensical field) goes to `problems` naming the line and the
  // field, and leaves that rule out.
  static ChatRules withFile(const QString &path, QStringList *problems);
  static ChatRules withText(const QByteArray &text, const QString &source, QStringList *problems);

  // The first rule that accepts the window; null for any other program.
  const ChatRule *ruleFor(const WindowFacts &window) const;
  const ChatRule *ruleFor(const QString &title, const QString &className) const { return ruleFor(WindowFacts{title, className, {}, {}}); }
  // What the rules need to know of `window`: its role and program are asked
  // of the desktop only when a rule looks at them. Throws DesktopError.
  WindowFacts factsOf(desktop::Desktop &desktop, desktop::WindowHandle window) const;

  QVector<ChatRule> rules;
};
