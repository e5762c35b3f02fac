#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// An INI file changed in place, the way a person edits one: every byte that no
// change touches stays as it was (comments, blank lines, unknown sections and
// keys and their order, spacing, line ends, a byte-order mark).
//
// Lines are split as Qt's INI reader (QSettings, and so IniSettings) splits
// them, so that a change lands where the program reads: ';' outside quotes
// starts a comment, after a value too, while '#' does not (a "#..." line is
// kept and never matched); a backslash before a line end and an open quote
// carry the line on; of a key set twice, the last one counts. Section and key
// names are compared as written, case and all, as Qt does.
//
// QSettings cannot do this: it writes the whole file anew from its keys, and
// the comments go. The INI libraries Debian packages either only read, or
// write their own layout.
class IniFile
{
public:
  explicit IniFile(const QByteArray &bytes = {});

  // Sets `key` in `section` to `value`. Where the key is set, only the value
  // the reader takes is replaced (spacing and a comment after it stay);
  // a missing key goes after the last entry of the section (its last
  // occurrence), a missing section at the end of the file. Names are letters,
  // digits, '_', '-' and '.'. The value must read back as it is, so it is
  // printable ASCII without '"', '\', ';' or ',', with no space at either end
  // and no '@' in front. Throws std::invalid_argument otherwise.
  void setValue(const QString &section, const QString &key, const QString &value);
  // Whether setValue() takes `value`: what QSettings reads back unchanged
  // from "key=value", with no quoting, escapes, list commas, ';' comments or
  // its "@Type(...)" forms.
  static bool isPlainValue(const QString &value);
  // Removes every line that sets `key` in `section`, with its comment.
  void remove(const QString &section, const QString &key);

  const QByteArray &bytes() const { return m_bytes; }

private:
  struct Line
  {
    enum Kind { Blank, Comment, Section, Entry, Other };
    Kind kind = Blank;
    int start = 0;      // the line's first byte
    int end = 0;        // where the reader's line ends: a ';' comment or the line end
    int next = 0;       // the next line's first byte, after this one's line end
    bool ended = false; // it has a line end
    QByteArray name;    // the section's name, or the entry's key
    int valueStart = 0; // an entry's value, spaces around it left out
    int valueEnd = 0;
  };
  QVector<Line> lines() const;
  // Every occurrence of `section`: the index of its header line and the index
  // just past its last line.
  struct Body
  {
    int header;
    int end;
  };
  static QVector<Body> bodies(const QVector<Line> &lines, const QByteArray &section);
  QByteArray lineEnd() const;

  QByteArray m_bytes;
};
