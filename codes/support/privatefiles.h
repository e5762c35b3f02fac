#pragma once
#include <QString>

// Files and folders that only the user who runs the program may read: the
// team's rows kept on this machine, the log, the copies in standby/. On Linux
// a file gets mode 0600 and a folder 0700 as it is made; on Windows either
// gets a protected DACL that grants the current user and SYSTEM alone, which
// what is later made in such a folder inherits. Each throws FileWriteError
// (codes/support/atomicfile.h) naming the path and the reason.
// replaceFileAtomically(path, bytes, FileReaders::Owner) writes such a file.
namespace privatefiles {

// Makes the file `path`, empty, when it is missing (its folder must exist),
// and private from the start; a file that exists is made private as it is.
void createFile(const QString &path);
// Makes the folder `path` private from the start when it is missing (its
// parents as QDir::mkpath makes them); a folder that exists is made private.
void createFolder(const QString &path);
// Makes the file or folder `path` private; nothing when it is missing.
void restrict(const QString &path);

} // namespace privatefiles
