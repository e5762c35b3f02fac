#pragma once
#include "platform/desktop.h"

#include <QByteArray>
#include <QPair>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

// What the rules look at in a window.
struct WindowFacts
{
  WindowFacts(QString windowTitle = {}, QString windowClass = {}, QString windowRole = {}, QString program = {},
              desktop::WindowTraits windowTraits = {}, QSize outerSize = {})
      : title(std::move(windowTitle))
      , className(std::move(windowClass))
      , role(std::move(windowRole))
      , process(std::move(program))
      , traits(windowTraits)
      , size(outerSize)
  {
  }
  QString title;
  QString className;
  QString role;    // X11's WM_WINDOW_ROLE; looked up only when a rule asks for it
  QString process; // the owning program's file name; likewise
  // Whether it is shown, a tool window or a pop-up; and its outer size in
  // pixels at 100% (empty when not looked up). Looked up only for a window
  // whose class a rule knows.
  desktop::WindowTraits traits;
  QSize size;
};

// A strip across the top of a chat program's window, in client pixels at
// 100%, in which the chat pane's header shows the partner's name somewhere
// right of the session list: the name is found in its pixels.
struct HeaderBand
{
  int top = 0;
  int height = 0;
  bool isEmpty() const { return height <= 0; }
  bool operator==(const HeaderBand &o) const { return top == o.top && height == o.height; }
};

// A chat program whose windows the panel docks to, told by its window's title
// and class name and, where given, its role and program, and where its window
// shows the chat partner's name.
struct ChatRule
{
  enum class TitleMatch { Equal, Contains, NotEqual, Regex };
  enum class NameSource { Region, Header, Title };

  QString program; // the rule's name
  TitleMatch match = TitleMatch::Equal;
  QString title;                   // for Regex, the pattern, found anywhere in the title
  QRegularExpression titlePattern; // the compiled pattern, for Regex
  // Compared exactly, case included; or a pattern with * and ? (and [...]),
  // for Qt programs, whose class names carry the Qt version
  // ("Qt51514QWindowIcon"). A pattern needs `process` as well.
  QString className;
  QRegularExpression classPattern;     // the compiled pattern, when className is one
  QString role;                        // the window's role must be this (empty: any)
  QString process;                     // the program's file name must be this, in any case (empty: any)
  QStringList skipTitles;              // windows titled so are never chats (accounts, settings...)
  QRegularExpression skipTitlePattern; // nor windows whose title this finds (empty: none)
  QRect nameRegion;                    // where the partner's name shows, in client coordinates at 100%
  HeaderBand headerBand;               // or: the header strip the name is found in
  QString titleNameUntil;              // or: the name is the title up to this text (empty: the whole title)
  int xx = 0, yy = 0, ww = 0, hh = 0;  // offsets of the panel's geometry
  // Texts the program shows of its own (its name, its panes' labels), which
  // never name a chat partner.
  QStringList ownTexts;

  NameSource nameSource() const
  {
    return !nameRegion.isEmpty() ? NameSource::Region : !headerBand.isEmpty() ? NameSource::Header : NameSource::Title;
  }
  // Sets className, compiling it as a pattern when it holds * ? or [.
  void setClass(const QString &name);
  bool classMatches(const QString &windowClass) const;

  // Whether the window is a chat of this program. A window whose title would
  // give an empty name (a rule that reads the name from the title) is not:
  // it would show nobody's notes and could only add a nameless row. Neither
  // is a window that is never a chat (isNeverAChat()).
  bool accepts(const WindowFacts &window) const;
  bool accepts(const QString &windowTitle, const QString &windowClass) const { return accepts(WindowFacts(windowTitle, windowClass)); }
  // The partner's name in a title-named chat: the title up to the first
  // `titleNameUntil` (QQ: "等", the rest counts the group's other members),
  // or all of it.
  QString nameFromTitle(const QString &windowTitle) const;
  // What a window of this program titled `windowTitle` shows of its own: the
  // rule's own texts, and the title where it never names the partner.
  QStringList ownTextsIn(const QString &windowTitle) const;
  // The name region on a display at `scale` (1.5 at 150%), where the chat
  // program lays its header out larger.
  QRect nameRegionAt(double scale) const;

  // The rule as the fields of its group in datas/chat_programs.ini, in the
  // order the file lists them; withText() reads them back to this rule.
  QVector<QPair<QString, QString>> fields() const;
  // Every field a group of the file may give.
  static const QStringList &fieldNames();
};

// Windows that no chat program shows a conversation in, whatever their
// title and class: hidden ones, tool windows, menus and pop-ups, and windows
// smaller than kSmallestChat (a login box, a tray's message list).
bool isNeverAChat(const WindowFacts &window);
inline constexpr QSize kSmallestChat(300, 200);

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
  // The chat programs of today and the older versions still in use, in the
  // order they are tried: the built-in table in chatrules.cpp.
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
  const ChatRule *ruleFor(const QString &title, const QString &className) const { return ruleFor(WindowFacts(title, className)); }
  // What the rules need to know of `window`: its role, program, traits and
  // size are asked of the desktop only when a rule knows its class and looks
  // at them. Throws DesktopError.
  WindowFacts factsOf(desktop::Desktop &desktop, desktop::WindowHandle window) const;

  QVector<ChatRule> rules;
};
