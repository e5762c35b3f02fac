// The INI editor: each edit changes only its own bytes, and Qt's own reader
// (which the program reads the settings with) reads the edited file back with
// the new value and every other key as before.
#include "codes/support/inifile.h"
#include "codes/support/inisettings.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

struct Edit
{
  const char *name;
  QByteArray before;
  QString section;
  QString key;
  std::optional<QString> value; // none: remove
  QByteArray after;
};

// Every key and value Qt's reader finds in `bytes`.
QMap<QString, QVariant> readBack(const QByteArray &bytes)
{
  static QTemporaryDir folder;
  static int count = 0;
  // A fresh name each time: Qt keeps what it read of a file by its name.
  const QString path = folder.filePath(QStringLiteral("%1.ini").arg(++count));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  IniSettings settings(path);
  QMap<QString, QVariant> values;
  for (const QString &key : settings.allKeys())
    values[key] = settings.value(key);
  return values;
}

} // namespace

TEST(IniFile, AnEditChangesOnlyItsOwnBytesAndReadsBackThroughQt)
{
  const std::vector<Edit> edits = {
      {"a value between spacing and a comment", "; top\n[a]\nk = old   ; note\nj=1\n", "a", "k", "new",
       "; top\n[a]\nk = new   ; note\nj=1\n"},
      {"'#' after a value belongs to the value", "[a]\nk=old # not a comment\n", "a", "k", "new", "[a]\nk=new\n"},
      {"a quoted value holding ';'", "[a]\nk=\"x;y\" ; c\n", "a", "k", "new", "[a]\nk=new ; c\n"},
      {"a value carried on by a backslash", "[a]\nk=one\\\ntwo\nz=1\n", "a", "k", "new", "[a]\nk=new\nz=1\n"},
      {"the last of a key set twice", "[a]\nk=1\nk=2\n", "a", "k", "new", "[a]\nk=1\nk=new\n"},
      {"a key in the first of two [a]", "[a]\nk=1\n[b]\nk=x\n[a]\nj=2\n", "a", "k", "new", "[a]\nk=new\n[b]\nk=x\n[a]\nj=2\n"},
      {"a new key after the last entry of the last [a]", "[a]\nk=1\n[b]\nk=x\n[a]\nj=2\n\n; about c\n[c]\n", "a", "m", "v",
       "[a]\nk=1\n[b]\nk=x\n[a]\nj=2\nm=v\n\n; about c\n[c]\n"},
      {"a new key in a section of comments only", "[a]\n;k=1\n#k=2\n", "a", "k", "v", "[a]\nk=v\n;k=1\n#k=2\n"},
      {"names are compared with their case", "[a]\nK=1\n", "a", "k", "v", "[a]\nK=1\nk=v\n"},
      {"a header with spaces and a comment", "[ a ] ; first\nk=1\n", "a", "k", "2", "[ a ] ; first\nk=2\n"},
      {"a header at the very end", "[a]", "a", "m", "v", "[a]\nm=v"},
      {"an entry at the very end", "[a]\nk=1", "a", "k", "22", "[a]\nk=22"},
      {"a new section after a blank line", "[a]\nk=1\n", "b", "m", "v", "[a]\nk=1\n\n[b]\nm=v\n"},
      {"a new section after a last line without its end", "[a]\nk=1", "b", "m", "v", "[a]\nk=1\n\n[b]\nm=v\n"},
      {"a new section after a blank line that is there", "[a]\nk=1\n\n", "b", "m", "v", "[a]\nk=1\n\n[b]\nm=v\n"},
      {"a new section in an empty file", "", "b", "m", "v", "[b]\nm=v\n"},
      {"an open quote hides what looks like a section", "[a]\nk=\"x\n[b]\nk=y\"\n", "b", "k", "v", "[a]\nk=\"x\n[b]\nk=y\"\n\n[b]\nk=v\n"},
      {"CR LF line ends stay", "[a]\r\nk=1\r\n", "a", "m", "v", "[a]\r\nk=1\r\nm=v\r\n"},
      {"a byte-order mark stays", "\xEF\xBB\xBF[a]\nk=1\n", "a", "k", "2", "\xEF\xBB\xBF[a]\nk=2\n"},
      {"an empty value is filled", "[a]\nk=\nj=1\n", "a", "k", "v", "[a]\nk=v\nj=1\n"},
      {"removed with its comment, in every [a]", "[a]\nk=1 ; c\nj=2\n[a]\nk=3", "a", "k", std::nullopt, "[a]\nj=2\n[a]\n"},
      {"removing a key that is not there", "[a]\nj=2\n", "a", "k", std::nullopt, "[a]\nj=2\n"},
  };
  for (const Edit &edit : edits) {
    SCOPED_TRACE(edit.name);
    IniFile file(edit.before);
    if (edit.value)
      file.setValue(edit.section, edit.key, *edit.value);
    else
      file.remove(edit.section, edit.key);
    EXPECT_EQ(file.bytes(), edit.after);

    QMap<QString, QVariant> expected = readBack(edit.before);
    const QString key = edit.section + QLatin1Char('/') + edit.key;
    if (edit.value)
      expected[key] = *edit.value;
    else
      expected.remove(key);
    EXPECT_EQ(readBack(file.bytes()), expected);
  }
}

TEST(IniFile, AValueThatWouldNotReadBackAsItIsIsRefused)
{
  for (const QString &value :
       {QStringLiteral("a;b"), QStringLiteral("a,b"), QStringLiteral(" a"), QStringLiteral("a "), QStringLiteral("@Variant(x)"),
        QStringLiteral("\"q\""), QStringLiteral("a\\b"), QStringLiteral("a\nb"), QStringLiteral("名")}) {
    SCOPED_TRACE(value.toStdString());
    IniFile file("[a]\nk=1\n");
    EXPECT_THROW(file.setValue(QStringLiteral("a"), QStringLiteral("k"), value), std::invalid_argument);
    EXPECT_EQ(file.bytes(), QByteArray("[a]\nk=1\n"));
  }
  IniFile file;
  EXPECT_THROW(file.setValue(QStringLiteral("a b"), QStringLiteral("k"), QStringLiteral("v")), std::invalid_argument);
  EXPECT_THROW(file.setValue(QStringLiteral("a"), QStringLiteral("k=j"), QStringLiteral("v")), std::invalid_argument);
  EXPECT_THROW(file.remove(QString(), QStringLiteral("k")), std::invalid_argument);
}
