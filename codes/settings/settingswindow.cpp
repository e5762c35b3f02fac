#include "codes/settings/settingswindow.h"

#include "codes/recognition/recognitionsettings.h"
#include "codes/settings/namemarker.h"
#include "codes/sending/sendmodefile.h"
#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/inifile.h"
#include "codes/support/inisettings.h"
#include "codes/support/secretstore.h"
#include "codes/team/teamsettings.h"
#include "codes/watch/chatrulesfile.h"
#include "platform/desktop.h"
#include "platform/screenpixels.h"
#include "ui_ui_settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

namespace {

const QString kRecognition = QStringLiteral("recognition");
const QString kOcr = QStringLiteral("ocr");
const QString kTeam = QStringLiteral("team");

// How long the team's 测试连接 waits for the server. Longer than the panel
// waits at start: here the user waits for the answer.
constexpr int kTeamTestTimeoutSeconds = 10;

const QString kErrorStyle = QStringLiteral("color: #b00020;");
const QString kWorksStyle = QStringLiteral("color: #1b7f2a;");

// The engines as the settings file names them, and as the list shows them.
QVector<QPair<QString, QString>> engineChoices()
{
  return {
      {QStringLiteral("auto"), QStringLiteral("自动:设了云端服务就用云端,否则用本机")},
      {QStringLiteral("local"), QStringLiteral("只用本机识别")},
      {QStringLiteral("cloud"), QStringLiteral("只用云端识别")},
      {QStringLiteral("local-first"), QStringLiteral("本机优先,没把握时再问云端")},
  };
}

QVector<QPair<moni::SendKey, QString>> sendModeChoices()
{
  return {
      {moni::SendKey::None, QStringLiteral("只粘贴,不发送")},
      {moni::SendKey::Enter, QStringLiteral("粘贴后按 Enter 键发送")},
      {moni::SendKey::CtrlEnter, QStringLiteral("粘贴后按 Ctrl+Enter 键发送")},
  };
}

void say(QLabel *label, const QString &text, const QString &style = kErrorStyle)
{
  label->setText(text);
  label->setStyleSheet(style);
  label->setVisible(!text.isEmpty());
}

QString engineProblem(const QString &engine)
{
  RecognitionEngine parsed;
  if (parseRecognitionEngine(engine, &parsed))
    return {};
  return QStringLiteral("不认识的识别方式「%1」,请从列表中选一种。").arg(engine);
}

// Why the program would not take `gate` (parseGate()), in the window's words.
QString gateProblem(const QString &gate)
{
  if (parseGate(gate))
    return {};
  return QStringLiteral("请填 0 到 1 之间的数,例如 0.99。");
}

// The client puts "https://" before the host and the request's path after
// it, so the host is a name or an address with an optional port, and nothing
// else.
QString hostProblem(const QString &host)
{
  if (host.isEmpty())
    return {};
  if (host.contains(QLatin1String("://")))
    return QStringLiteral("只填主机名(可带 :端口),不加 https://。");
  for (const QChar c : host)
    if (c.isSpace())
      return QStringLiteral("服务地址里不能有空格。");
  static const QRegularExpression form(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+)(?::([0-9]+))?$"));
  const QRegularExpressionMatch match = form.match(host);
  if (!match.hasMatch())
    return QStringLiteral("只能有英文字母、数字、点、连字符和 :端口。");
  if (match.capturedLength(2) > 0) {
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
      return QStringLiteral("端口应是 1 到 65535 之间的数。");
  }
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setAuthority(host, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty())
    return QStringLiteral("这不是有效的主机名。");
  return {};
}

bool lettersAndDigits(const QString &text, int length)
{
  if (text.size() != length)
    return false;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
      return false;
  }
  return true;
}

// Never shows the key itself, only how long it is.
QString keyProblem(const QString &key, int length, bool serviceSetUp)
{
  if (key.isEmpty())
    return serviceSetUp ? QStringLiteral("填了服务地址,这一项也要填。") : QString();
  if (lettersAndDigits(key, length))
    return {};
  return QStringLiteral("应为 %1 个英文字母或数字(现有 %2 个字符)。").arg(length).arg(key.size());
}


// Why the program could not connect by the address in 服务器地址; empty when
// it could. The login has a field of its own and the password is kept in the
// credential store: neither belongs in the address, which goes into the
// settings file.
QString teamServerProblem(const QString &address)
{
  if (address.isEmpty())
    return {};
  // libpq takes a URI by these prefixes only, and anything else as key=value
  // pairs, which have no place for the login's field.
  if (!address.startsWith(QLatin1String("postgresql://")) && !address.startsWith(QLatin1String("postgres://")))
    return QStringLiteral("请填以 postgresql:// 开头的地址,例如 postgresql://db.example.com:5432/velinde。");
  const QUrl url(address, QUrl::StrictMode);
  if (!url.password().isEmpty() || QUrlQuery(url).hasQueryItem(QStringLiteral("password")))
    return QStringLiteral("地址里不能写密码:请填在「密码」一栏,它存在系统凭据库里,不写进设置文件。");
  const QString problem = TeamSettings::problemWith(address);
  if (!problem.isEmpty())
    return QStringLiteral("这不是有效的连接地址(%1)。").arg(problem);
  if (!TeamSettings{address, {}}.login().isEmpty())
    return QStringLiteral("地址里不写登录名,请填在「登录名」一栏。");
  // The login goes into the address as its user, which an address that Qt
  // does not read as one URL would lose.
  const QString probe = QStringLiteral("velinde");
  const QString withProbe = TeamSettings::withLogin(address, probe);
  if (TeamSettings{withProbe, {}}.login() != probe)
    return QStringLiteral("这个地址放不进登录名,请只写一个主机,例如 postgresql://db.example.com:5432/velinde。");
  if (!IniFile::isPlainValue(withProbe))
    return QStringLiteral("地址里不能有分号或逗号(多个主机请只写一个)。");
  return {};
}

// Why `login` does not go into a usable `address` as it is; empty when it does.
QString teamLoginProblem(const QString &address, const QString &login)
{
  if (address.isEmpty() || login.isEmpty())
    return {};
  const QString uri = TeamSettings::withLogin(address, login);
  if (TeamSettings{uri, {}}.login() != login || !IniFile::isPlainValue(uri))
    return QStringLiteral("登录名里有设置文件写不下的字符(例如分号、逗号)。");
  return {};
}

} // namespace

SettingsWindow::SettingsWindow(const Files &files, desktop::Desktop &desktop, SecretStore &store, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_Settings>())
    , m_files(files)
    , m_desktop(desktop)
    , m_store(store)
{
  m_ui->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  for (const auto &engine : engineChoices())
    m_ui->cb_engine->addItem(QStringLiteral("%1 (%2)").arg(engine.second, engine.first), engine.first);
  for (const auto &mode : sendModeChoices())
    m_ui->cb_sendMode->addItem(mode.second, static_cast<int>(mode.first));
  // Room for a whole key, in the font's own measure, so it scales with it.
  const int keyWidth = m_ui->le_secretKey->fontMetrics().averageCharWidth() * 36;
  for (QLineEdit *field : {m_ui->le_host, m_ui->le_apiKey, m_ui->le_secretKey, m_ui->le_teamServer})
    field->setMinimumWidth(keyWidth);

  for (QLabel *label :
       {m_ui->lb_testResult, m_ui->lb_secretKeyNote, m_ui->lb_teamPasswordNote, m_ui->lb_teamTestResult, m_ui->lb_sendModeError,
        m_ui->lb_autostartError, m_ui->lb_dataFolderError, m_ui->lb_saveError, m_ui->lb_chatProgramsResult})
    say(label, QString());
  load();
  m_pickTimer = new QTimer(this);
  connect(m_pickTimer, &QTimer::timeout, this, &SettingsWindow::pickCountdown);
  connect(m_ui->bt_pickWindow, &QPushButton::clicked, this, &SettingsWindow::pickWindow);
  connect(m_ui->bt_markName, &QPushButton::clicked, this, &SettingsWindow::markName);
  showChatWindow();

  for (QLineEdit *field : {m_ui->le_gate, m_ui->le_host, m_ui->le_apiKey, m_ui->le_secretKey, m_ui->le_teamServer, m_ui->le_teamLogin})
    connect(field, &QLineEdit::textChanged, this, &SettingsWindow::validate);
  connect(m_ui->cb_engine, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsWindow::validate);
  connect(m_ui->bt_test, &QPushButton::clicked, this, &SettingsWindow::testConnection);
  connect(m_ui->bt_teamTest, &QPushButton::clicked, this, &SettingsWindow::testTeamConnection);
  connect(m_ui->bt_openDataFolder, &QPushButton::clicked, this, &SettingsWindow::openDataFolder);
  connect(m_ui->bt_save, &QPushButton::clicked, this, &SettingsWindow::save);
  connect(m_ui->bt_cancel, &QPushButton::clicked, this, &QDialog::reject);
  validate();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::load()
{
  const IniSettings file(m_files.settings);
  // A value with a comma reads as a list; joined, it shows as written.
  const auto text = [&file](const QString &key) {
    const QVariant value = file.value(key);
    return (value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString()).trimmed();
  };

  // The list item of the engine the file names, or the file's text as an
  // item of its own, which validate() then refuses.
  const QString engineKey = kRecognition + QStringLiteral("/engine");
  QString engine = file.contains(engineKey) ? text(engineKey) : engineChoices().first().first;
  RecognitionEngine named;
  if (parseRecognitionEngine(engine, &named)) {
    for (int i = 0; i < m_ui->cb_engine->count(); ++i) {
      RecognitionEngine listed;
      if (parseRecognitionEngine(m_ui->cb_engine->itemData(i).toString(), &listed) && listed == named) {
        m_ui->cb_engine->setCurrentIndex(i);
        engine = m_ui->cb_engine->itemData(i).toString();
      }
    }
  } else {
    m_ui->cb_engine->addItem(engine, engine);
    m_ui->cb_engine->setCurrentIndex(m_ui->cb_engine->count() - 1);
  }
  m_loaded.engine = engine;

  const QString gateKey = kRecognition + QStringLiteral("/gate");
  m_loaded.gate = file.contains(gateKey) ? text(gateKey) : QString::number(RecognitionSettings().gate);
  m_loaded.host = text(kOcr + QStringLiteral("/host"));
  m_loaded.apiKey = text(kOcr + QStringLiteral("/api_key"));
  m_caFile = text(kOcr + QStringLiteral("/ca_file"));
  // Where the program finds the secret key: the file first, else the store.
  const QString fileSecret = text(kOcrSecretKeyName);
  m_loaded.secretKeyInFile = !fileSecret.isEmpty();
  m_loaded.secretKey = m_loaded.secretKeyInFile ? fileSecret : m_store.read(kOcrSecretKeyName).value_or(QString()).trimmed();

  m_ui->le_gate->setText(m_loaded.gate);
  m_ui->le_host->setText(m_loaded.host);
  m_ui->le_apiKey->setText(m_loaded.apiKey);
  m_ui->le_secretKey->setText(m_loaded.secretKey);
  if (m_loaded.secretKeyInFile)
    say(m_ui->lb_secretKeyNote, QStringLiteral("Secret Key 现在写在 settings.ini 里,保存时会移入系统凭据库。"), QString());

  // The file's URI names the login; the window shows it in a field of its own.
  const TeamSettings team = TeamSettings::read(m_files.settings);
  m_loaded.teamLogin = team.login();
  m_loaded.teamServer = m_loaded.teamLogin.isEmpty() ? team.server : TeamSettings::withLogin(team.server, QString());
  m_loaded.team = team.team;
  m_loaded.teamPassword = m_store.read(QString::fromLatin1(TeamSettings::kPasswordKey)).value_or(QString());
  m_ui->le_teamServer->setText(m_loaded.teamServer);
  m_ui->le_teamLogin->setText(m_loaded.teamLogin);
  m_ui->le_teamPassword->setText(m_loaded.teamPassword);
  m_ui->le_teamName->setText(m_loaded.team);

  m_loaded.sendMode = sendmodefile::read(m_files.sendMode);
  const int mode = static_cast<int>(m_loaded.sendMode.value_or(moni::SendKey::None));
  m_ui->cb_sendMode->setCurrentIndex(m_ui->cb_sendMode->findData(mode));

  m_loaded.startsWithSystem = m_desktop.startsWithSystem();
  m_ui->cb_autostart->setChecked(m_loaded.startsWithSystem);

  const QString dataFolder = QDir::toNativeSeparators(QFileInfo(m_files.dataFolder).absoluteFilePath());
  m_ui->le_dataFolder->setText(dataFolder);
  m_ui->le_dataFolder->setToolTip(dataFolder);
}

bool SettingsWindow::event(QEvent *event)
{
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
    fitHeight();
  // Back from the chat window, the part shows what the panel has read there
  // meanwhile, or the chat it has docked to since.
  if (event->type() == QEvent::WindowActivate && m_pickTimer && !m_pickTimer->isActive()) {
    if (!m_chatWindowPicked && m_probe.lastChat)
      m_chatWindow = m_probe.lastChat();
    showChatWindow();
  }
  return handled;
}

// WORKAROUND: Qt gives a window the minimum size of its layout leaving out the
// height that word-wrapped labels need at the window's width (Qt 5.15), so the
// reasons below the fields, shown later, were squashed over their neighbours.
// The minimum height follows the width instead.
void SettingsWindow::fitHeight()
{
  QLayout *top = layout();
  if (!top || !top->hasHeightForWidth())
    return;
  const int needed = std::max(top->totalMinimumSize().height(), top->totalHeightForWidth(width()));
  if (minimumHeight() != needed)
    setMinimumHeight(needed);
}

QString SettingsWindow::engineText() const
{
  return m_ui->cb_engine->currentData().toString();
}

moni::SendKey SettingsWindow::sendModeChosen() const
{
  return static_cast<moni::SendKey>(m_ui->cb_sendMode->currentData().toInt());
}

bool SettingsWindow::validate()
{
  const QString host = m_ui->le_host->text().trimmed();
  const bool serviceSetUp = !host.isEmpty();
  const QString engine = engineProblem(engineText());
  const QString gate = gateProblem(m_ui->le_gate->text());
  const QString hostReason = hostProblem(host);
  const QString apiKey = keyProblem(m_ui->le_apiKey->text().trimmed(), 24, serviceSetUp);
  const QString secretKey = keyProblem(m_ui->le_secretKey->text().trimmed(), 32, serviceSetUp);
  say(m_ui->lb_engineError, engine);
  say(m_ui->lb_gateError, gate);
  say(m_ui->lb_hostError, hostReason);
  say(m_ui->lb_apiKeyError, apiKey);
  say(m_ui->lb_secretKeyError, secretKey);
  const bool serviceValid = hostReason.isEmpty() && apiKey.isEmpty() && secretKey.isEmpty();

  const QString teamServer = m_ui->le_teamServer->text().trimmed();
  const QString teamServerReason = teamServerProblem(teamServer);
  // A login is only judged in an address that is fine itself.
  const QString teamLoginReason = teamServerReason.isEmpty() ? teamLoginProblem(teamServer, m_ui->le_teamLogin->text().trimmed())
                                                             : QString();
  say(m_ui->lb_teamServerError, teamServerReason);
  say(m_ui->lb_teamLoginError, teamLoginReason);
  const bool teamValid = teamServerReason.isEmpty() && teamLoginReason.isEmpty();

  const bool valid = serviceValid && teamValid && engine.isEmpty() && gate.isEmpty();
  m_ui->bt_test->setEnabled(serviceSetUp && serviceValid && !m_testing);
  m_ui->bt_teamTest->setEnabled(!teamServer.isEmpty() && teamValid && !m_teamTesting);
  m_ui->bt_save->setEnabled(valid);
  return valid;
}

void SettingsWindow::testConnection()
{
  if (m_testing || !validate())
    return;
  OcrSettings settings;
  settings.host = m_ui->le_host->text().trimmed();
  settings.apiKey = m_ui->le_apiKey->text().trimmed();
  settings.secretKey = m_ui->le_secretKey->text().trimmed();
  settings.caFile = m_caFile;
  settings.connectTimeoutMs = m_testConnectMs;
  settings.requestTimeoutMs = m_testRequestMs;
  m_testing = true;
  m_ui->bt_test->setEnabled(false);
  say(m_ui->lb_testResult, QStringLiteral("正在连接……"), QString());
  // The request takes up to its time-outs. The thread is not the window's:
  // a window closed meanwhile drops the answer, and the thread ends and goes
  // on its own.
  auto result = std::make_shared<TokenCheckResult>();
  QThread *worker = QThread::create([settings, result] { *result = checkToken(settings); });
  connect(worker, &QThread::finished, this, [this, result] { showTestResult(*result); });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void SettingsWindow::showTestResult(const TokenCheckResult &result)
{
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
    said = QStringLiteral("识别服务的证书不受信任,为安全起见没有连接。");
    break;
  }
  if (!result.detail.isEmpty())
    said += QStringLiteral("\n详情:") + result.detail;
  say(m_ui->lb_testResult, said, result.outcome == TokenCheck::Works ? kWorksStyle : kErrorStyle);
  validate();
  emit connectionTested(result.outcome);
}

QString SettingsWindow::teamUri() const
{
  const QString address = m_ui->le_teamServer->text().trimmed();
  if (address.isEmpty())
    return {};
  return TeamSettings::withLogin(address, m_ui->le_teamLogin->text().trimmed());
}

void SettingsWindow::testTeamConnection()
{
  if (m_teamTesting || !validate() || m_ui->le_teamServer->text().trimmed().isEmpty())
    return;
  const QString uri = teamUri();
  const QString password = m_ui->le_teamPassword->text();
  // No password: libpq's own then (PGPASSWORD, ~/.pgpass).
  const std::optional<QString> given = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
  const QString team = m_ui->le_teamName->text().trimmed();
  m_teamTesting = true;
  m_ui->bt_teamTest->setEnabled(false);
  say(m_ui->lb_teamTestResult, QStringLiteral("正在连接……"), QString());
  // As with the recognition service's test: the thread is not the window's,
  // so a window closed meanwhile drops the answer and the thread ends alone.
  auto result = std::make_shared<TeamCheckResult>(TeamCheckResult{TeamCheck::Unreachable, QString()});
  QThread *worker = QThread::create(
      [uri, given, team, result] { *result = checkTeamConnection(uri, given, team, kTeamTestTimeoutSeconds); });
  connect(worker, &QThread::finished, this, [this, result] { showTeamTestResult(*result); });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void SettingsWindow::showTeamTestResult(const TeamCheckResult &result)
{
  m_teamTesting = false;
  const bool connected = result.check == TeamCheck::Connected;
  QString said = textOf(result);
  // Connected, the detail is only the login.
  if (!connected && !result.detail.isEmpty())
    said += QStringLiteral("\n详情:") + result.detail;
  say(m_ui->lb_teamTestResult, said, connected ? kWorksStyle : kErrorStyle);
  validate();
  emit teamConnectionTested(result.check);
}

void SettingsWindow::openDataFolder()
{
  const QString folder = QFileInfo(m_files.dataFolder).absoluteFilePath();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    say(m_ui->lb_dataFolderError, QString());
    return;
  }
  diagnostic(QStringLiteral("the desktop cannot open the data folder %1").arg(folder));
  say(m_ui->lb_dataFolderError, QStringLiteral("无法打开这个文件夹,请在文件管理器中打开上面的路径。"));
}

bool SettingsWindow::save()
{
  if (!validate())
    return false;
  for (QLabel *label : {m_ui->lb_saveError, m_ui->lb_sendModeError, m_ui->lb_autostartError})
    say(label, QString());
  m_keepOpen = false;
  m_wrote = false;
  // Each part is written even when another could not be.
  const bool settingsSaved = saveSettingsFile();
  const bool teamPasswordSaved = saveTeamPassword();
  const bool sendModeSaved = saveSendMode();
  const bool autostartSaved = saveAutostart();
  if (m_wrote)
    emit saved();
  const bool allSaved = settingsSaved && teamPasswordSaved && sendModeSaved && autostartSaved;
  if (allSaved && !m_keepOpen)
    accept();
  return allSaved;
}

bool SettingsWindow::saveSettingsFile()
{
  const QString &path = m_files.settings;
  QByteArray before;
  QFile existing(path);
  if (existing.exists()) {
    if (!existing.open(QIODevice::ReadOnly)) {
      diagnostic(QStringLiteral("cannot read %1: %2").arg(path, existing.errorString()));
      say(m_ui->lb_saveError, QStringLiteral("无法读取设置文件 %1,设置没有保存。").arg(QDir::toNativeSeparators(path)));
      return false;
    }
    before = existing.readAll();
    existing.close();
  }

  IniFile file(before);
  const QString engine = engineText();
  const QString gate = m_ui->le_gate->text().trimmed();
  const QString host = m_ui->le_host->text().trimmed();
  const QString apiKey = m_ui->le_apiKey->text().trimmed();
  const QString secretKey = m_ui->le_secretKey->text().trimmed();
  if (engine != m_loaded.engine)
    file.setValue(kRecognition, QStringLiteral("engine"), engine);
  if (gate != m_loaded.gate)
    file.setValue(kRecognition, QStringLiteral("gate"), gate);
  if (host != m_loaded.host)
    file.setValue(kOcr, QStringLiteral("host"), host);
  if (apiKey != m_loaded.apiKey)
    file.setValue(kOcr, QStringLiteral("api_key"), apiKey);
  const QString teamServer = m_ui->le_teamServer->text().trimmed();
  const QString teamLogin = m_ui->le_teamLogin->text().trimmed();
  const QString team = m_ui->le_teamName->text().trimmed();
  if (teamServer != m_loaded.teamServer || teamLogin != m_loaded.teamLogin) {
    // No server is workbook mode.
    if (teamServer.isEmpty())
      file.remove(kTeam, QStringLiteral("server"));
    else
      file.setValue(kTeam, QStringLiteral("server"), teamUri());
  }
  if (team != m_loaded.team) {
    if (team.isEmpty())
      file.remove(kTeam, QStringLiteral("team"));
    else
      file.setValue(kTeam, QStringLiteral("team"), TeamSettings::fileValueOfTeam(team));
  }

  // The secret key goes into the store; into the file only where no store
  // takes it, as the program then reads it there.
  bool secretKeyInFile = m_loaded.secretKeyInFile;
  bool storeChanged = false;
  if (secretKey != m_loaded.secretKey || m_loaded.secretKeyInFile) {
    QString reason;
    if (m_store.write(kOcrSecretKeyName, secretKey, &reason)) {
      secretKeyInFile = false;
      storeChanged = true;
      say(m_ui->lb_secretKeyNote, QString());
    } else if (secretKey.isEmpty()) {
      secretKeyInFile = false;
      diagnostic(QStringLiteral("the old secret key could not be removed from the credential store: %1").arg(reason));
      say(m_ui->lb_secretKeyNote, QStringLiteral("系统凭据库中原有的 Secret Key 没能清除(%1)。").arg(reason));
      m_keepOpen = true;
    } else {
      secretKeyInFile = true;
      diagnostic(QStringLiteral("no credential store is available (%1): the secret key is kept in %2").arg(reason, path));
      say(m_ui->lb_secretKeyNote,
           QStringLiteral("无法使用系统凭据库(%1),Secret Key 已写在 settings.ini 里。").arg(reason), QString());
      m_keepOpen = true;
    }
  }
  if (secretKeyInFile)
    file.setValue(kOcr, QStringLiteral("secret_key"), secretKey);
  else
    file.remove(kOcr, QStringLiteral("secret_key"));
  m_wrote = m_wrote || storeChanged;

  if (file.bytes() != before) {
    try {
      QDir().mkpath(QFileInfo(path).path());
      replaceFileAtomically(path, file.bytes());
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
      say(m_ui->lb_saveError, QStringLiteral("设置文件 %1 没能写入,设置没有保存。").arg(QDir::toNativeSeparators(path)));
      return false;
    }
    m_wrote = true;
  }
  m_loaded.engine = engine;
  m_loaded.gate = gate;
  m_loaded.host = host;
  m_loaded.apiKey = apiKey;
  m_loaded.secretKey = secretKey;
  m_loaded.secretKeyInFile = secretKeyInFile;
  m_loaded.teamServer = teamServer;
  m_loaded.teamLogin = teamLogin;
  m_loaded.team = team;
  return true;
}

bool SettingsWindow::saveTeamPassword()
{
  // As typed: a password may begin or end with a space.
  const QString password = m_ui->le_teamPassword->text();
  if (password == m_loaded.teamPassword)
    return true;
  QString reason;
  // Unlike the secret key, never into the settings file instead: it is the
  // agent's own login to the team's customers, and the file is plain text.
  if (!m_store.write(QString::fromLatin1(TeamSettings::kPasswordKey), password, &reason)) {
    diagnostic(QStringLiteral("the credential store did not take the team password: %1").arg(reason));
    say(m_ui->lb_teamPasswordNote, QStringLiteral("无法使用系统凭据库(%1),密码没有保存。").arg(reason));
    return false;
  }
  say(m_ui->lb_teamPasswordNote, QString());
  m_loaded.teamPassword = password;
  m_wrote = true;
  return true;
}

bool SettingsWindow::saveSendMode()
{
  const moni::SendKey mode = sendModeChosen();
  if (mode == m_loaded.sendMode.value_or(moni::SendKey::None))
    return true; // unchanged: a choice made in the phrase panel meanwhile stays
  try {
    sendmodefile::write(m_files.sendMode, mode);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_sendModeError, QStringLiteral("发送方式没能保存。"));
    return false;
  }
  m_loaded.sendMode = mode;
  m_wrote = true;
  return true;
}

bool SettingsWindow::saveAutostart()
{
  const bool on = m_ui->cb_autostart->isChecked();
  if (on == m_loaded.startsWithSystem)
    return true;
  try {
    m_desktop.setStartWithSystem(on, QCoreApplication::applicationFilePath(), QDir::currentPath());
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_autostartError, on ? QStringLiteral("没能设为开机启动:%1").arg(QString::fromUtf8(e.what()))
                                     : QStringLiteral("没能取消开机启动:%1").arg(QString::fromUtf8(e.what())));
    return false;
  }
  m_loaded.startsWithSystem = on;
  m_wrote = true;
  return true;
}

void SettingsWindow::setChatProgramsProbe(ChatProgramsProbe probe)
{
  m_probe = std::move(probe);
  m_chatWindow = m_probe.lastChat ? m_probe.lastChat() : 0;
  m_chatWindowPicked = false;
  showChatWindow();
}

ChatRules SettingsWindow::chatRules() const
{
  if (m_probe.rules)
    return m_probe.rules();
  // The file's problems are the panel's to report, which reads it too.
  QStringList problems;
  return ChatRules::withFile(m_files.chatPrograms, &problems);
}

namespace {

// Whether `window` is one of this program's own: the panel, this window or
// another of them.
bool isOwnWindow(desktop::WindowHandle window)
{
  const QWindowList windows = QGuiApplication::allWindows();
  return std::any_of(windows.begin(), windows.end(), [window](QWindow *own) { return own->handle() && own->winId() == window; });
}

const QString kUnread = QStringLiteral("未读出");

} // namespace

void SettingsWindow::showChatWindow()
{
  for (QLineEdit *field : {m_ui->le_chatTitle, m_ui->le_chatClass, m_ui->le_chatProcess, m_ui->le_chatRule, m_ui->le_chatName})
    field->clear();
  m_ui->bt_markName->setEnabled(false);
  if (!m_chatWindow) {
    say(m_ui->lb_chatWindowNote, QStringLiteral("面板还没有停靠过聊天窗口。请点「选择窗口」,再切换到聊天窗口。"), QString());
    return;
  }
  try {
    const ChatRules rules = chatRules();
    WindowFacts facts = rules.factsOf(m_desktop, m_chatWindow);
    // Shown even where no rule asks for it; a rule written for the window names it.
    if (facts.process.isEmpty())
      facts.process = m_desktop.windowProcess(m_chatWindow);
    const ChatRule *rule = rules.ruleFor(facts);
    std::optional<QString> name;
    if (rule && m_probe.nameShownIn)
      name = m_probe.nameShownIn(m_chatWindow);
    else if (rule && rule->nameSource() == ChatRule::NameSource::Title)
      name = rule->nameFromTitle(facts.title);
    m_ui->le_chatTitle->setText(facts.title);
    m_ui->le_chatClass->setText(facts.className);
    m_ui->le_chatProcess->setText(facts.process);
    m_ui->le_chatRule->setText(rule ? rule->program : QStringLiteral("没有规则"));
    m_ui->le_chatName->setText(name && !name->isEmpty() ? *name : kUnread);
    for (QLineEdit *field : {m_ui->le_chatTitle, m_ui->le_chatClass, m_ui->le_chatProcess})
      field->setCursorPosition(0);
    m_chatFacts = facts;
    m_ui->bt_markName->setEnabled(true);
    say(m_ui->lb_chatWindowNote,
        m_chatWindowPicked ? QStringLiteral("这是选择的窗口。") : QStringLiteral("这是面板最近停靠的聊天窗口。"), QString());
  } catch (const std::exception &e) {
    // Written once per window: the part is shown again at every activation.
    if (m_unseenWindow != m_chatWindow)
      diagnostic(QString::fromUtf8(e.what()));
    m_unseenWindow = m_chatWindow;
    say(m_ui->lb_chatWindowNote, QStringLiteral("看不到这个窗口了(也许已经关闭),请点「选择窗口」重新选。"));
  }
}

void SettingsWindow::pickWindow()
{
  if (m_pickTimer->isActive())
    return;
  say(m_ui->lb_chatProgramsResult, QString());
  m_ui->bt_pickWindow->setEnabled(false);
  m_ui->bt_markName->setEnabled(false);
  m_pickLeft = 3;
  say(m_ui->lb_chatWindowNote, QStringLiteral("%1 秒内请切换到聊天窗口").arg(m_pickLeft), QString());
  m_pickTimer->start(m_pickTick);
}

void SettingsWindow::pickCountdown()
{
  if (--m_pickLeft > 0) {
    say(m_ui->lb_chatWindowNote, QStringLiteral("%1 秒内请切换到聊天窗口").arg(m_pickLeft), QString());
    return;
  }
  m_pickTimer->stop();
  m_ui->bt_pickWindow->setEnabled(true);
  const desktop::WindowHandle front = m_desktop.foregroundWindow();
  if (!front || isOwnWindow(front)) {
    showChatWindow();
    say(m_ui->lb_chatProgramsResult,
        QStringLiteral("前台仍是 Velinde 自己的窗口,没有选到聊天窗口。请再点「选择窗口」,在 3 秒内切换到聊天窗口。"));
    return;
  }
  m_chatWindow = front;
  m_chatWindowPicked = true;
  showChatWindow();
}

void SettingsWindow::markName()
{
  say(m_ui->lb_chatProgramsResult, QString());
  showChatWindow(); // the rule is written for the window as it is now
  if (!m_ui->bt_markName->isEnabled())
    return;
  m_markedWindow = m_chatWindow;
  m_markedFacts = m_chatFacts;
  bool covered = false;
  try {
    const desktop::WindowRect r = m_desktop.windowRect(m_chatWindow);
    covered = isVisible() && frameGeometry().intersects(logicalRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)));
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_chatProgramsResult, QStringLiteral("没能截取这个窗口的画面。\n详情:%1").arg(QString::fromUtf8(e.what())));
    return;
  }
  if (!covered) {
    takePicture();
    return;
  }
  // The picture is of what the screen shows: this window steps aside for it,
  // and the screen is given a moment to show the chat window again.
  m_ui->bt_markName->setEnabled(false);
  hide();
  QTimer::singleShot(400, this, [this] {
    takePicture();
    show();
    m_ui->bt_markName->setEnabled(m_chatWindow != 0);
  });
}

void SettingsWindow::takePicture()
{
  QImage picture;
  double scale = 1.0;
  try {
    const desktop::WindowRect client = m_desktop.clientRect(m_markedWindow);
    picture = m_desktop.captureClient(m_markedWindow, QRect(0, 0, client.right - client.left, client.bottom - client.top));
    scale = m_desktop.displayScale(m_markedWindow);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_chatProgramsResult, QStringLiteral("没能截取这个窗口的画面。\n详情:%1").arg(QString::fromUtf8(e.what())));
    return;
  }
  if (picture.isNull()) {
    say(m_ui->lb_chatProgramsResult, QStringLiteral("这个窗口没有可截取的画面(也许最小化了)。"));
    return;
  }
  auto *marker = new NameMarker(picture, scale, this);
  connect(marker, &QDialog::accepted, this, [this, marker] { writeMarkedRule(marker->region()); });
  connect(marker, &QDialog::finished, marker, &QObject::deleteLater);
  marker->open();
}

void SettingsWindow::writeMarkedRule(const QRect &region)
{
  const ChatRules rules = chatRules();
  const ChatRule rule = ruleForMarkedName(rules, m_markedFacts, rules.ruleFor(m_markedFacts), region);
  const QString file = QDir::toNativeSeparators(m_files.chatPrograms);
  try {
    writeRule(m_files.chatPrograms, rule);
  } catch (const RuleNotWritable &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_chatProgramsResult, QStringLiteral("这条规则写不进 %1,文件没有改动。\n详情:%2").arg(file, QString::fromUtf8(e.what())));
    return;
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_chatProgramsResult, QStringLiteral("没能写入 %1,文件没有改动。\n详情:%2").arg(file, QString::fromUtf8(e.what())));
    return;
  }
  emit chatRulesWritten(rule.program);
  showChatWindow();
  if (m_ui->le_chatRule->text() == rule.program)
    say(m_ui->lb_chatProgramsResult,
        QStringLiteral("规则「%1」已写入 %2:面板在标出的位置读名字(%3,%4 %5×%6)。")
            .arg(rule.program, file)
            .arg(region.x())
            .arg(region.y())
            .arg(region.width())
            .arg(region.height()),
        kWorksStyle);
  else
    // A window that is never a chat (hidden, a tool window or pop-up, or too
    // small) stays so whatever the rule.
    say(m_ui->lb_chatProgramsResult,
        QStringLiteral("规则「%1」已写入 %2,但这个窗口仍不算聊天窗口:它太小、隐藏着,或是工具窗口、弹出窗口。").arg(rule.program, file));
}
