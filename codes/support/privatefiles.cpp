/*
 * Creates files and folders that the current user alone may use (on Windows, SYSTEM too), and
 * narrows the access of existing ones. createFile() and createFolder() first make missing parents,
 * then pass the access rights in the creating call itself, so that there is no moment with wider
 * access. If the name is already taken, they leave the contents alone and hand over to restrict().
 * Failures are thrown as FileWriteError.
 */
#include "codes/support/privatefiles.h"

#include "codes/support/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <memory>
#include <string>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace privatefiles {

namespace {

// `error` is a GetLastError() code on Windows and an errno value elsewhere. Callers must fetch it
// before another system call can overwrite it.
[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
  throw FileWriteError(QStringLiteral("cannot %1 %2: %3").arg(what, path, qt_error_string(error)).toStdString());
}

// Folders made here get the default access, not the private one. An existing parent counts as
// success.
void makeParents(const QString &path)
{
  const QString parent = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(parent))
    throw FileWriteError(QStringLiteral("cannot create the folder %1").arg(parent).toStdString());
}

#ifdef _WIN32

std::wstring nativePath(const QString &path)
{
  return QDir::toNativeSeparators(path).toStdWString();
}

// The current user's SID as text ("S-1-5-21-…").
std::wstring currentUserSid()
{
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    fail(QStringLiteral("find the current user for"), QStringLiteral("private files"), static_cast<int>(GetLastError()));
  DWORD size = 0;
  // The first call, without a buffer, is expected to fail and only reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<BYTE[]> buffer(new BYTE[size ? size : 1]);
  const BOOL got = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  // Saved before CloseHandle(), which may change it.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!got)
    fail(QStringLiteral("find the current user for"), QStringLiteral("private files"), static_cast<int>(error));
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid, &text))
    fail(QStringLiteral("find the current user for"), QStringLiteral("private files"), static_cast<int>(GetLastError()));
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// A security descriptor whose protected DACL grants full control to the
// current user and SYSTEM alone; in a folder's, the entries are inherited by
// the files and folders made in it.
class PrivateDescriptor
{
public:
  explicit PrivateDescriptor(bool folder)
  {
    // For a folder and a user S-1-5-21-1 the text becomes
    // "D:P(A;OICI;FA;;;S-1-5-21-1)(A;OICI;FA;;;SY)". P stops inheritance from the parent, OICI
    // passes the entry on to files and folders inside, and FA is full access.
    const std::wstring inherit = folder ? L"OICI" : L"";
    const std::wstring sddl = L"D:P(A;" + inherit + L";FA;;;" + currentUserSid() + L")(A;" + inherit + L";FA;;;SY)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor, nullptr))
      fail(QStringLiteral("build the access list for"), QStringLiteral("private files"), static_cast<int>(GetLastError()));
  }
  ~PrivateDescriptor() { LocalFree(m_descriptor); }
  // A copy would free the same descriptor twice.
  PrivateDescriptor(const PrivateDescriptor &) = delete;
  PrivateDescriptor &operator=(const PrivateDescriptor &) = delete;

  // The result points into this object's descriptor, as dacl() does, so the object must outlive
  // its use.
  SECURITY_ATTRIBUTES attributes()
  {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), m_descriptor, FALSE};
    return attributes;
  }
  PACL dacl() const
  {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(m_descriptor, &present, &dacl, &defaulted);
    return dacl;
  }

private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

#endif

} // namespace

#ifdef _WIN32

void restrict(const QString &path)
{
  std::wstring native = nativePath(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  // A path that does not exist leaves nothing to restrict and is no error; other failures are.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return;
    fail(QStringLiteral("make private"), path, static_cast<int>(error));
  }
  const PrivateDescriptor descriptor((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  // PROTECTED: the entries the parent folder would pass on are dropped.
  const DWORD error = SetNamedSecurityInfoW(&native[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, descriptor.dacl(), nullptr);
  if (error != ERROR_SUCCESS)
    fail(QStringLiteral("make private"), path, static_cast<int>(error));
}

void createFile(const QString &path)
{
  makeParents(path);
  PrivateDescriptor descriptor(false);
  SECURITY_ATTRIBUTES attributes = descriptor.attributes();
  // CREATE_NEW fails on an existing file instead of emptying it, and that case goes on to
  // restrict().
  const HANDLE file = CreateFileW(nativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS)
    fail(QStringLiteral("create"), path, static_cast<int>(error));
  restrict(path);
}

void createFolder(const QString &path)
{
  makeParents(path);
  PrivateDescriptor descriptor(true);
  SECURITY_ATTRIBUTES attributes = descriptor.attributes();
  if (CreateDirectoryW(nativePath(path).c_str(), &attributes))
    return;
  const DWORD error = GetLastError();
  // The same error comes back when a plain file has the name, so only a real folder is accepted.
  if (error != ERROR_ALREADY_EXISTS || !QFileInfo(path).isDir())
    fail(QStringLiteral("create the folder"), path, static_cast<int>(error));
  restrict(path);
}

#else

void restrict(const QString &path)
{
  const QByteArray native = QFile::encodeName(path);
  struct stat st
  {
  };
  if (stat(native.constData(), &st) != 0) {
    if (errno == ENOENT)
      return;
    fail(QStringLiteral("make private"), path, errno);
  }
  const mode_t mode = st.st_mode & 07777;
  // Clears the group and other bits and keeps the owner's: 0644 becomes 0600 and 0755 becomes
  // 0700. A mode such as 0600 needs no chmod, so none is tried that could fail for want of
  // ownership.
  if ((mode & 077) != 0 && chmod(native.constData(), mode & ~static_cast<mode_t>(077)) != 0)
    fail(QStringLiteral("make private"), path, errno);
}

void createFile(const QString &path)
{
  makeParents(path);
  // O_EXCL makes an existing file fail with EEXIST rather than be opened. The umask can only take
  // bits away from 0600, never add any.
  const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return;
  }
  if (errno != EEXIST)
    fail(QStringLiteral("create"), path, errno);
  restrict(path);
}

void createFolder(const QString &path)
{
  makeParents(path);
  if (mkdir(QFile::encodeName(path).constData(), 0700) == 0)
    return;
  // Copied at once, because the isDir() check below makes system calls that may overwrite errno.
  const int error = errno;
  if (error != EEXIST || !QFileInfo(path).isDir())
    fail(QStringLiteral("create the folder"), path, error);
  restrict(path);
}

#endif

} // namespace privatefiles
