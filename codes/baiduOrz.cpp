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

// A request that got no answer; `kind` says whether the certificate was the
// reason.
class TransportError : public OcrError
{
public:
  TransportError(const std::string &what, TokenCheck failure)
      : OcrError(what)
      , kind(failure)
  {
  }
  TokenCheck kind;
};

TokenCheck transportFailure(CURLcode code)
{
  switch (code) {
  case CURLE_PEER_FAILED_VERIFICATION: // also CURLE_SSL_CACERT, its old name
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS:
    return TokenCheck::Untrusted;
  default:
    // Not resolved, not connected, timed out, cut off, or a handshake that
    // failed for another reason: nothing usable answered.
    return TokenCheck::Unreachable;
  }
}

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
  static_cast<QByteArray *>(target)->append(data, static_cast<int>(size * count));
  return size * count;
}

// Trusting an extra CA must not mean trusting only it: the system's bundle is
// kept and the extra certificate added to it. `problem` tells why the extra
// one is left out.
QByteArray caBundleWith(const QString &caFile, QString *problem)
{
  if (caFile.isEmpty())
    return {};
  QFile extra(caFile);
  if (!extra.open(QIODevice::ReadOnly)) {
    *problem = QStringLiteral("the CA certificate %1 cannot be read (%2); only the system's are trusted").arg(caFile, extra.errorString());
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

  const QString fromFile = file.value(kOcrSecretKeyName).toString().trimmed();
  if (fromFile.isEmpty()) {
    settings.secretKey = store.read(kOcrSecretKeyName).value_or(QString());
    return settings;
  }
  settings.secretKey = fromFile;
  QString reason;
  if (!store.write(kOcrSecretKeyName, fromFile, &reason)) {
    diagnostic(QStringLiteral("no credential store is available (%1): the secret key stays in %2").arg(reason, path));
    return settings;
  }
  file.remove(kOcrSecretKeyName);
  file.sync();
  if (file.status() != QSettings::NoError)
    diagnostic(QStringLiteral("the secret key is in the credential store now, but %1 could not be rewritten without it").arg(path));
  return settings;
}

Baiduorc::Baiduorc(const QString &AK_, const QString &Sk_, const OcrSettings &settings, Quiet)
    : AK(AK_)
    , Sk(Sk_)
    , m_settings(settings)
{
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_lastTokenAttempt = m_settings.clock();
  if (!m_settings.host.isEmpty())
    m_caBundle = caBundleWith(m_settings.caFile, &m_caProblem);
}

Baiduorc::Baiduorc(const QString &AK_, const QString &Sk_, const OcrSettings &settings)
    : Baiduorc(AK_, Sk_, settings, Quiet{})
{
  if (m_settings.host.isEmpty()) {
    diagnostic(QStringLiteral("text recognition is not set up: the settings name no [ocr] host"));
    return;
  }
  if (!m_caProblem.isEmpty())
    diagnostic(m_caProblem);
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
    throw TransportError(redact(QStringLiteral("the text recognition service cannot be reached: %1").arg(reason)).toStdString(),
                         transportFailure(result));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

TokenCheckResult Baiduorc::requestToken()
{
  m_lastTokenAttempt = m_settings.clock();
  // The keys are letters and digits, which encoding leaves as they are; any
  // other character is kept from changing the query.
  const QString query = QStringLiteral("/oauth/2.0/token?grant_type=client_credentials&client_id=%1&client_secret=%2")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(AK)), QString::fromLatin1(QUrl::toPercentEncoding(Sk)));
  Reply reply;
  try {
    reply = send(query, nullptr);
  } catch (const TransportError &e) {
    return {e.kind, QString::fromUtf8(e.what())};
  } catch (const OcrError &e) {
    return {TokenCheck::Unreachable, QString::fromUtf8(e.what())};
  }
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(reply.body, &error);
  if (reply.status >= 400) {
    // The service's own words, such as {"error":"invalid_client"}.
    const QJsonObject answer = json.object();
    QString words = answer.value(QStringLiteral("error_description")).toString();
    if (words.isEmpty())
      words = answer.value(QStringLiteral("error")).toString();
    const QString detail = QStringLiteral("the service answered HTTP %1").arg(reply.status);
    return {TokenCheck::KeyRefused, redact(words.isEmpty() ? detail : detail + QStringLiteral(": ") + words), reply.status};
  }
  if (error.error != QJsonParseError::NoError)
    return {TokenCheck::KeyRefused, redact(QStringLiteral("the token reply is not JSON: %1").arg(error.errorString())), reply.status};
  const QString token = json.object().value(QStringLiteral("access_token")).toString();
  if (token.isEmpty())
    return {TokenCheck::KeyRefused, QStringLiteral("the token reply holds no access_token"), reply.status};
  access_token = token;
  return {TokenCheck::Works, QString(), reply.status};
}

void Baiduorc::fetchToken()
{
  const TokenCheckResult result = requestToken();
  // An error status is the service's own answer (a wrong key, a busy
  // service): no token, and nothing to report.
  if (result.outcome != TokenCheck::Works && result.status < 400)
    diagnostic(result.detail);
}

TokenCheckResult checkToken(const OcrSettings &settings)
{
  if (settings.host.trimmed().isEmpty())
    return {TokenCheck::Unreachable, QStringLiteral("the settings name no host")};
  Baiduorc client(settings.apiKey, settings.secretKey, settings, Baiduorc::Quiet{});
  TokenCheckResult result = client.requestToken();
  if (result.outcome != TokenCheck::Works && !client.m_caProblem.isEmpty())
    result.detail = client.m_caProblem + QStringLiteral("; ") + result.detail;
  return result;
}

std::optional<QJsonDocument> Baiduorc::get_text(const QByteArray &image)
{
  if (!access_token && !m_settings.host.isEmpty() && m_settings.clock() - m_lastTokenAttempt >= m_settings.tokenRetryInterval)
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
