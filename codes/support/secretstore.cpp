/*
 * Reads and writes secrets by key in the operating system's credential store, with one
 * implementation compiled for Windows and another for other platforms. On Windows a call goes
 * straight to the Credential Manager and returns with its answer. Elsewhere a call builds a
 * QtKeychain job on the stack and passes it to a shared helper, which runs a local event loop
 * until the job finishes or five seconds have passed. Callers get whichever store was built
 * through one factory function.
 */
#include "codes/support/secretstore.h"

#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#else
#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>
#endif

namespace {

const QString kService = QStringLiteral("Velinde");

#ifdef _WIN32
// The Windows Credential Manager, as generic credentials of the user named
// "Velinde/<key>", the value in UTF-16. They persist across logons on this
// machine and never leave it.
class CredentialStore : public SecretStore
{
public:
  std::optional<QString> read(const QString &key) override
  {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(targetName(key).c_str(), CRED_TYPE_GENERIC, 0, &credential))
      return std::nullopt;
    // The blob is counted, not terminated, so the length comes from its size in bytes: 16 bytes
    // are 8 wchar_t.
    const QString value = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(credential->CredentialBlob),
                                                  static_cast<int>(credential->CredentialBlobSize / sizeof(wchar_t)));
    CredFree(credential);
    return value;
  }

  bool write(const QString &key, const QString &value, QString *reason) override
  {
    std::wstring target = targetName(key);
    std::wstring blob = value.toStdWString();
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (CredWriteW(&credential, 0))
      return true;
    if (reason)
      *reason = QStringLiteral("the credential store refused the secret (error %1)").arg(GetLastError());
    return false;
  }

private:
  static std::wstring targetName(const QString &key) { return (kService + QLatin1Char('/') + key).toStdWString(); }
};
#else
class KeychainStore : public SecretStore
{
public:
  std::optional<QString> read(const QString &key) override
  {
    QKeychain::ReadPasswordJob job(kService);
    // The job lives on the stack; one that deleted itself on finishing would free memory that is
    // not its own to free.
    job.setAutoDelete(false);
    job.setKey(key);
    if (!run(job))
      return std::nullopt;
    return job.textData();
  }

  bool write(const QString &key, const QString &value, QString *reason) override
  {
    QKeychain::WritePasswordJob job(kService);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    if (run(job))
      return true;
    // After a timeout the job may hold no error text, hence the fallback.
    if (reason)
      *reason = job.errorString().isEmpty() ? QStringLiteral("the credential store did not answer") : job.errorString();
    return false;
  }

private:
  // The jobs report through the event loop; a store that never answers (no
  // session bus, a locked keyring waiting for a prompt) must not hold up start-up.
  static bool run(QKeychain::Job &job)
  {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
      finished = true;
      loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    // A job may finish inside start(). Quitting a loop that is not yet running has no effect, so
    // exec() would then wait out the timer.
    if (!finished)
      loop.exec();
    return finished && job.error() == QKeychain::NoError;
  }
};

#endif

} // namespace

std::unique_ptr<SecretStore> systemSecretStore()
{
#ifdef _WIN32
  return std::make_unique<CredentialStore>();
#else
  return std::make_unique<KeychainStore>();
#endif
}
