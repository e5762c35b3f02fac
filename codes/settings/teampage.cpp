#include "codes/settings/teampage.h"

#include "codes/support/diagnostic.h"
#include "codes/support/inifile.h"
#include "codes/support/secretstore.h"
#include "ui_ui_settings.h"

#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>

using settingsstyle::say;

namespace {

const QString kSection = QStringLiteral("team");

// How long the team's 测试连接 waits for the server. Longer than the panel
// waits at start: here the user waits for the answer.
constexpr int kTestTimeoutSeconds = 10;

const QString kExample = QStringLiteral("postgresql://db.example.com:5432/velinde");

// Why the program could not connect by the address in 服务器地址; empty when
// it could. The login has a field of its own and the password is kept in the
// credential store: neither belongs in the address, which goes into the
// settings file. `detail` takes libpq's own words, where it has some.
QString serverProblem(const QString &address, QString *detail)
{
  if (address.isEmpty())
    return {};
  // libpq takes a URI by these prefixes only, and anything else as key=value
  // pairs, which have no place for the login's field.
  if (!address.startsWith(QLatin1String("postgresql://")) && !address.startsWith(QLatin1String("postgres://")))
    return QStringLiteral("请填以 postgresql:// 开头的地址,例如 %1。").arg(kExample);
  const QUrl url(address, QUrl::StrictMode);
  if (!url.password().isEmpty() || QUrlQuery(url).hasQueryItem(QStringLiteral("password")))
    return QStringLiteral("地址里不能写密码:请填在「密码」一栏,它存在系统凭据库里,不写进设置文件。");
  const QString problem = TeamSettings::problemWith(address);
  if (!problem.isEmpty()) {
    *detail = problem;
    return QStringLiteral("这不是有效的连接地址,请对照这个例子改正:%1。").arg(kExample);
  }
  if (!TeamSettings{address, {}}.login().isEmpty())
    return QStringLiteral("地址里不写登录名,请填在「登录名」一栏。");
  // The login goes into the address as its user, which an address that Qt
  // does not read as one URL would lose.
  const QString probe = QStringLiteral("velinde");
  const QString withProbe = TeamSettings::withLogin(address, probe);
  if (TeamSettings{withProbe, {}}.login() != probe)
    return QStringLiteral("这个地址放不进登录名,请只写一个主机,例如 %1。").arg(kExample);
  if (!IniFile::isPlainValue(withProbe))
    return QStringLiteral("地址里不能有分号或逗号(多个主机请只写一个)。");
  return {};
}

// Why `login` does not go into a usable `address` as it is; empty when it does.
QString loginProblem(const QString &address, const QString &login)
{
  if (address.isEmpty() || login.isEmpty())
    return {};
  const QString uri = TeamSettings::withLogin(address, login);
  if (TeamSettings{uri, {}}.login() != login || !IniFile::isPlainValue(uri))
    return QStringLiteral("登录名里有设置文件写不下的字符(例如分号、逗号),请向管理员要一个只有字母和数字的登录名。");
  return {};
}

} // namespace

TeamPage::TeamPage(Ui_Settings &ui, const QString &settingsPath, SecretStore &store, QObject *parent)
    : SettingsPage(parent)
    , m_ui(ui)
    , m_store(store)
    , m_testResult(new DetailsLine(ui.lb_teamTestResult, ui.bt_teamTestDetails, ui.lb_teamTestDetails))
{
  m_ui.le_teamServer->setMinimumWidth(m_ui.le_teamServer->fontMetrics().averageCharWidth() * 36);
  say(m_ui.lb_teamPasswordNote, QString());

  // The file's URI names the login; the page shows it in a field of its own.
  const TeamSettings team = TeamSettings::read(settingsPath);
  m_loaded.login = team.login();
  m_loaded.server = m_loaded.login.isEmpty() ? team.server : TeamSettings::withLogin(team.server, QString());
  m_loaded.team = team.team;
  m_password = m_store.read(QString::fromLatin1(TeamSettings::kPasswordKey)).value_or(QString());
  m_ui.le_teamServer->setText(m_loaded.server);
  m_ui.le_teamLogin->setText(m_loaded.login);
  m_ui.le_teamPassword->setText(m_password);
  m_ui.le_teamName->setText(m_loaded.team);

  for (QLineEdit *field : {m_ui.le_teamServer, m_ui.le_teamLogin})
    connect(field, &QLineEdit::textChanged, this, &SettingsPage::edited);
  connect(m_ui.bt_teamTest, &QPushButton::clicked, this, &TeamPage::testConnection);
}

TeamPage::Values TeamPage::shown() const
{
  return {m_ui.le_teamServer->text().trimmed(), m_ui.le_teamLogin->text().trimmed(), m_ui.le_teamName->text().trimmed()};
}

QString TeamPage::uri() const
{
  const Values values = shown();
  if (values.server.isEmpty())
    return {};
  return TeamSettings::withLogin(values.server, values.login);
}

bool TeamPage::check()
{
  const Values values = shown();
  QString detail;
  const QString server = serverProblem(values.server, &detail);
  // A login is only judged in an address that is fine itself.
  const QString login = server.isEmpty() ? loginProblem(values.server, values.login) : QString();
  say(m_ui.lb_teamServerError, server);
  m_ui.lb_teamServerError->setToolTip(detail);
  say(m_ui.lb_teamLoginError, login);
  const bool valid = server.isEmpty() && login.isEmpty();
  m_ui.bt_teamTest->setEnabled(!values.server.isEmpty() && valid && !m_testing);
  return valid;
}

SettingsPage::Saved TeamPage::save(IniFile &settings)
{
  Saved saved;
  m_saved = shown();
  if (m_saved.server != m_loaded.server || m_saved.login != m_loaded.login) {
    // No server is workbook mode.
    if (m_saved.server.isEmpty())
      settings.remove(kSection, QStringLiteral("server"));
    else
      settings.setValue(kSection, QStringLiteral("server"), uri());
  }
  if (m_saved.team != m_loaded.team) {
    if (m_saved.team.isEmpty())
      settings.remove(kSection, QStringLiteral("team"));
    else
      settings.setValue(kSection, QStringLiteral("team"), TeamSettings::fileValueOfTeam(m_saved.team));
  }

  // As typed: a password may begin or end with a space.
  const QString password = m_ui.le_teamPassword->text();
  if (password == m_password)
    return saved;
  QString reason;
  // Unlike the secret key, never into the settings file instead: it is the
  // agent's own login to the team's customers, and the file is plain text.
  if (!m_store.write(QString::fromLatin1(TeamSettings::kPasswordKey), password, &reason)) {
    diagnostic(QStringLiteral("the credential store did not take the team password: %1").arg(reason));
    say(m_ui.lb_teamPasswordNote,
        QStringLiteral("无法使用系统凭据库,密码没有保存。请确认系统的凭据管理(Linux 上是密钥环)已经解锁,再保存一次。"));
    m_ui.lb_teamPasswordNote->setToolTip(reason);
    saved.written = false;
    return saved;
  }
  say(m_ui.lb_teamPasswordNote, QString());
  m_password = password;
  saved.changed = true;
  return saved;
}

void TeamPage::settingsWritten()
{
  m_loaded = m_saved;
}

void TeamPage::testConnection()
{
  if (m_testing || !check() || shown().server.isEmpty())
    return;
  const QString address = uri();
  const QString password = m_ui.le_teamPassword->text();
  // No password: libpq's own then (PGPASSWORD, ~/.pgpass).
  const std::optional<QString> given = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
  const QString team = shown().team;
  m_testing = true;
  m_ui.bt_teamTest->setEnabled(false);
  m_testResult->say(QStringLiteral("正在连接……"), settingsstyle::kNote);
  // As with the recognition service's test: the thread is not the window's,
  // so a window closed meanwhile drops the answer and the thread ends alone.
  auto result = std::make_shared<TeamCheckResult>(TeamCheckResult{TeamCheck::Unreachable, QString()});
  QThread *worker = QThread::create(
      [address, given, team, result] { *result = checkTeamConnection(address, given, team, kTestTimeoutSeconds); });
  connect(worker, &QThread::finished, this, [this, result] { showTestResult(*result); });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void TeamPage::showTestResult(const TeamCheckResult &result)
{
  m_testing = false;
  const bool connected = result.check == TeamCheck::Connected;
  // Connected, the detail is only the login.
  const QString detail = connected ? QString() : result.detail;
  if (!detail.isEmpty())
    diagnostic(QStringLiteral("the team server's connection test: %1").arg(detail));
  m_testResult->say(textOf(result), connected ? settingsstyle::kWorks : settingsstyle::kError, detail);
  emit edited(); // 测试连接 may be pressed again
  emit teamConnectionTested(result.check);
}
