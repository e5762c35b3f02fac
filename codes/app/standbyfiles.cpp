#include "codes/app/standbyfiles.h"

#include "codes/support/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace standbyfiles {

namespace {

// The unix time a copy's name ends in; -1 for a name of another kind.
qint64 timeIn(const QString &name, const QRegularExpression &form)
{
  const QRegularExpressionMatch match = form.match(name);
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// `folder`'s files of `form`, oldest first.
QStringList copiesOf(const QString &folder, const QRegularExpression &form)
{
  QStringList names = QDir(folder).entryList(QDir::Files);
  names.erase(std::remove_if(names.begin(), names.end(), [&](const QString &n) { return timeIn(n, form) < 0; }), names.end());
  std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return timeIn(a, form) < timeIn(b, form); });
  QStringList paths;
  for (const QString &name : names)
    paths << QDir(folder).filePath(name);
  return paths;
}

const QRegularExpression kBackup(QStringLiteral("^(\\d+)(\\.team)?\\.xlsx$"));
const QRegularExpression kUnsaved(QStringLiteral("^.+\\.unsaved\\.(\\d+)\\.xlsx$"));

QSet<QString> seenNames(const QString &seenList)
{
  QFile file(seenList);
  QSet<QString> names;
  if (!file.open(QIODevice::ReadOnly))
    return names; // none seen yet
  for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    names.insert(line.trimmed());
  return names;
}

} // namespace

QString newestBackup(const QString &folder)
{
  const QStringList backups = copiesOf(folder, kBackup);
  return backups.isEmpty() ? QString() : backups.last();
}

QStringList unseenUnsavedCopies(const QString &folder, const QString &seenList)
{
  const QSet<QString> seen = seenNames(seenList);
  QStringList unseen;
  for (const QString &path : copiesOf(folder, kUnsaved))
    if (!seen.contains(QFileInfo(path).fileName()))
      unseen << path;
  return unseen;
}

void markSeen(const QStringList &copies, const QString &seenList)
{
  QSet<QString> seen = seenNames(seenList);
  for (const QString &path : copies)
    seen.insert(QFileInfo(path).fileName());
  QStringList names(seen.begin(), seen.end());
  names.sort();
  replaceFileAtomically(seenList, (names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace standbyfiles
