#include "codes/support/atomicfile.h"

#include "codes/support/privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

void replaceFileAtomically(const QString &path, const QByteArray &bytes, FileReaders readers)
{
  QSaveFile file(path);
  // WORKAROUND: with Qt's write buffer a short write (a full disk, a file size
  // limit) is dropped silently at flush and commit() still renames the
  // truncated file into place (seen with Qt 5.15). Unbuffered, write() tells.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw FileWriteError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
#ifndef _WIN32
  // QSaveFile makes a new file's temporary file with the umask's mode (one
  // that replaces a file gets that file's). Its mode is set before anything
  // is written, and the file has no name yet where Linux can make it so.
  if (readers == FileReaders::Owner && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw FileWriteError(QStringLiteral("cannot write %1 readable by its owner alone: %2").arg(path, reason).toStdString());
  }
#endif
  const qint64 written = file.write(bytes);
  if (written != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw FileWriteError(QStringLiteral("cannot write %1: only %2 of %3 bytes could be written (%4)")
                             .arg(path)
                             .arg(std::max<qint64>(written, 0))
                             .arg(bytes.size())
                             .arg(reason)
                             .toStdString());
  }
  if (!file.commit())
    throw FileWriteError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
#ifdef _WIN32
  // The temporary file took the access list of its folder, which for the
  // copies in standby/ is private already; elsewhere the file is made so now.
  if (readers == FileReaders::Owner)
    privatefiles::restrict(path);
#endif
}

// QSaveFile's temporary file is named by the template "<target>.XXXXXX";
// Qt 5 fills in random capitals and small letters (other versions digits
// too), so only about one name in twenty has a word's shape, and such a
// leftover simply stays. Where it can, Linux writes to a file without a
// name, which gets such a name just before it replaces the target; a crash
// at that moment leaves it behind too.
bool isTemporaryNameOf(const QString &name, const QString &target)
{
  constexpr int kRandomPart = 6;
  if (name.size() != target.size() + 1 + kRandomPart || !name.startsWith(target + QLatin1Char('.')))
    return false;
  QString letters;
  for (int i = target.size() + 1; i < name.size(); ++i) {
    const ushort c = name.at(i).unicode();
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9'))
      return false;
    if (letter)
      letters += name.at(i);
  }
  const bool wordShaped = letters == letters.toLower() || letters == letters.toUpper() ||
                          (letters.at(0).isUpper() && letters.mid(1) == letters.mid(1).toLower());
  return !wordShaped;
}

QStringList removeStaleTemporaryFiles(const QString &path, std::chrono::seconds minimumAge)
{
  const QFileInfo target(path);
  const QDir folder = target.absoluteDir();
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-minimumAge.count());
  QStringList removed;
  const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo &entry : entries) {
    if (!isTemporaryNameOf(entry.fileName(), target.fileName()) || entry.lastModified().toUTC() >= before)
      continue;
    if (QFile::remove(entry.absoluteFilePath()))
      removed << QDir(target.path()).filePath(entry.fileName());
  }
  return removed;
}
