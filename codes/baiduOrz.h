#pragma once
#include "codes/support/secretstore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// How to reach the text recognition service.
struct OcrSettings
{
  QString host; // host name, optionally with ":port"; empty: not set up
  QString apiKey;
  QString secretKey;
  QString caFile; // an extra CA certificate (PEM) to trust besides the system's
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
  // How soon a missing token is asked for again, and the clock that says so.
  std::chrono::milliseconds tokenRetryInterval = std::chrono::minutes(1);
  std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

// The name under which the secret key is kept in the credential store: that
// of its key in the settings file.
inline const QString kOcrSecretKeyName = QStringLiteral("ocr/secret_key");

// Reads the [ocr] section of the settings file (host, api_key, secret_key,
// ca_file). A secret key found in the file is moved into `store` and removed
// from the file; where no store is available it stays, with a warning line.
// Later runs read it from the store. Never writes a secret to the output.
OcrSettings loadOcrSettings(const QString &path, SecretStore &store);

// How asking the service for a token went, in the four ways a user can act on.
enum class TokenCheck {
  Works,       // the service gave a token
  KeyRefused,  // the service answered, but with an error status or without a token
  Unreachable, // no answer: no connection, a name not resolved, a time-out
  Untrusted,   // the service's certificate is not trusted
};

struct TokenCheckResult
{
  TokenCheck outcome = TokenCheck::Unreachable;
  QString detail;  // the service's or the HTTPS client's own words; never a key or a token
  long status = 0; // the HTTP status, where the service answered
};

// Asks the service named by `settings` for a token once, with its keys, CA
// file and time-outs, and says how it went. Takes up to the time-outs, so it
// belongs on a worker thread; writes nothing to the output.
TokenCheckResult checkToken(const OcrSettings &settings);

// A recognition request that could not be made or sent.
class OcrError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The client of the cloud text recognition service: a token fetched at
// start-up, then images sent for general text recognition. TLS certificates
// are always verified.
class Baiduorc
{
public:
  // Stores the keys and fetches the token; always completes, within the
  // time-outs. A failure goes to the diagnostic output.
  Baiduorc(const QString &AK, const QString &Sk, const OcrSettings &settings);

  // The service's parsed JSON reply, or nothing for an error status or a reply
  // that is not JSON. Throws OcrError when there is no token (asking for one
  // again at most once a minute) or the request cannot be sent. A reply saying
  // the token is invalid or expired gets a new token and one more try.
  std::optional<QJsonDocument> get_text(const QByteArray &image);
  // Whether the settings name a service at all.
  bool isSetUp() const { return !m_settings.host.isEmpty(); }

  QString AK;
  QString Sk;
  std::optional<QString> access_token;

private:
  friend TokenCheckResult checkToken(const OcrSettings &settings);
  struct Quiet
  {
  };
  // Stores the keys and readies the client, without asking for anything or
  // writing to the output.
  Baiduorc(const QString &AK, const QString &Sk, const OcrSettings &settings, Quiet);

  struct Reply
  {
    long status = 0;
    QByteArray body;
  };
  // One token request; the token is kept when there is one.
  TokenCheckResult requestToken();
  void fetchToken();
  Reply send(const QString &pathAndQuery, const QByteArray *postBody);
  // Keys and the token never reach the output, not even inside an error text.
  QString redact(QString text) const;

  OcrSettings m_settings;
  QByteArray m_caBundle;
  QString m_caProblem; // why the extra CA certificate is not trusted
  std::chrono::steady_clock::time_point m_lastTokenAttempt;
};
