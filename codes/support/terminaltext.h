#pragma once
#include <QString>

// Text that others wrote, made safe to print as part of one line on a
// terminal: every character that would end the line, move the cursor, start
// an escape sequence or reorder the text after it is shown as an escape
// instead. Control characters (C0, DEL, C1) as "\n", "\r", "\t" or "\xHH";
// the line and paragraph separators and the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and half characters as
// "\u{HHHH}"; a backslash as "\\", so that no escape can be forged.
QString escapedForTerminal(const QString &text);
