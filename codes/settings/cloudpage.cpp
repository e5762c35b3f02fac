/*
 * Edits the recognition service's host and keys: the constructor loads them, check validates what
 * the fields hold, save passes on what changed, and testConnection tries the shown values on a
 * worker thread. m_loaded is what the fields are compared with. save puts the new values into
 * m_saved only, and settingsWritten must follow once the file is written to make them the loaded
 * ones. The secret key may live in the file or in the credential store, and secretKeyInFile tells
 * which.
 */
#include "codes/settings/cloudpage.h"

#include "codes/support/diagnostic.h"
#include "codes/support/inifile.h"
#include "codes/support/inisettings.h"
#include "codes/support/secretstore.h"
#include "ui_ui_settings.h"

#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <memory>

using settingsstyle::say;

namespace {

const QString kSection = QStringLiteral("ocr");

// The client puts "https://" before the host and the request's path after
// it, so the host is a name or an address with an optional port, and nothing
// else.
QString hostProblem(const QString &host)
{
  // An empty host means the service is not set up, which is valid; keyProblem then lets the keys
  // be empty too.
  if (host.isEmpty())
    return {};
  // The pattern below would refuse this as well; testing it first gives a message that names the
  // mistake.
  if (host.contains(QLatin1String("://")))
    return QStringLiteral("只填主机名(可带 :端口),不加 https://。");
  for (const QChar c : host)
    if (c.isSpace())
      return QStringLiteral("服务地址里不能有空格,请删去。");
  // Group 1 is a bracketed IPv6 address or a name, group 2 the port's digits. "[::1]:8443" gives
  // port 8443; "a.com:" fails for want of a digit, and "a.com/x" because of the slash.
  static const QRegularExpression form(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+)(?::([0-9]+))?$"));
  const QRegularExpressionMatch match = form.match(host);
  if (!match.hasMatch())
    return QStringLiteral("只能有英文字母、数字、点、连字符和 :端口,例如 aip.baidubce.com。");
  if (match.capturedLength(2) > 0) {
    // toInt gives 0 for a number too large for an int, so 99999999999 is refused by the lower
    // bound.
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
      return QStringLiteral("端口应是 1 到 65535 之间的数。");
  }
  // The pattern checks characters only; "[1:2]" matches it but is no IPv6 address. QUrl's strict
  // parsing catches such hosts.
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setAuthority(host, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty())
    return QStringLiteral("这不是有效的主机名,请只填主机名,例如 aip.baidubce.com。");
  return {};
}

bool lettersAndDigits(const QString &text, int length)
{
  if (text.size() != length)
    return false;
  for (const QChar c : text) {
    // Compared by ASCII range, as QChar::isLetterOrDigit would also accept letters such as é or 中.
    const ushort u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
      return false;
  }
  return true;
}

// Never shows the key itself, only how long it is.
QString keyProblem(const QString &key, int length, bool serviceSetUp)
{
  // An empty key is a problem only once a host is given, but a key that is filled in must have the
  // right form even without a host.
  if (key.isEmpty())
    return serviceSetUp ? QStringLiteral("填了服务地址,这一项也要填。") : QString();
  if (lettersAndDigits(key, length))
    return {};
  return QStringLiteral("应为 %1 个英文字母或数字(现有 %2 个字符)。").arg(length).arg(key.size());
}

} // namespace

CloudPage::CloudPage(Ui_Settings &ui, const QString &settingsPath, SecretStore &store, QObject *parent)
    : SettingsPage(parent)
    , m_ui(ui)
    , m_store(store)
    , m_settingsPath(settingsPath)
    , m_testResult(new DetailsLine(ui.lb_testResult, ui.bt_testDetails, ui.lb_testDetails))
{
  // Room for a whole key, in the font's own measure, so it scales with it.
  const int keyWidth = m_ui.le_secretKey->fontMetrics().averageCharWidth() * 36;
  for (QLineEdit *field : {m_ui.le_host, m_ui.le_apiKey, m_ui.le_secretKey})
    field->setMinimumWidth(keyWidth);
  say(m_ui.lb_secretKeyNote, QString());

  const IniSettings file(settingsPath);
  const auto text = [&file](const QString &key) {
    // A value that arrives as a list is joined again, so the items a and b become "a,b"; toString
    // on a list of two would give an empty string.
    const QVariant value = file.value(key);
    return (value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString()).trimmed();
  };
  m_loaded.host = text(kSection + QStringLiteral("/host"));
  m_loaded.apiKey = text(kSection + QStringLiteral("/api_key"));
  m_caFile = text(kSection + QStringLiteral("/ca_file"));
  // Where the program finds the secret key: the file first, else the store.
  const QString fileSecret = text(kOcrSecretKeyName);
  m_loaded.secretKeyInFile = !fileSecret.isEmpty();
  // A key found in neither place loads as an empty string, the same as a field left blank.
  m_loaded.secretKey = m_loaded.secretKeyInFile ? fileSecret : m_store.read(kOcrSecretKeyName).value_or(QString()).trimmed();
  m_ui.le_host->setText(m_loaded.host);
  m_ui.le_apiKey->setText(m_loaded.apiKey);
  m_ui.le_secretKey->setText(m_loaded.secretKey);
  if (m_loaded.secretKeyInFile)
    say(m_ui.lb_secretKeyNote, QStringLiteral("Secret Key 现在写在 settings.ini 里,保存时会移入系统凭据库。"), settingsstyle::kNote);

  // Connected after the fields are filled, so that loading does not count as an edit.
  for (QLineEdit *field : {m_ui.le_host, m_ui.le_apiKey, m_ui.le_secretKey})
    connect(field, &QLineEdit::textChanged, this, &SettingsPage::edited);
  connect(m_ui.bt_test, &QPushButton::clicked, this, &CloudPage::testConnection);
}

CloudPage::Values CloudPage::shown() const
{
  // The fields cannot tell where the key is kept, so secretKeyInFile is carried over from loading;
  // save sets it anew when it writes the key.
  return {m_ui.le_host->text().trimmed(), m_ui.le_apiKey->text().trimmed(), m_ui.le_secretKey->text().trimmed(), m_loaded.secretKeyInFile};
}

bool CloudPage::check()
{
  const Values values = shown();
  const bool serviceSetUp = !values.host.isEmpty();
  const QString host = hostProblem(values.host);
  const QString apiKey = keyProblem(values.apiKey, 24, serviceSetUp);
  const QString secretKey = keyProblem(values.secretKey, 32, serviceSetUp);
  say(m_ui.lb_hostError, host);
  say(m_ui.lb_apiKeyError, apiKey);
  say(m_ui.lb_secretKeyError, secretKey);
  const bool valid = host.isEmpty() && apiKey.isEmpty() && secretKey.isEmpty();
  // m_testing keeps the button disabled when a field is edited while a test is running.
  m_ui.bt_test->setEnabled(serviceSetUp && valid && !m_testing);
  return valid;
}

SettingsPage::Saved CloudPage::save(IniFile &settings)
{
  Saved saved;
  // m_loaded is left alone here: if the file cannot be written, the next save still finds the same
  // differences.
  m_saved = shown();
  if (m_saved.host != m_loaded.host)
    settings.setValue(kSection, QStringLiteral("host"), m_saved.host);
  if (m_saved.apiKey != m_loaded.apiKey)
    settings.setValue(kSection, QStringLiteral("api_key"), m_saved.apiKey);

  // The secret key goes into the store; into the file only where no store
  // takes it, as the program then reads it there.
  if (m_saved.secretKey != m_loaded.secretKey || m_loaded.secretKeyInFile) {
    // An unchanged key also gets here when it was loaded from the file, so each save tries again
    // to move it into the store.
    QString reason;
    // An empty key is passed on too, so that clearing the field clears the stored key.
    if (m_store.write(kOcrSecretKeyName, m_saved.secretKey, &reason)) {
      m_saved.secretKeyInFile = false;
      saved.changed = true;
      say(m_ui.lb_secretKeyNote, QString());
    } else if (m_saved.secretKey.isEmpty()) {
      // There is no key to keep in the file, but the old one may remain in the store and would be
      // loaded again next time, so the user is told which entry to delete.
      m_saved.secretKeyInFile = false;
      diagnostic(QStringLiteral("the old secret key could not be removed from the credential store: %1").arg(reason));
      say(m_ui.lb_secretKeyNote,
          QStringLiteral("系统凭据库中原有的 Secret Key 没能清除。请在系统的凭据管理里删去「%1」。").arg(kOcrSecretKeyName));
      m_ui.lb_secretKeyNote->setToolTip(reason);
      saved.keepOpen = true;
    } else {
      m_saved.secretKeyInFile = true;
      diagnostic(QStringLiteral("no credential store is available (%1): the secret key is kept in %2").arg(reason, m_settingsPath));
      say(m_ui.lb_secretKeyNote,
          QStringLiteral("无法使用系统凭据库,Secret Key 已写在 settings.ini 里。系统凭据库能用时再保存一次,它就会移过去。"),
          settingsstyle::kNote);
      m_ui.lb_secretKeyNote->setToolTip(reason);
      saved.keepOpen = true;
    }
  }
  // Loading prefers the file to the store, so a copy left behind in the file would hide the key
  // just stored.
  if (m_saved.secretKeyInFile)
    settings.setValue(kSection, QStringLiteral("secret_key"), m_saved.secretKey);
  else
    settings.remove(kSection, QStringLiteral("secret_key"));
  return saved;
}

void CloudPage::settingsWritten()
{
  m_loaded = m_saved;
}

void CloudPage::testConnection()
{
  if (m_testing || !check())
    return;
  OcrSettings settings;
  // The test uses what the fields show, saved or not; only the certificate file comes from the
  // settings as loaded.
  const Values values = shown();
  settings.host = values.host;
  settings.apiKey = values.apiKey;
  settings.secretKey = values.secretKey;
  settings.caFile = m_caFile;
  settings.connectTimeoutMs = m_testConnectMs;
  settings.requestTimeoutMs = m_testRequestMs;
  m_testing = true;
  m_ui.bt_test->setEnabled(false);
  m_testResult->say(QStringLiteral("正在连接……"), settingsstyle::kNote);
  // The request takes up to its time-outs. The thread is not the window's:
  // a window closed meanwhile drops the answer, and the thread ends and goes
  // on its own.
  auto result = std::make_shared<TokenCheckResult>();
  // The worker has its own copy of the settings and shares ownership of the result, so neither
  // depends on the page. The result is read only after `finished`, when the worker no longer
  // writes to it, so no lock is needed.
  QThread *worker = QThread::create([settings, result] { *result = checkToken(settings); });
  // With `this` as context, showTestResult runs on the page's thread, and not at all once the page
  // is gone.
  connect(worker, &QThread::finished, this, [this, result] { showTestResult(*result); });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void CloudPage::showTestResult(const TokenCheckResult &result)
{
  // Cleared before `edited` is emitted below, so that a check run in answer to it can enable
  // bt_test again.
  m_testing = false;
  QString said;
  switch (result.outcome) {
  case TokenCheck::Works:
    said = QStringLiteral("连接成功,密钥可用。");
    break;
  case TokenCheck::KeyRefused:
    said = QStringLiteral("服务拒绝了这组密钥,请核对 API Key 和 Secret Key。");
    break;
  case TokenCheck::Unreachable:
    said = QStringLiteral("连不上识别服务,请检查网络和服务地址。");
    break;
  case TokenCheck::Untrusted:
    said = QStringLiteral("识别服务的证书不受信任,为安全起见没有连接。请检查电脑的日期和时间,或请管理员给出要信任的证书。");
    break;
  }
  if (!result.detail.isEmpty())
    diagnostic(QStringLiteral("the recognition service's connection test: %1").arg(result.detail));
  m_testResult->say(said, result.outcome == TokenCheck::Works ? settingsstyle::kWorks : settingsstyle::kError, result.detail);
  emit edited(); // 测试连接 may be pressed again
  emit connectionTested(result.outcome);
}
