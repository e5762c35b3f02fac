#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

// A file that could not be written; what() names it and says why.
class FileWriteError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Who may read a file that replaceFileAtomically() writes.
enum class FileReaders {
  AsBefore, // those who could read the file it replaces; for a new file, as the umask says
  Owner,    // the user who runs the program alone, from the first byte (see privatefiles.h)
};

// Stores `bytes` as the file `path` through a temporary file in the same
// folder that then replaces it in one step: a failure at any point (a full
// disk, a locked file) leaves the old file as it was. Throws FileWriteError.
void replaceFileAtomically(const QString &path, const QByteArray &bytes, FileReaders readers = FileReaders::AsBefore);

// Whether `name` is the name of one of replaceFileAtomically()'s temporary
// files for the file named `target` (names without folders): `target`, ".",
// and six random letters or digits. Such names nearly always mix capitals
// and small letters; a suffix that reads like a word ("backup", "Backup",
// "BACKUP") is taken for a name a person gave a copy, and is not ours.
bool isTemporaryNameOf(const QString &name, const QString &target);

// Removes what interrupted replacements of `path` left beside it (a crash or
// a power cut during a save): regular files whose names isTemporaryNameOf()
// takes for ours, last modified more than `minimumAge` ago, since a younger
// one may be a save in progress in another process. Nothing else is touched.
// Returns the paths removed.
QStringList removeStaleTemporaryFiles(const QString &path, std::chrono::seconds minimumAge = std::chrono::minutes(1));
