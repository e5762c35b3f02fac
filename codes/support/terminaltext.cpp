/*
 * Turns foreign text into one printable line by walking its UTF-16 units once; the first branch
 * that matches decides whether a unit is copied or written as an escape.
 */
#include "codes/support/terminaltext.h"

namespace {

bool isBidiControl(char16_t c)
{
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString hex(char16_t c, int width)
{
  return QString::number(c, 16).rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString escapedForTerminal(const QString &text)
{
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += text.at(i);
      out += text.at(++i);
    } else if (c == u'\\') {
      out += QLatin1String("\\\\");
    } else if (c == u'\n') {
      out += QLatin1String("\\n");
    } else if (c == u'\r') {
      out += QLatin1String("\\r");
    } else if (c == u'\t') {
      out += QLatin1String("\\t");
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Two digits are enough for this range: ESC (0x1B) becomes \x1b.
      out += QLatin1String("\\x") + hex(c, 2);
    } else if (c == 0x2028 || c == 0x2029 || isBidiControl(c) || QChar::isSurrogate(c)) {
      out += QLatin1String("\\u{") + hex(c, 4) + QLatin1Char('}');
    } else {
      out += QChar(c);
    }
  }
  return out;
}
