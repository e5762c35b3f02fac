#include "codes/watch/chatrulesfile.h"

#include "codes/support/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <optional>

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
// The fields that say where the name comes from: a rule has exactly one.
const QStringList kNameSources = {QStringLiteral("region"), QStringLiteral("header_band"), QStringLiteral("name_from_title")};

// One line of the file as ChatRules::withText() reads it, and where its bytes are.
struct FileLine
{
  enum Kind { Blank, Header, Field, Other };
  Kind kind = Blank;
  QString name;       // a header's group name (empty when it names none), or a field's key
  int start = 0;      // the line's first byte
  int contentEnd = 0; // where its line end starts
  int next = 0;       // the next line's first byte
  bool ended = false; // it has a line end
};

QVector<FileLine> linesOf(const QByteArray &file)
{
  QVector<FileLine> lines;
  for (int start = 0; start < file.size();) {
    FileLine line;
    const int newline = file.indexOf('\n', start);
    line.start = start;
    line.ended = newline >= 0;
    line.next = line.ended ? newline + 1 : file.size();
    line.contentEnd = !line.ended ? file.size() : newline > start && file.at(newline - 1) == '\r' ? newline - 1 : newline;
    QByteArray raw = file.mid(start, line.contentEnd - start);
    if (start == 0 && raw.startsWith(kByteOrderMark))
      raw.remove(0, kByteOrderMark.size());
    QString text = QString::fromUtf8(raw);
    const int comment = text.indexOf(QRegularExpression(QStringLiteral("[;#]")));
    if (comment >= 0)
      text.truncate(comment);
    text = text.trimmed();
    if (text.isEmpty())
      line.kind = FileLine::Blank;
    else if (text.startsWith(QLatin1Char('['))) {
      line.kind = FileLine::Header;
      if (text.endsWith(QLatin1Char(']')))
        line.name = text.mid(1, text.size() - 2).trimmed();
    } else if (text.indexOf(QLatin1Char('=')) > 0) {
      line.kind = FileLine::Field;
      line.name = text.left(text.indexOf(QLatin1Char('='))).trimmed();
    } else
      line.kind = FileLine::Other;
    lines << line;
    start = line.next;
  }
  return lines;
}

// The file's own line end, CR LF or LF; LF for a file of one line or none.
QByteArray lineEndOf(const QByteArray &file)
{
  const int newline = file.indexOf('\n');
  return newline > 0 && file.at(newline - 1) == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

[[noreturn]] void refuse(const ChatRule &rule, const QString &why)
{
  throw RuleNotWritable(
      QStringLiteral("the rule [%1] cannot be written into the chat programs file: %2").arg(rule.program, why).toStdString());
}

QString unwritable(const QString &text)
{
  if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('#')))
    return QStringLiteral("holds ';' or '#', which start a comment there");
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
    return QStringLiteral("holds a line break");
  if (text != text.trimmed())
    return QStringLiteral("starts or ends with a space, which the file's reader drops");
  return {};
}

void checkWritable(const ChatRule &rule)
{
  if (rule.program.isEmpty())
    refuse(rule, QStringLiteral("it has no name"));
  if (const QString why = unwritable(rule.program); !why.isEmpty())
    refuse(rule, QStringLiteral("its name %1").arg(why));
  for (const auto &field : rule.fields())
    if (const QString why = unwritable(field.second); !why.isEmpty())
      refuse(rule, QStringLiteral("the value of %1, \"%2\", %3").arg(field.first, field.second, why));
}

// What the reader makes of `file` must be `rule` again: anything the checks
// above missed is refused here rather than left for the panel to report.
void checkReadsBack(const QByteArray &file, const ChatRule &rule)
{
  QStringList problems;
  const ChatRules read = ChatRules::withText(file, QStringLiteral("the chat programs file"), &problems);
  const auto found = std::find_if(read.rules.begin(), read.rules.end(), [&](const ChatRule &r) { return r.program == rule.program; });
  if (found != read.rules.end() && found->fields() == rule.fields())
    return;
  const QStringList about = problems.filter(QStringLiteral("[%1] ").arg(rule.program));
  refuse(rule, about.isEmpty() ? QStringLiteral("it would not read back as the same rule") : about.join(QStringLiteral("; ")));
}

QByteArray fieldLine(const QString &key, const QString &value)
{
  return key.toUtf8() + '=' + value.toUtf8();
}

// `line`, a field line, with the field and value in place of its own: its
// indent, a comment after the value and its line end stay.
QByteArray rewritten(const QByteArray &file, const FileLine &line, const QString &key, const QString &value)
{
  const QByteArray content = file.mid(line.start, line.contentEnd - line.start);
  int indent = 0;
  while (indent < content.size() && (content.at(indent) == ' ' || content.at(indent) == '\t'))
    ++indent;
  QByteArray tail;
  const auto comment = std::find_if(content.begin() + indent, content.end(), [](char c) { return c == ';' || c == '#'; });
  if (comment != content.end()) {
    int from = static_cast<int>(comment - content.begin());
    while (from > indent && (content.at(from - 1) == ' ' || content.at(from - 1) == '\t'))
      --from;
    tail = content.mid(from);
  }
  return content.left(indent) + fieldLine(key, value) + tail + file.mid(line.contentEnd, line.next - line.contentEnd);
}

QByteArray replacedGroup(const QByteArray &file, const QVector<FileLine> &lines, int header, const ChatRule &rule)
{
  const QVector<QPair<QString, QString>> fields = rule.fields();
  const auto valueOf = [&fields](const QString &key) {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto &field) { return field.first == key; });
    return found == fields.end() ? std::optional<QString>() : std::optional<QString>(found->second);
  };
  const auto source = std::find_if(fields.begin(), fields.end(), [](const auto &field) { return kNameSources.contains(field.first); });
  const QByteArray lineEnd = lineEndOf(file);

  QByteArray result = file.left(lines[header].next);
  int insertAt = result.size(); // after the group's last field line
  bool insertAfterEnded = lines[header].ended;
  QSet<QString> placed;
  int line = header + 1;
  for (; line < lines.size() && lines[line].kind != FileLine::Header; ++line) {
    const FileLine &at = lines[line];
    if (at.kind == FileLine::Field && ChatRule::fieldNames().contains(at.name)) {
      // The new name source takes the place of the old one, whichever it was.
      const QString key = kNameSources.contains(at.name) ? source->first : at.name;
      const std::optional<QString> value = valueOf(key);
      // A field the rule no longer has, or a second line for one placed
      // already (the reader would take the last), goes.
      if (!value || placed.contains(key))
        continue;
      result += rewritten(file, at, key, *value);
      placed << key;
    } else {
      result += file.mid(at.start, at.next - at.start);
      if (at.kind != FileLine::Field)
        continue;
    }
    insertAt = result.size();
    insertAfterEnded = at.ended;
  }
  QByteArray missing;
  for (const auto &field : fields)
    if (!placed.contains(field.first))
      missing += fieldLine(field.first, field.second) + lineEnd;
  if (!missing.isEmpty() && !insertAfterEnded)
    missing.prepend(lineEnd);
  result.insert(insertAt, missing);
  if (line < lines.size())
    result += file.mid(lines[line].start);
  return result;
}

QByteArray appendedGroup(const QByteArray &file, const ChatRule &rule)
{
  const QByteArray lineEnd = lineEndOf(file);
  QByteArray result = file;
  if (!result.isEmpty()) {
    if (!result.endsWith('\n'))
      result += lineEnd;
    // A blank line before the group, unless the file ends with one.
    const int lastLine = result.lastIndexOf('\n', result.size() - 2) + 1;
    QByteArray last = result.mid(lastLine);
    if (lastLine == 0 && last.startsWith(kByteOrderMark))
      last.remove(0, kByteOrderMark.size());
    if (!last.trimmed().isEmpty())
      result += lineEnd;
  }
  result += QStringLiteral("; 由「设置」写入").toUtf8() + lineEnd;
  result += '[' + rule.program.toUtf8() + ']' + lineEnd;
  for (const auto &field : rule.fields())
    result += fieldLine(field.first, field.second) + lineEnd;
  return result;
}

} // namespace

QByteArray withRule(const QByteArray &file, const ChatRule &rule)
{
  checkWritable(rule);
  const QVector<FileLine> lines = linesOf(file);
  // The reader takes the first group of a name and leaves out the others.
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [&](const FileLine &line) { return line.kind == FileLine::Header && line.name == rule.program; });
  const QByteArray result = header == lines.end() ? appendedGroup(file, rule)
                                                  : replacedGroup(file, lines, static_cast<int>(header - lines.begin()), rule);
  checkReadsBack(result, rule);
  return result;
}

void writeRule(const QString &path, const ChatRule &rule)
{
  QByteArray before;
  QFile existing(path);
  if (existing.exists()) {
    if (!existing.open(QIODevice::ReadOnly))
      throw FileWriteError(QStringLiteral("cannot read %1 to write the rule [%2] into it: %3")
                               .arg(path, rule.program, existing.errorString())
                               .toStdString());
    before = existing.readAll();
    if (existing.error() != QFileDevice::NoError)
      throw FileWriteError(QStringLiteral("cannot read %1 to write the rule [%2] into it: %3")
                               .arg(path, rule.program, existing.errorString())
                               .toStdString());
  }
  const QByteArray after = withRule(before, rule);
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder))
    throw FileWriteError(QStringLiteral("cannot make the folder %1 for %2").arg(folder, path).toStdString());
  replaceFileAtomically(path, after);
}

namespace {

// A group name from a program's file name or a window's class: what the
// file cannot hold becomes '_'.
QString ruleNameFor(const WindowFacts &facts)
{
  QString name = facts.process;
  if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    name.chop(4);
  if (name.trimmed().isEmpty())
    name = facts.className;
  for (QChar &c : name)
    if (c == QLatin1Char(';') || c == QLatin1Char('#') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
        c.category() == QChar::Other_Control)
      c = QLatin1Char('_');
  name = name.trimmed();
  return name.isEmpty() ? QStringLiteral("Chat") : name;
}

} // namespace

ChatRule ruleForMarkedName(const ChatRules &rules, const WindowFacts &facts, const ChatRule *matched, const QRect &region)
{
  ChatRule rule;
  if (matched)
    rule = *matched;
  else {
    // A name of another rule would replace that rule: a built-in one of the
    // same program (WeChat.exe: WeChat) would no longer dock its windows.
    const QString base = ruleNameFor(facts);
    const auto taken = [&rules](const QString &name) {
      return std::any_of(rules.rules.begin(), rules.rules.end(), [&](const ChatRule &r) { return r.program == name; });
    };
    rule.program = base;
    for (int n = 2; taken(rule.program); ++n)
      rule.program = QStringLiteral("%1-%2").arg(base).arg(n);
    rule.match = ChatRule::TitleMatch::Equal;
    rule.title = facts.title;
    rule.setClass(facts.className);
    rule.process = facts.process;
  }
  rule.nameRegion = region;
  rule.headerBand = {};
  rule.titleNameUntil.clear();
  return rule;
}
