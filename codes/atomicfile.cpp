#include "atomicfile.h"

#include <QSaveFile>
#include <algorithm>

void replaceFileAtomically(const QString &path, const QByteArray &bytes)
{
  QSaveFile file(path);
  // WORKAROUND: with Qt's write buffer a short write (a full disk, a file size
  // limit) is dropped silently at flush and commit() still renames the
  // truncated file into place (seen with Qt 5.15). Unbuffered, write() tells.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw FileWriteError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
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
}
