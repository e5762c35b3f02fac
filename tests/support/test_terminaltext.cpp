// Others' text printed on the administrator's terminal: one line, no escape
// sequence, no reordering, and no escape that can be forged.
#include "codes/support/terminaltext.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalText, WhatWouldBreakTheLineOrReachTheTerminalIsShownAsAnEscape)
{
  const struct
  {
    QString text;
    QString shown;
  } cases[] = {
      {QStringLiteral("老客户 plain text 😀"), QStringLiteral("老客户 plain text 😀")},
      {QStringLiteral("a\nb\r\nc\td"), QStringLiteral("a\\nb\\r\\nc\\td")},
      {QStringLiteral("\x1b[2J\x1b]0;title\x07"), QStringLiteral("\\x1b[2J\\x1b]0;title\\x07")},
      {QString(QChar(0)) + QStringLiteral("\x01\x1f\x7f"), QStringLiteral("\\x00\\x01\\x1f\\x7f")},
      {QString(QChar(0x85)) + QChar(0x9b) + QChar(0x9f) + QChar(0xa0), QStringLiteral("\\x85\\x9b\\x9f") + QChar(0xa0)},
      {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u{2028}\\u{2029}")},
      {QStringLiteral("abc") + QChar(0x202e) + QStringLiteral("fed"), QStringLiteral("abc\\u{202e}fed")},
      {QString(QChar(0x202a)) + QChar(0x202d) + QChar(0x2066) + QChar(0x2069) + QChar(0x200f) + QChar(0x061c),
       QStringLiteral("\\u{202a}\\u{202d}\\u{2066}\\u{2069}\\u{200f}\\u{061c}")},
      {QStringLiteral("C:\\new\\x1b"), QStringLiteral("C:\\\\new\\\\x1b")},
      {QStringLiteral("half ") + QChar(0xd800), QStringLiteral("half \\u{d800}")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(escapedForTerminal(c.text), c.shown) << c.text.toStdString();
    EXPECT_FALSE(escapedForTerminal(c.text).contains(QLatin1Char('\n')));
  }
}

} // namespace
