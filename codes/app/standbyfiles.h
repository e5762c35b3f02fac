#pragma once
#include <QString>
#include <QStringList>

// The copies the panel keeps beside datas/, in standby/: the backups made at
// each close ("<unix time>.xlsx", "<unix time>.team.xlsx") and the edits
// that no save could store ("<name>.unsaved.<unix time>.xlsx"), which the
// user is told of until they have seen them.
namespace standbyfiles {

// The newest backup in `folder`, as a path; empty when there is none.
QString newestBackup(const QString &folder);
// The copies of unsaved edits in `folder` that `seenList` (a file, one name
// a line) does not name, oldest first, as paths.
QStringList unseenUnsavedCopies(const QString &folder, const QString &seenList);
// Adds the names of `copies` to `seenList`. Throws std::runtime_error when
// the list cannot be written.
void markSeen(const QStringList &copies, const QString &seenList);

} // namespace standbyfiles
