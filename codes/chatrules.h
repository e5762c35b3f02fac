#pragma once
#include <QRect>
#include <QString>

// A chat program whose windows the panel docks to, told by its window's title
// and class name. Comparisons are exact and case-sensitive.
struct ChatRule
{
  enum class TitleMatch { Equal, Contains, NotEqual };
  const char *program;
  TitleMatch match;
  const char *title;
  const char *className;
  QRect nameRegion; // where the chat partner's name shows, in client coordinates; empty: it is in the title
  int xx, yy, ww, hh; // offsets of the panel's geometry
};

// The first rule, in the fixed order, that accepts a window with this title
// and class; null for any other program.
const ChatRule *chatRuleFor(const QString &title, const QString &className);

// The chat partner's name in a title-named chat window: the title up to its
// first "等" (the rest counts the group's other members), or all of it.
QString nameFromTitle(const QString &title);
