#pragma once
#include <QString>
#include <memory>
#include <optional>

// Where secrets are kept instead of a settings file: the operating system's
// credential store (Windows Credential Manager, the Secret Service on Linux).
class SecretStore
{
public:
  virtual ~SecretStore() = default;
  // The stored value, or nothing when there is none or no store can be reached.
  virtual std::optional<QString> read(const QString &key) = 0;
  // Stores the value; false (with the reason, never the value) when it could not.
  virtual bool write(const QString &key, const QString &value, QString *reason) = 0;
};

// The system's credential store, through QtKeychain. Calls wait for the store
// (with the event loop running) for at most a few seconds.
std::unique_ptr<SecretStore> systemSecretStore();
