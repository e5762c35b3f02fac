// The settings window, offscreen, over real files in a working folder of its
// own, with a credential store of the test's, the scripted desktop and, for
// the connection tests, the HTTPS stand-in service and a PostgreSQL cluster of
// the test's own.
#include "codes/settings/settingswindow.h"

#include "codes/baiduOrz.h"
#include "codes/recognition/recognitionsettings.h"
#include "codes/sending/sendmodefile.h"
#include "codes/support/diagnostic.h"
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamschema.h"
#include "codes/team/teamsettings.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/pgcluster.h"
#include "tests/harness/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace testutil;

namespace {

const QString kSettings = QStringLiteral("datas/settings.ini");
const QString kSendMode = QStringLiteral("datas/changed.json");
const QString kNewAk = QStringLiteral("NEWak0123456789abcdefghi");         // 24 letters and digits
const QString kNewSk = QStringLiteral("NEWsk0123456789abcdefghijklmnopq"); // 32
const QString kTeamPassword = QStringLiteral("pw-secret-4711");
const QString kPasswordKey = QString::fromLatin1(TeamSettings::kPasswordKey);

// Catches what the window asks the desktop to open.
class UrlCatcher : public QObject
{
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  void open(const QUrl &url) { urls << url; }
};

class SettingsTest : public ::testing::Test
{
protected:
  WorkingFolder folder;
  DiagnosticCapture capture;
  QStringList &diagnostics = capture.lines;
  desktop::FakeDesktop desk;
  MemoryStore store;
  std::unique_ptr<SettingsWindow> window;

  void open()
  {
    window = std::make_unique<SettingsWindow>(SettingsWindow::Files{}, desk, store);
    window->show();
  }
  template <typename T> T *widget(const char *name) const
  {
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
      throw std::runtime_error(std::string("no widget named ") + name);
    return found;
  }
  QLineEdit *edit(const char *name) const { return widget<QLineEdit>(name); }
  QLabel *label(const char *name) const { return widget<QLabel>(name); }
  QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
  QComboBox *combo(const char *name) const { return widget<QComboBox>(name); }
  void choose(const char *name, const QVariant &data) const
  {
    QComboBox *box = combo(name);
    box->setCurrentIndex(box->findData(data));
    ASSERT_GE(box->currentIndex(), 0);
  }
  // The 团队 part's fields, in the form's order.
  QStringList teamFields() const
  {
    return {edit("le_teamServer")->text(), edit("le_teamLogin")->text(), edit("le_teamPassword")->text(), edit("le_teamName")->text()};
  }
  void fillTeam(const QStringList &fields) const
  {
    const char *names[] = {"le_teamServer", "le_teamLogin", "le_teamPassword", "le_teamName"};
    for (int i = 0; i < 4; ++i)
      edit(names[i])->setText(fields.value(i));
  }

  void TearDown() override
  {
    // Nothing secret ever reaches the output.
    for (const QString &line : diagnostics)
      for (const QString &secret : {kAk, kSk, kNewAk, kNewSk, kTeamPassword, QStringLiteral("tokentokentoken")})
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
};

} // namespace

TEST_F(SettingsTest, SavingReplacesOnlyTheChangedValuesAndTheProgramReadsThemBack)
{
  struct Case
  {
    const char *name;
    QByteArray before;
    QByteArray after;
    // What the window shows before the change: engine, gate, host, API key, secret key.
    QStringList shown;
  };
  const QByteArray ak = kAk.toLatin1();
  const QByteArray sk = kSk.toLatin1();
  const QByteArray newAk = kNewAk.toLatin1();
  const std::vector<Case> cases = {
      {"every key there, the secret key still in the file",
       "; Velinde\n# kept as it is\n\n[recognition]\nengine = Local   ; which engine\ngate=0.9\nextra=1\n\n"
       "[ocr]\nhost=old.example.com\n; ca_file=/somewhere\napi_key=" + ak + "\nsecret_key = " + sk + " ; moved\n"
       "unknown = \"a; b\"\n\n[other]\nk=v\n",
       "; Velinde\n# kept as it is\n\n[recognition]\nengine = cloud   ; which engine\ngate=0.5\nextra=1\n\n"
       "[ocr]\nhost=127.0.0.1:8443\n; ca_file=/somewhere\napi_key=" + newAk + "\n"
       "unknown = \"a; b\"\n\n[other]\nk=v\n",
       {"local", "0.9", "old.example.com", kAk, kSk}},
      {"CR LF and a byte-order mark, with no gate and no [ocr]", "\xEF\xBB\xBF[recognition]\r\nengine=auto\r\n",
       "\xEF\xBB\xBF[recognition]\r\nengine=cloud\r\ngate=0.5\r\n\r\n[ocr]\r\nhost=127.0.0.1:8443\r\napi_key=" + newAk + "\r\n",
       {"auto", "0.99", "", "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    store.values.clear();
    writeFile(kSettings, c.before);
    open();
    QSignalSpy saved(window.get(), &SettingsWindow::saved);
    EXPECT_EQ((QStringList{combo("cb_engine")->currentData().toString(), edit("le_gate")->text(), edit("le_host")->text(),
                           edit("le_apiKey")->text(), edit("le_secretKey")->text()}),
              c.shown);
    EXPECT_EQ(label("lb_secretKeyNote")->isVisible(), c.before.contains("secret_key")) << "says where the key is now";

    choose("cb_engine", QStringLiteral("cloud"));
    edit("le_gate")->setText(QStringLiteral("0.5"));
    edit("le_host")->setText(QStringLiteral("127.0.0.1:8443"));
    edit("le_apiKey")->setText(kNewAk);
    edit("le_secretKey")->setText(kNewSk);
    button("bt_save")->click();

    EXPECT_EQ(readFile(kSettings), c.after);
    EXPECT_EQ(store.values.value(kOcrSecretKeyName), kNewSk);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(window->isVisible()) << "closed after saving";

    const RecognitionSettings recognition = loadRecognitionSettings(kSettings);
    EXPECT_EQ(recognition.engine, RecognitionEngine::Cloud);
    EXPECT_DOUBLE_EQ(recognition.gate, 0.5);
    const OcrSettings ocr = loadOcrSettings(kSettings, store);
    EXPECT_EQ(ocr.host, "127.0.0.1:8443");
    EXPECT_EQ(ocr.apiKey, kNewAk);
    EXPECT_EQ(ocr.secretKey, kNewSk);
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
  }
}

TEST_F(SettingsTest, TheSecretKeyIsKeptInTheStoreAndInTheFileOnlyWhereNoStoreTakesIt)
{
  const QByteArray before = "[ocr]\nhost=aip.example.com\napi_key=" + kAk.toLatin1() + "\n";
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "a store" : "no store");
    WorkingFolder here;
    store.values.clear();
    store.available = available;
    writeFile(kSettings, before);
    open();
    QLineEdit *secret = edit("le_secretKey");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    secret->setText(kNewSk);
    button("bt_save")->click();

    const QByteArray written = readFile(kSettings);
    QLabel *note = label("lb_secretKeyNote");
    if (available) {
      EXPECT_EQ(store.values.value(kOcrSecretKeyName), kNewSk);
      EXPECT_EQ(written, before);
      EXPECT_FALSE(note->isVisible());
      EXPECT_FALSE(window->isVisible());
    } else {
      EXPECT_TRUE(store.values.isEmpty());
      EXPECT_EQ(written, before + "secret_key=" + kNewSk.toLatin1() + "\n");
      EXPECT_TRUE(note->isVisible());
      EXPECT_TRUE(note->text().contains("settings.ini")) << note->text().toStdString();
      EXPECT_FALSE(note->text().contains(kNewSk));
      EXPECT_TRUE(window->isVisible()) << "stays open to say where the key went";
    }
    // The program finds the key where the window put it.
    EXPECT_EQ(loadOcrSettings(kSettings, store).secretKey, kNewSk);
  }
}

TEST_F(SettingsTest, AValueTheProgramWouldNotUnderstandIsRefusedWithAReasonAndNothingIsWritten)
{
  struct Case
  {
    const char *field;
    QString text;
    const char *reason; // the label beside the field
  };
  const std::vector<Case> cases = {
      {"le_gate", "1.5", "lb_gateError"},
      {"le_gate", "-0.1", "lb_gateError"},
      {"le_gate", "zero", "lb_gateError"},
      {"le_gate", "", "lb_gateError"},
      {"le_host", "https://aip.example.com", "lb_hostError"},
      {"le_host", "aip example.com", "lb_hostError"},
      {"le_host", "aip.example.com/oauth", "lb_hostError"},
      {"le_host", "a,b.example.com", "lb_hostError"},
      {"le_host", "aip.example.com:70000", "lb_hostError"},
      {"le_host", "识别.example.com", "lb_hostError"},
      {"le_apiKey", "short", "lb_apiKeyError"},
      {"le_apiKey", kAk.left(23) + "-", "lb_apiKeyError"},
      {"le_apiKey", "", "lb_apiKeyError"},
      {"le_secretKey", kSk.left(31), "lb_secretKeyError"},
      {"le_secretKey", kSk + "x", "lb_secretKeyError"},
      {"le_secretKey", "", "lb_secretKeyError"},
      {"le_teamServer", "postgresql://agent1:" + kTeamPassword + "@db.example.com/velinde", "lb_teamServerError"},
      {"le_teamServer", "postgresql://db.example.com/velinde?password=" + kTeamPassword, "lb_teamServerError"},
      {"le_teamServer", "postgresql://agent1@db.example.com/velinde", "lb_teamServerError"},
      {"le_teamServer", "postgresql://db.example.com/velinde?user=agent1", "lb_teamServerError"},
      {"le_teamServer", "db.example.com:5432/velinde", "lb_teamServerError"},
      {"le_teamServer", "host=db.example.com dbname=velinde", "lb_teamServerError"},
      {"le_teamServer", "postgresql://db.example.com/velinde?no_such_option=1", "lb_teamServerError"},
      {"le_teamServer", "postgresql://db1.example.com:5432,db2.example.com:5432/velinde", "lb_teamServerError"},
      {"le_teamServer", "postgresql://db.example.com/velinde?options=a;b", "lb_teamServerError"},
      {"le_teamLogin", "li;wei", "lb_teamLoginError"},
      {"le_teamLogin", "li,wei", "lb_teamLoginError"},
  };
  const QByteArray before = "[recognition]\nengine=local\ngate=0.9\n[ocr]\nhost=aip.example.com\napi_key=" + kAk.toLatin1() +
                            "\n[team]\nserver=postgresql://db.example.com/velinde\n";
  const auto nothingWritten = [&] {
    EXPECT_EQ(readFile(kSettings), before);
    EXPECT_EQ(store.writes, 0);
    EXPECT_FALSE(QFile::exists(kSendMode));
    EXPECT_TRUE(desk.actions().isEmpty());
    EXPECT_TRUE(window->isVisible());
  };
  store.values[kOcrSecretKeyName] = kSk;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.text.toStdString());
    WorkingFolder here;
    writeFile(kSettings, before);
    open();
    ASSERT_TRUE(button("bt_save")->isEnabled()) << "the file's own values are fine";
    EXPECT_FALSE(label(c.reason)->isVisible());

    edit(c.field)->setText(c.text);
    combo("cb_sendMode")->setCurrentIndex(2);
    widget<QCheckBox>("cb_autostart")->setChecked(true);
    EXPECT_TRUE(label(c.reason)->isVisible());
    EXPECT_FALSE(label(c.reason)->text().isEmpty());
    if (QLatin1String(c.field).endsWith(QLatin1String("Key")) && !c.text.isEmpty()) {
      EXPECT_FALSE(label(c.reason)->text().contains(c.text)) << "the reason never repeats a key";
    }
    EXPECT_FALSE(label(c.reason)->text().contains(kTeamPassword)) << "nor a password";
    EXPECT_FALSE(button("bt_save")->isEnabled());
    button("bt_save")->click();
    EXPECT_FALSE(window->save());
    nothingWritten();
  }

  // An engine that the file names and the list does not know.
  WorkingFolder here;
  writeFile(kSettings, QByteArray(before).replace("engine=local", "engine=fast"));
  const QByteArray fast = readFile(kSettings);
  open();
  EXPECT_EQ(combo("cb_engine")->currentText(), "fast");
  EXPECT_TRUE(label("lb_engineError")->isVisible());
  EXPECT_FALSE(window->save());
  EXPECT_EQ(readFile(kSettings), fast);
  choose("cb_engine", QStringLiteral("local"));
  EXPECT_FALSE(label("lb_engineError")->isVisible());
  EXPECT_TRUE(button("bt_save")->isEnabled());
}

TEST_F(SettingsTest, AGateIsTakenExactlyWhereTheProgramTakesIt)
{
  for (const char *gate : {"0", "1", "0.5", " 0.7 ", "1e-1", ".5", "1.0000001", "-0", "1.5", "-0.1", "zero", "nan", "inf",
                                 "0,5", "0.5 # note", "0.5 ; note"}) {
    SCOPED_TRACE(gate);
    WorkingFolder here;
    writeFile(kSettings, "[recognition]\ngate=" + QByteArray(gate) + "\n");
    diagnostics.clear();
    loadRecognitionSettings(kSettings);
    const bool programTakesIt = diagnostics.isEmpty();
    open();
    EXPECT_EQ(!label("lb_gateError")->isVisible(), programTakesIt);
  }
}

TEST_F(SettingsTest, TheConnectionTestSaysWhichOfFourThingsHappened)
{
  const QJsonObject goodToken = reply(200, R"({"access_token":"24.tokentokentoken.2592000","expires_in":2592000})");
  struct Case
  {
    const char *name;
    std::optional<QJsonObject> script; // none: nothing listens
    bool silent;                       // the server takes the connection and never answers
    bool trusted;                      // the settings name the stand-in's CA
    TokenCheck outcome;
    QString said;
  };
  const std::vector<Case> cases = {
      {"it works", script({goodToken}), false, true, TokenCheck::Works, "连接成功"},
      {"the key is refused", script({reply(401, R"({"error":"invalid_client","error_description":"unknown client id"})")}),
       false, true, TokenCheck::KeyRefused, "拒绝"},
      {"an answer without a token", script({reply(200, R"({"error_code":6})")}), false, true, TokenCheck::KeyRefused, "拒绝"},
      {"nothing listens", std::nullopt, false, true, TokenCheck::Unreachable, "连不上"},
      {"the service never answers", QJsonObject(), true, true, TokenCheck::Unreachable, "连不上"},
      {"the certificate is not trusted", script({goodToken}), false, false, TokenCheck::Untrusted, "证书"},
  };
  store.values[kOcrSecretKeyName] = kSk;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    std::unique_ptr<OcrServer> server;
    if (c.script)
      server = std::make_unique<OcrServer>(*c.script, c.silent);
    QByteArray settings = "[ocr]\nhost=" + (server ? server->host : QStringLiteral("127.0.0.1:1")).toLatin1() + "\napi_key=" +
                          kAk.toLatin1() + "\n";
    if (c.trusted)
      settings += "ca_file=" + (certificates() + "/ca.pem").toUtf8() + "\n";
    writeFile(kSettings, settings);
    open();
    // A silent service ends by the time-out, which is what is tested there;
    // elsewhere a busy machine must not turn a slow answer into none.
    if (c.silent)
      window->setTestTimeouts(3000, 6000);
    else
      window->setTestTimeouts(kRoomyConnectMs, kRoomyRequestMs);
    std::optional<TokenCheck> outcome;
    QObject::connect(window.get(), &SettingsWindow::connectionTested, [&](TokenCheck tested) { outcome = tested; });
    // The fields' values are tested, not the file's.
    edit("le_apiKey")->setText(kNewAk);
    QLabel *result = label("lb_testResult");

    button("bt_test")->click();
    // The answer comes through the event loop later: the click did not wait.
    EXPECT_FALSE(outcome.has_value());
    EXPECT_FALSE(button("bt_test")->isEnabled());
    EXPECT_EQ(result->text(), "正在连接……");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 2 * kRoomyRequestMs));

    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_TRUE(result->text().contains(c.said)) << result->text().toStdString();
    for (const QString &secret : {kAk, kSk, kNewAk, QStringLiteral("tokentokentoken")})
      EXPECT_FALSE(result->text().contains(secret)) << result->text().toStdString();
    EXPECT_TRUE(button("bt_test")->isEnabled());
    if (c.outcome == TokenCheck::Works) {
      EXPECT_TRUE(server->requests().value(0)["query"].toString().contains("client_id=" + kNewAk));
    }
    EXPECT_EQ(readFile(kSettings), settings) << "a test writes nothing";
  }
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

TEST_F(SettingsTest, TheTeamPartShowsTheFilesAddressWithItsLoginApartAndSavingItUnchangedWritesNothing)
{
  struct Case
  {
    const char *name;
    QByteArray file;
    QStringList shown; // address, login, password, team
  };
  const std::vector<Case> cases = {
      {"a login and a team of several words",
       "[team]\nserver = postgresql://agent1@db.example.com:5432/velinde?sslmode=verify-full ; ours\n"
       "team=%E5%94%AE%E5%90%8E%20%E4%B8%80%E7%BB%84\n",
       {"postgresql://db.example.com:5432/velinde?sslmode=verify-full", "agent1", kTeamPassword, "售后 一组"}},
      {"a login with an @ in it", "[team]\nserver=postgresql://li%40corp@db.example.com/velinde\n",
       {"postgresql://db.example.com/velinde", "li@corp", kTeamPassword, ""}},
      {"an address without a login", "[team]\nserver=postgresql://db.example.com/velinde\n",
       {"postgresql://db.example.com/velinde", "", kTeamPassword, ""}},
      {"the workbook", "[ocr]\nhost=\n", {"", "", kTeamPassword, ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    store.values = {{kPasswordKey, kTeamPassword}};
    store.writes = 0;
    writeFile(kSettings, c.file);
    open();
    EXPECT_EQ(teamFields().join(" | ").toStdString(), c.shown.join(" | ").toStdString());
    EXPECT_EQ(edit("le_teamPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(label("lb_teamServerError")->isVisible());
    EXPECT_TRUE(label("lb_teamNote")->isVisible()) << "says when it takes effect";
    EXPECT_EQ(button("bt_teamTest")->isEnabled(), !c.shown.first().isEmpty());

    edit("le_gate")->setText(QStringLiteral("0.5"));
    ASSERT_TRUE(window->save());
    EXPECT_EQ(readFile(kSettings).toStdString(), c.file.toStdString() + "\n[recognition]\ngate=0.5\n");
    EXPECT_EQ(store.writes, 0);
  }
}

TEST_F(SettingsTest, SavingTheTeamWritesTheAddressWithItsLoginAndThePasswordOnlyIntoTheStore)
{
  struct Case
  {
    const char *name;
    QByteArray before;
    QStringList typed; // address, login, password, team
    bool storeTakesIt;
    QByteArray after;
  };
  const QByteArray others = "; Velinde\n[recognition]\nengine = local ; which engine\n\n[other]\nk=v\n";
  const std::vector<Case> cases = {
      {"first set up, beside other settings", others,
       {" postgresql://db.example.com:5432/velinde?sslmode=verify-full ", " agent1 ", kTeamPassword, " 售后 一组 "}, true,
       others + "\n[team]\nserver=postgresql://agent1@db.example.com:5432/velinde?sslmode=verify-full\n"
                "team=%E5%94%AE%E5%90%8E%20%E4%B8%80%E7%BB%84\n"},
      {"another login, the comment and the team kept",
       "[team]\nserver = postgresql://old@db.example.com/velinde ; ours\nteam=A\n" + others,
       {"postgresql://db.example.com/velinde", "li@corp", kTeamPassword, "A"}, true,
       "[team]\nserver = postgresql://li%40corp@db.example.com/velinde ; ours\nteam=A\n" + others},
      {"back to the workbook", "[team]\nserver=postgresql://agent1@db.example.com/velinde\nteam=A\n" + others, {"", "", "", ""},
       true, "[team]\n" + others},
      {"no credential store", others, {"postgresql://db.example.com/velinde", "agent1", kTeamPassword, ""}, false,
       others + "\n[team]\nserver=postgresql://agent1@db.example.com/velinde\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    store.values.clear();
    store.available = c.storeTakesIt;
    writeFile(kSettings, c.before);
    open();
    QSignalSpy saved(window.get(), &SettingsWindow::saved);
    fillTeam(c.typed);
    button("bt_save")->click();

    const QByteArray written = readFile(kSettings);
    EXPECT_EQ(written.toStdString(), c.after.toStdString());
    EXPECT_FALSE(written.contains(kTeamPassword.toUtf8()));
    EXPECT_EQ(saved.count(), 1);
    QLabel *note = label("lb_teamPasswordNote");
    if (c.storeTakesIt) {
      EXPECT_EQ(store.values.value(kPasswordKey).toStdString(), c.typed.value(2).toStdString());
      EXPECT_FALSE(note->isVisible());
      EXPECT_FALSE(window->isVisible());
    } else {
      EXPECT_TRUE(store.values.isEmpty());
      EXPECT_TRUE(note->isVisible());
      EXPECT_TRUE(note->text().contains("没有保存")) << note->text().toStdString();
      EXPECT_TRUE(window->isVisible()) << "stays open to say the password was not kept";
      EXPECT_EQ(diagnostics.size(), 1);
    }
    // The panel reads what the window wrote.
    const TeamSettings team = TeamSettings::read(kSettings);
    const QString address = c.typed.first().trimmed();
    const QString login = c.typed.value(1).trimmed();
    EXPECT_EQ(team.server.toStdString(), address.isEmpty() ? "" : TeamSettings::withLogin(address, login).toStdString());
    EXPECT_EQ(team.login().toStdString(), login.toStdString());
    EXPECT_EQ(team.team.toStdString(), c.typed.value(3).trimmed().toStdString());
    diagnostics.clear();
  }
}

TEST_F(SettingsTest, TheTeamConnectionTestSaysWhatItFound)
{
  const QByteArray settings = "[ocr]\nhost=\n";
  // Tests the fields as they are, waits for the answer, and checks it is
  // `outcome` and said in its sentence; the click itself does not wait.
  const auto expectFound = [&](const QStringList &fields, TeamCheck outcome) {
    WorkingFolder here;
    writeFile(kSettings, settings);
    open();
    fillTeam(fields);
    std::optional<TeamCheck> found;
    QObject::connect(window.get(), &SettingsWindow::teamConnectionTested, [&](TeamCheck tested) { found = tested; });
    QLabel *result = label("lb_teamTestResult");
    button("bt_teamTest")->click();
    EXPECT_FALSE(button("bt_teamTest")->isEnabled());
    EXPECT_EQ(result->text(), "正在连接……");
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 60000));

    EXPECT_EQ(found, outcome) << result->text().toStdString();
    EXPECT_TRUE(result->text().startsWith(textOf({outcome, {}}))) << result->text().toStdString();
    EXPECT_FALSE(result->text().contains(kTeamPassword));
    EXPECT_TRUE(button("bt_teamTest")->isEnabled());
    EXPECT_EQ(readFile(kSettings), settings) << "a test writes nothing";
    EXPECT_EQ(store.writes, 0);
  };

  {
    SCOPED_TRACE("nothing listens");
    expectFound({"postgresql://127.0.0.1:1/velinde?connect_timeout=2", "agent1", kTeamPassword, ""}, TeamCheck::Unreachable);
  }

  // A real server, where one is installed.
  QDirIterator initdb(QStringLiteral("/usr/lib/postgresql"), {QStringLiteral("initdb")}, QDir::Files, QDirIterator::Subdirectories);
  if (!initdb.hasNext())
    GTEST_SKIP() << "no PostgreSQL server is installed";
  PgCluster cluster;
  const QString address = TeamSettings::withLogin(cluster.uri(), QString());
  const QString admin = QStringLiteral("velinde_admin");
  const QString adminPassword = QString::fromLatin1(PgCluster::kAdminPassword);
  {
    SCOPED_TRACE("no schema yet");
    expectFound({address, admin, adminPassword, ""}, TeamCheck::SchemaMissing);
  }
  {
    PgConnection db(cluster.uri(admin), adminPassword);
    teamschema::initialize(db);
    for (const QString &team : {QStringLiteral("售后 一组"), QStringLiteral("售前")})
      db.exec("INSERT INTO velinde.team (name) VALUES ($1)", {team});
    // agent1 in both teams, agent2 in one.
    teamadmin::addAgent(db, QStringLiteral("agent1"), kTeamPassword, QStringLiteral("售后 一组"));
    teamadmin::addAgent(db, QStringLiteral("agent1"), kTeamPassword, QStringLiteral("售前"));
    teamadmin::addAgent(db, QStringLiteral("agent2"), kTeamPassword, QStringLiteral("售前"));
  }

  struct Case
  {
    const char *name;
    QStringList fields; // address, login, password, team
    TeamCheck outcome;
  };
  const std::vector<Case> cases = {
      {"an agent of one team", {address, "agent2", kTeamPassword, ""}, TeamCheck::Connected},
      {"an agent of two teams, one named", {address, "agent1", kTeamPassword, "售后 一组"}, TeamCheck::Connected},
      {"an agent of two teams, none named", {address, "agent1", kTeamPassword, ""}, TeamCheck::NotMember},
      {"a team of others named", {address, "agent2", kTeamPassword, "售后 一组"}, TeamCheck::NotMember},
      {"a wrong password", {address, "agent1", "wrong", ""}, TeamCheck::WrongLogin},
      {"an unknown login", {address, "nobody", kTeamPassword, ""}, TeamCheck::WrongLogin},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expectFound(c.fields, c.outcome);
  }
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

TEST_F(SettingsTest, TheSendModeIsKeptInThePanelsFileAndFormat)
{
  const QByteArray panelWrote = R"({"Enter键": 2, "Ctrl_Enter键": 0})";
  writeFile(kSendMode, panelWrote);
  open();
  EXPECT_EQ(combo("cb_sendMode")->currentData().toInt(), static_cast<int>(moni::SendKey::Enter));
  // Saved with something else, the panel's file stays as the panel wrote it.
  edit("le_gate")->setText(QStringLiteral("0.5"));
  button("bt_save")->click();
  EXPECT_EQ(readFile(kSendMode), panelWrote);

  const std::vector<std::pair<moni::SendKey, QByteArray>> modes = {
      {moni::SendKey::CtrlEnter, R"({"Ctrl_Enter键":2,"Enter键":0})"},
      {moni::SendKey::None, R"({"Ctrl_Enter键":0,"Enter键":0})"},
      {moni::SendKey::Enter, R"({"Ctrl_Enter键":0,"Enter键":2})"},
  };
  for (const auto &[mode, bytes] : modes) {
    SCOPED_TRACE(bytes.toStdString());
    open();
    choose("cb_sendMode", static_cast<int>(mode));
    button("bt_save")->click();
    EXPECT_EQ(readFile(kSendMode), bytes);
    EXPECT_EQ(sendmodefile::read(kSendMode), mode);
  }
}

TEST_F(SettingsTest, StartingWithTheSystemGoesThroughTheDesktop)
{
  open();
  QCheckBox *box = widget<QCheckBox>("cb_autostart");
  EXPECT_FALSE(box->isChecked());
  box->setChecked(true);
  button("bt_save")->click();
  EXPECT_TRUE(desk.startsWithSystem());
  EXPECT_EQ(desk.actions(),
            QStringList{QStringLiteral("autostart on %1 in %2").arg(QCoreApplication::applicationFilePath(), QDir::currentPath())});
  desk.clearActions();

  open();
  box = widget<QCheckBox>("cb_autostart");
  EXPECT_TRUE(box->isChecked()) << "read from the desktop";
  // A refusal is said beside the box, and the window stays open.
  desk.failNext(QStringLiteral("autostart"), QStringLiteral("the session refused"));
  box->setChecked(false);
  EXPECT_FALSE(window->save());
  EXPECT_TRUE(label("lb_autostartError")->isVisible());
  EXPECT_TRUE(label("lb_autostartError")->text().contains("the session refused"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(diagnostics, QStringList{"the session refused"});
  EXPECT_TRUE(desk.startsWithSystem());

  button("bt_save")->click();
  EXPECT_FALSE(desk.startsWithSystem());
  EXPECT_EQ(desk.actions(), (QStringList{"autostart off", "autostart off"}));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsTest, TheDataFolderIsShownWholeAndOpenedByTheDesktop)
{
  open();
  const QString folderPath = QDir::current().absoluteFilePath(QStringLiteral("datas"));
  EXPECT_TRUE(edit("le_dataFolder")->isReadOnly());
  EXPECT_EQ(edit("le_dataFolder")->text(), QDir::toNativeSeparators(folderPath));

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  button("bt_openDataFolder")->click();
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folderPath)});
  EXPECT_FALSE(label("lb_dataFolderError")->isVisible());

  // The offscreen platform opens nothing: a diagnostic line, and a line beside the button.
  button("bt_openDataFolder")->click();
  EXPECT_TRUE(label("lb_dataFolderError")->isVisible());
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains(folderPath)) << diagnostics.first().toStdString();
}

TEST_F(SettingsTest, CancelClosesWithoutWriting)
{
  const QByteArray before = "[ocr]\nhost=aip.example.com\napi_key=" + kAk.toLatin1() + "\n";
  writeFile(kSettings, before);
  store.values[kOcrSecretKeyName] = kSk;
  open();
  QSignalSpy saved(window.get(), &SettingsWindow::saved);
  choose("cb_engine", QStringLiteral("local"));
  edit("le_gate")->setText(QStringLiteral("0.5"));
  edit("le_apiKey")->setText(kNewAk);
  edit("le_secretKey")->setText(kNewSk);
  choose("cb_sendMode", static_cast<int>(moni::SendKey::CtrlEnter));
  widget<QCheckBox>("cb_autostart")->setChecked(true);
  button("bt_cancel")->click();

  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(readFile(kSettings), before);
  EXPECT_EQ(store.writes, 0);
  EXPECT_FALSE(QFile::exists(kSendMode));
  EXPECT_TRUE(desk.actions().isEmpty());
  EXPECT_EQ(saved.count(), 0);
}

// Run by ctest at QT_SCALE_FACTOR 1.25, 1.5 and 2 as well (see CMakeLists.txt).
TEST(SettingsLayout, StaysWholeAndSharpAtTheDisplayScale)
{
  WorkingFolder folder;
  desktop::FakeDesktop desk;
  MemoryStore store;
  bool scaled = false;
  double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaled);
  if (!scaled)
    scale = 1.0;

  // As it opens, it fits a 1920x1080 display at 150% (1280x720 of Qt's
  // pixels), the tightest of the common ones.
  {
    SettingsWindow window({}, desk, store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LE(window.width(), 1280);
    EXPECT_LE(window.height(), 720);
  }

  // With every reason shown, the most it ever holds.
  writeFile(kSettings, "[recognition]\nengine=fast\n");
  SettingsWindow window({}, desk, store);
  window.findChild<QLineEdit *>("le_gate")->setText(QStringLiteral("x"));
  window.findChild<QLineEdit *>("le_host")->setText(QStringLiteral("https://aip.example.com"));
  window.findChild<QLineEdit *>("le_apiKey")->setText(QStringLiteral("short"));
  window.findChild<QLineEdit *>("le_secretKey")->setText(QStringLiteral("short"));
  window.findChild<QLineEdit *>("le_teamServer")->setText(QStringLiteral("postgresql://agent1@db.example.com/velinde"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Sharp: drawn at the device's own pixels, not enlarged from fewer.
  EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), scale);
  const QPixmap picture = window.grab();
  EXPECT_DOUBLE_EQ(picture.devicePixelRatioF(), scale);
  EXPECT_NEAR(picture.width(), window.width() * scale, 1);

  // Whole: each of the form's widgets has the room it asks for, inside its
  // parent and over none of its neighbours.
  QList<QWidget *> shown;
  for (QWidget *w : window.findChildren<QWidget *>()) {
    const QString name = w->objectName();
    if (w->isVisible() && (name.startsWith("lb_") || name.startsWith("le_") || name.startsWith("cb_") || name.startsWith("bt_") ||
                           name.startsWith("gb_")))
      shown << w;
  }
  ASSERT_GE(shown.size(), 25);
  for (QWidget *w : shown) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_GE(w->width(), w->minimumSizeHint().width());
    EXPECT_GE(w->height(), w->minimumSizeHint().height());
    if (w->hasHeightForWidth()) {
      EXPECT_GE(w->height(), w->heightForWidth(w->width()));
    }
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
    for (QWidget *other : shown) {
      if (other != w && other->parentWidget() == w->parentWidget()) {
        EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
      }
    }
  }
}

#include "test_settingswindow.moc"
