/*
 * Edits INI text as bytes: setValue() and remove() scan m_bytes with lines(), pick out the
 * section's lines with bodies(), and splice m_bytes at the positions found. Those positions hold
 * only until the bytes change, so each call works them out anew. Names and values are checked
 * first, and a refused one leaves the bytes as they were. Loading and storing the file is up to
 * the caller.
 */
#include "codes/support/inifile.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool isBlank(char c)
{
  return c == ' ' || c == '\t';
}

// Refuses an empty name and characters such as '=', ']' and ';', which would make the written line
// split differently. What passes is ASCII, so toLatin1() loses nothing.
bool isPlainName(const QString &name)
{
  if (name.isEmpty())
    return false;
  for (const QChar c : name) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.';
    if (!ok)
      return false;
  }
  return true;
}

} // namespace

// An empty value passes and is written as "key=". Control characters, tabs included, and non-ASCII
// text fail the range check, which keeps toLatin1() in setValue() lossless.
bool IniFile::isPlainValue(const QString &value)
{
  if (value.startsWith(QLatin1Char('@')) || value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' ')))
    return false;
  for (const QChar c : value) {
    const ushort u = c.unicode();
    if (u < 0x20 || u > 0x7e || u == '"' || u == '\\' || u == ';' || u == ',')
      return false;
  }
  return true;
}

IniFile::IniFile(const QByteArray &bytes)
    : m_bytes(bytes)
{
}

// Each round takes at least one byte and ends where the next line starts, so the lines follow each
// other without gaps. In "key = a ; note" the scan stops at the ';' (byte 8), the key is bytes 0
// to 2, and the value has valueStart 6 and valueEnd 7.
QVector<IniFile::Line> IniFile::lines() const
{
  const QByteArray &data = m_bytes;
  const int size = data.size();
  QVector<Line> result;
  int pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0; // the reader skips a UTF-8 mark
  while (pos < size) {
    Line line;
    line.start = pos;
    int i = pos;
    while (i < size && isBlank(data.at(i)))
      ++i;
    const int text = i;
    if (i < size && data.at(i) == ';') {
      // A comment line runs to the next LF, not to a lone CR: Qt's reader
      // does so.
      while (i < size && data.at(i) != '\n')
        ++i;
      line.kind = Line::Comment;
    } else {
      bool inQuotes = false;
      int equals = -1;
      while (i < size) {
        const char c = data.at(i);
        // Only the first '=' outside quotes divides key from value: "k=a=b" has the value "a=b".
        if (c == '=' && !inQuotes && equals < 0) {
          equals = i;
        } else if ((c == '\n' || c == '\r') && !inQuotes) {
          break;
        } else if (c == ';' && !inQuotes) {
          break;
        } else if (c == '\\') {
          // An escaped character, or a line end (CR LF and LF CR as one)
          // that carries the line on.
          i += 2;
          if (i < size && ((data.at(i - 1) == '\n' && data.at(i) == '\r') || (data.at(i - 1) == '\r' && data.at(i) == '\n')))
            ++i;
          continue;
        } else if (c == '"') {
          inQuotes = !inQuotes;
        }
        ++i;
      }
      // A backslash as the last byte has moved i beyond the data.
      i = std::min(i, size);
      line.end = i;
      int end = i;
      while (end > text && isBlank(data.at(end - 1)))
        --end;
      if (text == end) {
        line.kind = Line::Blank;
      } else if (data.at(text) == '[') {
        line.kind = Line::Section;
        const int close = data.indexOf(']', text);
        // The ']' found may stand on a later line, so it counts only before `end`; "[a" without
        // one has the name "a".
        const int nameEnd = close >= 0 && close < end ? close : end;
        line.name = data.mid(text + 1, nameEnd - text - 1).trimmed();
      } else if (data.at(text) == '#') {
        line.kind = Line::Comment; // the reader takes it for a key, but none of ours
      } else if (equals >= 0) {
        line.kind = Line::Entry;
        int keyEnd = equals;
        while (keyEnd > text && isBlank(data.at(keyEnd - 1)))
          --keyEnd;
        line.name = data.mid(text, keyEnd - text);
        line.valueStart = equals + 1;
        while (line.valueStart < end && isBlank(data.at(line.valueStart)))
          ++line.valueStart;
        line.valueEnd = std::max(end, line.valueStart);
      } else {
        line.kind = Line::Other;
      }
      // A comment after the value runs to the next LF.
      if (i < size && data.at(i) == ';')
        while (i < size && data.at(i) != '\n')
          ++i;
    }
    if (line.kind == Line::Comment)
      line.end = i;
    if (i < size) {
      line.ended = true;
      i += (data.at(i) == '\r' && i + 1 < size && data.at(i + 1) == '\n') ? 2 : 1;
    }
    line.next = i;
    result << line;
    pos = i;
  }
  return result;
}

// A body ends at the next header of whatever name. For the lines [a] x [b] [a] y, numbered from 0,
// section a gives {0, 2} and {3, 5}; an end of -1 marks a body still open.
QVector<IniFile::Body> IniFile::bodies(const QVector<Line> &lines, const QByteArray &section)
{
  QVector<Body> result;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Section)
      continue;
    if (!result.isEmpty() && result.last().end < 0)
      result.last().end = i;
    if (lines[i].name == section)
      result.append({i, -1});
  }
  if (!result.isEmpty() && result.last().end < 0)
    result.last().end = lines.size();
  return result;
}

QByteArray IniFile::lineEnd() const
{
  const int lf = m_bytes.indexOf('\n');
  const int cr = m_bytes.indexOf('\r');
  if (cr >= 0 && (lf < 0 || cr < lf))
    return lf == cr + 1 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
  if (lf >= 0)
    return QByteArrayLiteral("\n");
#ifdef _WIN32
  return QByteArrayLiteral("\r\n"); // as QSettings writes a new file there
#else
  return QByteArrayLiteral("\n");
#endif
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
  if (!isPlainName(section) || !isPlainName(key))
    throw std::invalid_argument("an INI section or key name that is not plain");
  if (!isPlainValue(value))
    throw std::invalid_argument("an INI value that would not read back as it is");
  const QByteArray name = key.toLatin1();
  const QByteArray text = value.toLatin1();
  const QVector<Line> all = lines();
  const QVector<Body> found = bodies(all, section.toLatin1());

  const Line *set = nullptr;
  for (const Body &body : found)
    for (int i = body.header + 1; i < body.end; ++i)
      if (all[i].kind == Line::Entry && all[i].name == name)
        set = &all[i];
  if (set) {
    m_bytes.replace(set->valueStart, set->valueEnd - set->valueStart, text);
    return;
  }

  const QByteArray eol = lineEnd();
  const QByteArray entry = name + '=' + text;
  if (!found.isEmpty()) {
    const Body &body = found.last();
    // The header is the anchor of a section without entries. Blank and comment lines do not move
    // it, so a new key goes before those that close the section.
    int anchor = body.header;
    for (int i = body.header + 1; i < body.end; ++i)
      if (all[i].kind == Line::Entry || all[i].kind == Line::Other)
        anchor = i;
    const Line &after = all[anchor];
    // When the anchor is the file's unfinished last line, the line end goes in front of the entry,
    // or the two would run together.
    if (after.ended)
      m_bytes.insert(after.next, entry + eol);
    else
      m_bytes.insert(after.next, eol + entry);
    return;
  }

  QByteArray added;
  // Sets the new section off with a blank line: "a=1" without a line end gets two, "a=1" with one
  // gets one more, and an empty file gets none.
  if (!all.isEmpty()) {
    if (!all.last().ended)
      added += eol;
    if (all.last().kind != Line::Blank)
      added += eol;
  }
  added += '[' + section.toLatin1() + ']' + eol + entry + eol;
  m_bytes += added;
}

// Takes out each setting of the key, since dropping only the last would bring an earlier one into
// force. A missing key changes nothing.
void IniFile::remove(const QString &section, const QString &key)
{
  if (!isPlainName(section) || !isPlainName(key))
    throw std::invalid_argument("an INI section or key name that is not plain");
  const QByteArray name = key.toLatin1();
  const QVector<Line> all = lines();
  const QVector<Body> found = bodies(all, section.toLatin1());
  // From the last to the first, so that the earlier positions still hold.
  for (auto body = found.crbegin(); body != found.crend(); ++body)
    for (int i = body->end - 1; i > body->header; --i)
      if (all[i].kind == Line::Entry && all[i].name == name)
        m_bytes.remove(all[i].start, all[i].next - all[i].start);
}
