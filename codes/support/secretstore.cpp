#include "codes/support/secretstore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Velinde");

class KeychainStore : public SecretStore
{
public:
  std::optional<QString> read(const QString &key) override
  {
    QKeychain::ReadPasswordJob job(kService);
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
    if (!finished)
      loop.exec();
    return finished && job.error() == QKeychain::NoError;
  }
};

} // namespace

std::unique_ptr<SecretStore> systemSecretStore()
{
  return std::make_unique<KeychainStore>();
}
