#include "codes/baiduOrz.h"

#include "codes/support/diagnostic.h"
#include "codes/support/inisettings.h"

#include <QFile>
#include <QJsonObject>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

const QString kSecretKey = QStringLiteral("ocr/secret_key");

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
  static_cast<QByteArray *>(target)->append(data, static_cast<int>(size * count));
  return size * count;
}

// Trusting an extra CA must not mean trusting only it: the system's bundle is
// kept and the extra certificate added to it.
QByteArray caBundleWith(const QString &caFile)
{
  if (caFile.isEmpty())
    return {};
  QFile extra(caFile);
  if (!extra.open(QIODevice::ReadOnly)) {
    diagnostic(QStringLiteral("the CA certificate %1 cannot be read (%2); only the system's are trusted").arg(caFile, extra.errorString()));
    return {};
  }
  QByteArray bundle;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  char *systemBundle = nullptr;
#if LIBCURL_VERSION_NUM >= 0x075400
  if (curl && curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
    QFile system(QString::fromLocal8Bit(systemBundle));
    if (system.open(QIODevice::ReadOnly))
      bundle = system.readAll() + '\n';
  }
#endif
  return bundle + extra.readAll();
}

} // namespace

OcrSettings loadOcrSettings(const QString &path, SecretStore &store)
{
  OcrSettings settings;
  IniSettings file(path);
  settings.host = file.value(QStringLiteral("ocr/host")).toString().trimmed();
  settings.apiKey = file.value(QStringLiteral("ocr/api_key")).toString().trimmed();
  settings.caFile = file.value(QStringLiteral("ocr/ca_file")).toString().trimmed();
  if (settings.host.isEmpty())
    return settings; // not set up: nothing to read from the store either

  const QString fromFile = file.value(kSecretKey).toString().trimmed();
  if (fromFile.isEmpty()) {
    settings.secretKey = store.read(kSecretKey).value_or(QString());
    return settings;
  }
  settings.secretKey = fromFile;
  QString reason;
  if (!store.write(kSecretKey, fromFile, &reason)) {
    diagnostic(QStringLiteral("no credential store is available (%1): the secret key stays in %2").arg(reason, path));
    return settings;
  }
  file.remove(kSecretKey);
  file.sync();
  if (file.status() != QSettings::NoError)
    diagnostic(QStringLiteral("the secret key is in the credential store now, but %1 could not be rewritten without it").arg(path));
  return settings;
}

Baiduorc::Baiduorc(const QString &AK_, const QString &Sk_, const OcrSettings &settings)
    : AK(AK_)
    , Sk(Sk_)
    , m_settings(settings)
{
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (m_settings.host.isEmpty()) {
    diagnostic(QStringLiteral("text recognition is not set up: the settings name no [ocr] host"));
    m_lastTokenAttempt = m_settings.clock();
    return;
  }
  m_caBundle = caBundleWith(m_settings.caFile);
  fetchToken();
}

QString Baiduorc::redact(QString text) const
{
  for (const QString &secret : {AK, Sk, access_token.value_or(QString())})
    if (secret.size() >= 4)
      text.replace(secret, QStringLiteral("***"));
  return text;
}

Baiduorc::Reply Baiduorc::send(const QString &pathAndQuery, const QByteArray *postBody)
{
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl)
    throw OcrError("the HTTPS client cannot start");
  const QByteArray url = QByteArrayLiteral("https://") + m_settings.host.toUtf8() + pathAndQuery.toUtf8();
  Reply reply;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
#else
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L); // the watcher thread calls this
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_caBundle.isEmpty()) {
    curl_blob blob{const_cast<char *>(m_caBundle.constData()), static_cast<size_t>(m_caBundle.size()), CURL_BLOB_COPY};
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connectTimeoutMs));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(m_settings.requestTimeoutMs));
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (postBody) {
    headers.reset(curl_slist_append(nullptr, "content-type: application/x-www-form-urlencoded"));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->constData());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
  }
  const CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK) {
    const QString reason = QString::fromUtf8(*error ? error : curl_easy_strerror(result));
    throw OcrError(redact(QStringLiteral("the text recognition service cannot be reached: %1").arg(reason)).toStdString());
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

void Baiduorc::fetchToken()
{
  m_lastTokenAttempt = m_settings.clock();
  // The keys are letters and digits, which encoding leaves as they are; any
  // other character is kept from changing the query.
  const QString query = QStringLiteral("/oauth/2.0/token?grant_type=client_credentials&client_id=%1&client_secret=%2")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(AK)), QString::fromLatin1(QUrl::toPercentEncoding(Sk)));
  try {
    const Reply reply = send(query, nullptr);
    if (reply.status >= 400)
      return; // refused: no token, and nothing to report
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError) {
      diagnostic(redact(QStringLiteral("the token reply is not JSON: %1").arg(error.errorString())));
      return;
    }
    const QString token = json.object().value(QStringLiteral("access_token")).toString();
    if (token.isEmpty()) {
      diagnostic(QStringLiteral("the token reply holds no access_token"));
      return;
    }
    access_token = token;
  } catch (const OcrError &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
}

std::optional<QJsonDocument> Baiduorc::get_text(const QByteArray &image)
{
  if (!access_token && !m_settings.host.isEmpty() &&
      m_settings.clock() - m_lastTokenAttempt >= m_settings.tokenRetryInterval)
    fetchToken();
  const QByteArray body = QByteArrayLiteral("image=") + QUrl::toPercentEncoding(QString::fromLatin1(image.toBase64()));
  for (int attempt = 0;; ++attempt) {
    if (!access_token)
      throw OcrError("no access token for the text recognition service");
    const Reply reply = send(QStringLiteral("/rest/2.0/ocr/v1/general_basic?access_token=%1").arg(*access_token), &body);
    if (reply.status >= 400)
      return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError) {
      diagnostic(QStringLiteral("百度识图错误 ") + redact(error.errorString()));
      return std::nullopt;
    }
    // 110 and 111: the token is invalid or has expired (they last 30 days).
    const int code = json.object().value(QStringLiteral("error_code")).toInt();
    if (attempt == 0 && (code == 110 || code == 111)) {
      access_token.reset();
      fetchToken();
      continue;
    }
    return json;
  }
}
