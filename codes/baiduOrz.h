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
  QString host;      // host name, optionally with ":port"; empty: not set up
  QString apiKey;
  QString secretKey;
  QString caFile;    // an extra CA certificate (PEM) to trust besides the system's
  int connectTimeoutMs = 5000;
  int requestTimeoutMs = 10000;
  // How soon a missing token is asked for again, and the clock that says so.
  std::chrono::milliseconds tokenRetryInterval = std::chrono::minutes(1);
  std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

// Reads the [ocr] section of the settings file (host, api_key, secret_key,
// ca_file). A secret key found in the file is moved into `store` and removed
// from the file; where no store is available it stays, with a warning line.
// Later runs read it from the store. Never writes a secret to the output.
OcrSettings loadOcrSettings(const QString &path, SecretStore &store);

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
  struct Reply
  {
    long status = 0;
    QByteArray body;
  };
  void fetchToken();
  Reply send(const QString &pathAndQuery, const QByteArray *postBody);
  // Keys and the token never reach the output, not even inside an error text.
  QString redact(QString text) const;

  OcrSettings m_settings;
  QByteArray m_caBundle;
  std::chrono::steady_clock::time_point m_lastTokenAttempt;
};
