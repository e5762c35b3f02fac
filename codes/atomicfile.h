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

// Stores `bytes` as the file `path` through a temporary file in the same
// folder that then replaces it in one step: a failure at any point (a full
// disk, a locked file) leaves the old file as it was. Throws FileWriteError.
void replaceFileAtomically(const QString &path, const QByteArray &bytes);

// Removes what interrupted replacements of `path` left beside it (a crash or
// a power cut during a save): files named as `path` followed by "." and six
// letters or digits, the temporary files that replaceFileAtomically() writes,
// last modified more than `minimumAge` ago, since a younger one may be a save
// in progress in another process. Nothing else is touched. Returns the paths
// removed.
QStringList removeStaleTemporaryFiles(const QString &path, std::chrono::seconds minimumAge = std::chrono::minutes(1));
