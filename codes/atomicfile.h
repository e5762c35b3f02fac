#pragma once
#include <QByteArray>
#include <QString>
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
