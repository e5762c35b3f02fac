// The settings window, offscreen, over real files in a working folder of its
// own, with a credential store of the test's, the scripted desktop and, for
// the connection tests, the HTTPS stand-in service and a PostgreSQL cluster of
// the test's own.
#include "codes/settings/settingswindow.h"
#include "tests/settings/everyreason.h"

#include "codes/baiduOrz.h"
#include "codes/recognition/recognitionsettings.h"
#include "codes/sending/sendmodefile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/hotkeysetting.h"
#if VELINDE_TEAM
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamschema.h"
#include "codes/team/teamsettings.h"
#endif
#include "platform/fake/fakedesktop.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/pgcluster.h"
#include "tests/harness/testutil.h"
#include "ui_ui_kjy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace testutil;

namespace {

// Drives the settings window through its named widgets, then checks the bytes left in its files,
// the entries in the credential store and the actions recorded by the scripted desktop. A test
// writes its files before it calls open(), since a window fills its fields from what it finds when
// it is built; it then edits, saves and reads the result back, often with the program's own
// loaders. For refused input the check is that files, store and desktop are as before. The
// connection tests click and then wait in the event loop for the signal that carries the outcome.
// The last two tests stand outside the fixture: one runs the panel beside the window, the other
// measures the widgets of each part.
const QString kSettings = QStringLiteral("datas/settings.ini");
const QString kSendMode = QStringLiteral("datas/changed.json");
// The new keys differ from kAk and kSk, so a value read back tells whether it came from the field
// or from what was there before. Their lengths have to stay 24 and 32, or the window refuses to
// save them.
const QString kNewAk = QStringLiteral("NEWak0123456789abcdefghi");         // 24 letters and digits
const QString kNewSk = QStringLiteral("NEWsk0123456789abcdefghijklmnopq"); // 32
// TearDown searches the output for this text, so it has to be something that no ordinary
// diagnostic line would contain by chance.
const QString kTeamPassword = QStringLiteral("pw-secret-4711");
#if VELINDE_TEAM
const QString kPasswordKey = QString::fromLatin1(TeamSettings::kPasswordKey);
#endif

// Catches what the window asks the desktop to open.
class UrlCatcher : public QObject
{
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  // QDesktopServices finds this slot by its name, given as a string in the data folder test, and
  // calls it through the meta-object. Renamed, or moved out of the slots, it would still compile
  // and then catch nothing.
  void open(const QUrl &url) { urls << url; }
};

// Shows the part whose page holds `widget`, as a click on its name would.
void showPartOf(SettingsWindow &window, const QWidget *widget)
{
  // The index of a page is cast to a Part, so the pages of sw_parts have to stand in the order of
  // that enum. A widget outside the pages, such as bt_save, matches none of them and leaves the
  // current part as it is.
  const auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("sw_parts"));
  for (int i = 0; i < pages->count(); ++i)
    if (pages->widget(i)->isAncestorOf(widget))
      window.showPart(static_cast<SettingsWindow::Part>(i));
}

// The order of the members matters: `diagnostics` refers into `capture`, so it comes after it, and
// `window` comes last so that it is destroyed before the store and the desktop it was given by
// reference.
class SettingsTest : public ::testing::Test
{
protected:
  WorkingFolder folder;
  DiagnosticCapture capture;
  QStringList &diagnostics = capture.lines;
  desktop::FakeDesktop desk;
  MemoryStore store;
  std::unique_ptr<SettingsWindow> window;

  // Builds a window over the files as they are now, so write them before calling this. A second
  // call replaces the window, and widget pointers taken from the earlier one are dead after that:
  // look them up again.
  void open()
  {
    window = std::make_unique<SettingsWindow>(SettingsWindow::Files{}, desk, store);
    window->show();
  }
  // The widget named `name`, with the part that holds it shown.
  template <typename T> T *widget(const char *name) const
  {
    // Throws where the name is unknown, so a misspelt name fails the test with that name in the
    // message and no caller has to check for null.
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
      throw std::runtime_error(std::string("no widget named ") + name);
    // isVisible() is false for a widget on a page that is not the current one. With the page shown
    // first, a test that asks whether a label is visible learns about the label itself. The cost
    // is that a mere lookup can change the part on display.
    showPartOf(*window, found);
    return found;
  }
  QLineEdit *edit(const char *name) const { return widget<QLineEdit>(name); }
  QLabel *label(const char *name) const { return widget<QLabel>(name); }
  QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
  QComboBox *combo(const char *name) const { return widget<QComboBox>(name); }
  // The words behind the 详情 beside a result line, as pressing it shows
  // them; none when the line has no 详情.
  std::optional<QString> details(const char *button, const char *words) const
  {
    // Opens the words by a click and leaves them open, so a second call for the same result fails
    // at the check that they start closed. Whether there is anything to tell is read from the
    // button: where it is hidden, the result is nullopt and nothing is clicked.
    auto *open = widget<QToolButton>(button);
    QLabel *shown = label(words);
    if (!open->isVisible())
      return std::nullopt;
    EXPECT_FALSE(shown->isVisible()) << "closed until asked for";
    open->click();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    return shown->text();
  }
  void choose(const char *name, const QVariant &data) const
  {
    // findData gives -1 for data that the box does not hold, and setCurrentIndex(-1) then leaves
    // nothing selected, which the check below catches. That ASSERT returns from this helper only;
    // the calling test goes on.
    QComboBox *box = combo(name);
    box->setCurrentIndex(box->findData(data));
    ASSERT_GE(box->currentIndex(), 0);
  }
  // The 团队 part's fields, in the form's order.
  QStringList teamFields() const
  {
    // The order is address, login, password, team. fillTeam and the lists in the team tests' cases
    // use the same one, so a change here has to be made there too.
    return {edit("le_teamServer")->text(), edit("le_teamLogin")->text(), edit("le_teamPassword")->text(), edit("le_teamName")->text()};
  }
  void fillTeam(const QStringList &fields) const
  {
    // fields.value(i) is an empty string past the end of the list, so a short list clears the
    // remaining fields.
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

// Compares the whole file byte for byte, so comments, spacing, unknown keys and the order of lines
// count as well as the values. The files are then loaded as the program loads them, which shows
// that the new values can also be read and draw no complaint.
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
  // In the first case `Local` is shown as `local`, and the secret_key line leaves the file
  // together with its comment, because the store takes the key. In the second the byte-order mark
  // stays in front, the missing gate goes into the section that exists, [ocr] is added after an
  // empty line, and the new lines end in CR LF like the old. The 0.99 is what the gate field shows
  // when the file names none.
  const std::vector<Case> cases = {
      {"every key there, the secret key still in the file",
       "; Velinde\n# kept as it is\n\n[recognition]\nengine = Local   ; which engine\ngate=0.9\nextra=1\n\n"
       "[ocr]\nhost=old.example.com\n; ca_file=/somewhere\napi_key=" +
           ak + "\nsecret_key = " + sk +
           " ; moved\n"
           "unknown = \"a; b\"\n\n[other]\nk=v\n",
       "; Velinde\n# kept as it is\n\n[recognition]\nengine = cloud   ; which engine\ngate=0.5\nextra=1\n\n"
       "[ocr]\nhost=127.0.0.1:8443\n; ca_file=/somewhere\napi_key=" +
           newAk +
           "\n"
           "unknown = \"a; b\"\n\n[other]\nk=v\n",
       {"local", "0.9", "old.example.com", kAk, kSk}},
      {"CR LF and a byte-order mark, with no gate and no [ocr]",
       "\xEF\xBB\xBF[recognition]\r\nengine=auto\r\n",
       "\xEF\xBB\xBF[recognition]\r\nengine=cloud\r\ngate=0.5\r\n\r\n[ocr]\r\nhost=127.0.0.1:8443\r\napi_key=" + newAk + "\r\n",
       {"auto", "0.99", "", "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    // The store belongs to the fixture and outlives a pass of this loop. Without this, the second
    // case would find the key saved by the first, where it expects an empty field.
    store.values.clear();
    writeFile(kSettings, c.before);
    open();
    // A spy counts from the moment it is made, so it is attached after open(), to the window of
    // this pass, and before the click on save.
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

    // Equal bytes alone would not show that the program understands them. The engine, the gate and
    // the three service settings are read with the loaders, the secret key coming from the store.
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

// Runs the same change twice. With a store the key goes there and the file stays as it was;
// without one the file gains a secret_key line at the end of [ocr], the store stays empty and the
// window remains open with a note. In both passes the loader has to return the new key.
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
      // Only the secret was changed, so once the store has taken it there is nothing for the file:
      // not even its formatting may differ.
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
  // Several values miss by a single step: kAk cut to 23 characters plus a dash has the right
  // length but a wrong character, kSk is tried one character short and one too long, and port
  // 70000 lies above 65535. The empty values replace ones that were set; fields that are empty
  // from the start do not block saving, as AnUntouchedFieldIsEmptyAndShowsItsExampleGreyed shows.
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
#if VELINDE_TEAM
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
#endif
  };
  const QByteArray before = "[recognition]\nengine=local\ngate=0.9\n[ocr]\nhost=aip.example.com\napi_key=" + kAk.toLatin1() +
                            "\n[team]\nserver=postgresql://db.example.com/velinde\n";
  // Covers the four places a save can reach: settings.ini, the credential store, the send-mode
  // file and the desktop's autostart. It also expects the window to be open still, as a refusal
  // must not close it.
  const auto nothingWritten = [&] {
    EXPECT_EQ(readFile(kSettings), before);
    EXPECT_EQ(store.writes, 0);
    EXPECT_FALSE(QFile::exists(kSendMode));
    EXPECT_TRUE(desk.actions().isEmpty());
    EXPECT_TRUE(window->isVisible());
  };
  // Put into the map directly, which does not count in store.writes, so the check for 0 writes
  // still holds. A valid secret key also leaves the field under test as the one wrong value.
  store.values[kOcrSecretKeyName] = kSk;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.text.toStdString());
    WorkingFolder here;
    writeFile(kSettings, before);
    open();
    ASSERT_TRUE(button("bt_save")->isEnabled()) << "the file's own values are fine";
    EXPECT_FALSE(label(c.reason)->isVisible());

    edit(c.field)->setText(c.text);
    // Two settings that are fine are changed beside the wrong one. They belong to the send-mode
    // file and to the desktop, so a save that stored the good values and skipped the bad one would
    // show up in nothingWritten().
    combo("cb_sendMode")->setCurrentIndex(2);
    widget<QCheckBox>("cb_autostart")->setChecked(true);
    EXPECT_TRUE(label(c.reason)->isVisible());
    EXPECT_FALSE(label(c.reason)->text().isEmpty());
    // Picks le_apiKey and le_secretKey by the end of their names. Empty text is left out because
    // every string contains the empty string, and the check would fail without meaning anything.
    if (QLatin1String(c.field).endsWith(QLatin1String("Key")) && !c.text.isEmpty()) {
      EXPECT_FALSE(label(c.reason)->text().contains(c.text)) << "the reason never repeats a key";
    }
    EXPECT_FALSE(label(c.reason)->text().contains(kTeamPassword)) << "nor a password";
    EXPECT_FALSE(button("bt_save")->isEnabled());
    // click() on a disabled button does nothing, so this shows that the button is shut. The direct
    // call to save() after it shows that save() refuses by itself, without relying on the button.
    button("bt_save")->click();
    EXPECT_FALSE(window->save());
    nothingWritten();
  }

  // An engine that the file names and the list does not know.
  WorkingFolder here;
  // Here the wrong value comes from the file and not from the user. The window still shows the
  // unknown name, so it can be seen, and refuses to save until an engine of the list is chosen;
  // the file keeps its `fast` meanwhile.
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

// Has no list of expected answers: the program's own loader decides. A gate counts as taken when
// loading it leaves no diagnostic line, and the window has to show its error in exactly the other
// cases. If the loader's rule changes, this test asks the same of the window.
TEST_F(SettingsTest, AGateIsTakenExactlyWhereTheProgramTakesIt)
{
  for (const char *gate : {"0", "1", "0.5", " 0.7 ", "1e-1", ".5", "1.0000001", "-0", "1.5", "-0.1", "zero", "nan", "inf", "0,5",
                           "0.5 # note", "0.5 ; note"}) {
    SCOPED_TRACE(gate);
    WorkingFolder here;
    writeFile(kSettings, "[recognition]\ngate=" + QByteArray(gate) + "\n");
    // A gate refused in an earlier pass has left its line, which would make the next one look
    // refused too. The answer is also taken before open(), so that nothing the window logs can
    // count in it.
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
    // An empty optional starts no server, and the settings then point at port 1 of this machine.
    // An empty object is different: the server runs, as the silent case needs, but has no answers
    // scripted.
    std::optional<QJsonObject> script; // none: nothing listens
    bool silent;                       // the server takes the connection and never answers
    bool trusted;                      // the settings name the stand-in's CA
    TokenCheck outcome;
    QString said;
  };
  // The untrusted case scripts the same good token as the working one and only leaves out ca_file,
  // so the certificate alone makes the difference. A reply of 200 without a token counts as a
  // refused key, since the status by itself does not prove that the key works.
  const std::vector<Case> cases = {
      {"it works", script({goodToken}), false, true, TokenCheck::Works, "连接成功"},
      {"the key is refused", script({reply(401, R"({"error":"invalid_client","error_description":"unknown client id"})")}), false, true,
       TokenCheck::KeyRefused, "拒绝"},
      {"an answer without a token", script({reply(200, R"({"error_code":6})")}), false, true, TokenCheck::KeyRefused, "拒绝"},
      {"nothing listens", std::nullopt, false, true, TokenCheck::Unreachable, "连不上"},
      {"the service never answers", QJsonObject(), true, true, TokenCheck::Unreachable, "连不上"},
      {"the certificate is not trusted", script({goodToken}), false, false, TokenCheck::Untrusted, "证书"},
  };
  store.values[kOcrSecretKeyName] = kSk;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    // Declared inside the loop so that the server lives until the checks of its case are done,
    // including the one that reads the requests it received.
    std::unique_ptr<OcrServer> server;
    if (c.script)
      server = std::make_unique<OcrServer>(*c.script, c.silent);
    QByteArray settings = "[ocr]\nhost=" + (server ? server->host : QStringLiteral("127.0.0.1:1")).toLatin1() +
                          "\napi_key=" + kAk.toLatin1() + "\n";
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
    // Waits twice the window's longest request time, so a request that runs into its time-out is
    // reported by the window as an outcome before this wait gives up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 2 * kRoomyRequestMs));

    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_TRUE(result->text().contains(c.said)) << result->text().toStdString();
    for (const QString &secret : {kAk, kSk, kNewAk, QStringLiteral("tokentokentoken")})
      EXPECT_FALSE(result->text().contains(secret)) << result->text().toStdString();
    EXPECT_TRUE(button("bt_test")->isEnabled());
    // The service's or the HTTPS client's own words are behind 详情, and in
    // the log; the line itself says in Chinese what to do.
    const std::optional<QString> detail = details("bt_testDetails", "lb_testDetails");
    // A failure has to come with details and a success must not. The list is searched for a whole
    // line equal to the prefix plus the words, so the log and the window have to say exactly the
    // same.
    EXPECT_EQ(detail.has_value(), c.outcome != TokenCheck::Works);
    if (detail) {
      EXPECT_FALSE(detail->isEmpty());
      EXPECT_FALSE(result->text().contains(*detail)) << result->text().toStdString();
      EXPECT_TRUE(diagnostics.contains("the recognition service's connection test: " + *detail)) << diagnostics.join('\n').toStdString();
      for (const QString &secret : {kAk, kSk, kNewAk, QStringLiteral("tokentokentoken")})
        EXPECT_FALSE(detail->contains(secret)) << detail->toStdString();
    }
    if (c.outcome == TokenCheck::Works) {
      // The file still holds kAk, so finding kNewAk as client_id in the first request proves that
      // the field was used.
      EXPECT_TRUE(server->requests().value(0)["query"].toString().contains("client_id=" + kNewAk));
    }
    EXPECT_EQ(readFile(kSettings), settings) << "a test writes nothing";
  }
  // Checked once for all the cases together: a line with another beginning would mean that opening
  // or testing had logged something else on the way.
  for (const QString &line : diagnostics)
    EXPECT_TRUE(line.startsWith("the recognition service's connection test: ")) << line.toStdString();
}

#if VELINDE_TEAM
TEST_F(SettingsTest, TheTeamPartShowsTheFilesAddressWithItsLoginApartAndSavingItUnchangedWritesNothing)
{
  struct Case
  {
    const char *name;
    QByteArray file;
    QStringList shown; // address, login, password, team
  };
  // The file keeps login and address as one URI, percent-encoded, and the window shows them apart
  // and decoded: `li%40corp@` becomes the login li@corp. The last case has no [team] section, so
  // the address is empty and the test button is off, while the password still shows because it
  // comes from the store.
  const std::vector<Case> cases = {
      {"a login and a team of several words",
       "[team]\nserver = postgresql://agent1@db.example.com:5432/velinde?sslmode=verify-full ; ours\n"
       "team=%E5%94%AE%E5%90%8E%20%E4%B8%80%E7%BB%84\n",
       {"postgresql://db.example.com:5432/velinde?sslmode=verify-full", "agent1", kTeamPassword, "售后 一组"}},
      {"a login with an @ in it",
       "[team]\nserver=postgresql://li%40corp@db.example.com/velinde\n",
       {"postgresql://db.example.com/velinde", "li@corp", kTeamPassword, ""}},
      {"an address without a login",
       "[team]\nserver=postgresql://db.example.com/velinde\n",
       {"postgresql://db.example.com/velinde", "", kTeamPassword, ""}},
      {"the workbook", "[ocr]\nhost=\n", {"", "", kTeamPassword, ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    // Assigned directly and with the counter set back to 0, so that a write seen after saving was
    // made by the window. An unchanged password must cause none.
    store.values = {{kPasswordKey, kTeamPassword}};
    store.writes = 0;
    writeFile(kSettings, c.file);
    open();
    EXPECT_EQ(teamFields().join(" | ").toStdString(), c.shown.join(" | ").toStdString());
    EXPECT_EQ(edit("le_teamPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(label("lb_teamServerError")->isVisible());
    EXPECT_TRUE(label("lb_teamNote")->isVisible()) << "says when it takes effect";
    EXPECT_EQ(button("bt_teamTest")->isEnabled(), !c.shown.first().isEmpty());

    // Changes something unrelated so that the save really rewrites the file. The team lines, which
    // the window took apart to show them, then have to come out byte for byte as they went in,
    // with the new section added after an empty line.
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
  // Spaces around the address, the login and the team name are trimmed, and the login goes back
  // into the URI encoded, li@corp as `li%40corp`. Emptying the fields removes both keys but keeps
  // the [team] heading. With no store the password is kept nowhere, unlike the recognition
  // service's secret key, which goes into the file in that case.
  const std::vector<Case> cases = {
      {"first set up, beside other settings",
       others,
       {" postgresql://db.example.com:5432/velinde?sslmode=verify-full ", " agent1 ", kTeamPassword, " 售后 一组 "},
       true,
       others + "\n[team]\nserver=postgresql://agent1@db.example.com:5432/velinde?sslmode=verify-full\n"
                "team=%E5%94%AE%E5%90%8E%20%E4%B8%80%E7%BB%84\n"},
      {"another login, the comment and the team kept",
       "[team]\nserver = postgresql://old@db.example.com/velinde ; ours\nteam=A\n" + others,
       {"postgresql://db.example.com/velinde", "li@corp", kTeamPassword, "A"},
       true,
       "[team]\nserver = postgresql://li%40corp@db.example.com/velinde ; ours\nteam=A\n" + others},
      {"back to the workbook",
       "[team]\nserver=postgresql://agent1@db.example.com/velinde\nteam=A\n" + others,
       {"", "", "", ""},
       true,
       "[team]\n" + others},
      {"no credential store",
       others,
       {"postgresql://db.example.com/velinde", "agent1", kTeamPassword, ""},
       false,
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
      // value() is empty for a missing entry too, so the same line serves the case that goes back
      // to the workbook, where no password may be left.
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
    // The expected server line is built from what was typed, trimmed and joined by withLogin. An
    // empty address is treated apart, as it has to read back as no server at all.
    const QString address = c.typed.first().trimmed();
    const QString login = c.typed.value(1).trimmed();
    EXPECT_EQ(team.server.toStdString(), address.isEmpty() ? "" : TeamSettings::withLogin(address, login).toStdString());
    EXPECT_EQ(team.login().toStdString(), login.toStdString());
    EXPECT_EQ(team.team.toStdString(), c.typed.value(3).trimmed().toStdString());
    // The case without a store leaves one line, which is counted above. It is cleared so that the
    // count in a later pass starts from 0.
    diagnostics.clear();
  }
}

TEST_F(SettingsTest, TheTeamConnectionTestSaysWhatItFound)
{
  const QByteArray settings = "[ocr]\nhost=\n";
  // Tests the fields as they are, waits for the answer, and checks it is
  // `outcome` and said in its sentence; the click itself does not wait.
  const auto expectFound = [&](const QStringList &fields, TeamCheck outcome) {
    // A folder, a file and a window of its own for each call, so no result or opened details of an
    // earlier case are left on the screen.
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
    // textOf gives the sentence for the outcome without any detail. The result only has to begin
    // with it, so the window may add to the sentence.
    EXPECT_TRUE(result->text().startsWith(textOf({outcome, {}}))) << result->text().toStdString();
    EXPECT_FALSE(result->text().contains(kTeamPassword));
    EXPECT_TRUE(button("bt_teamTest")->isEnabled());
    // libpq's own words are behind 详情, and in the log.
    const std::optional<QString> detail = details("bt_teamTestDetails", "lb_teamTestDetails");
    // Connected is the one outcome for which details are ruled out. For the others they are
    // optional, and the checks below apply where there are some.
    if (outcome == TeamCheck::Connected) {
      EXPECT_FALSE(detail.has_value()) << "connected, there is nothing to tell";
    }
    if (detail) {
      EXPECT_FALSE(result->text().contains(*detail)) << result->text().toStdString();
      EXPECT_TRUE(diagnostics.contains("the team server's connection test: " + *detail)) << diagnostics.join('\n').toStdString();
      EXPECT_FALSE(detail->contains(kTeamPassword));
    }
    EXPECT_EQ(readFile(kSettings), settings) << "a test writes nothing";
    EXPECT_EQ(store.writes, 0);
  };

  {
    SCOPED_TRACE("nothing listens");
    // connect_timeout is libpq's own limit, in seconds. It keeps this case short even on a machine
    // where the closed port does not refuse at once.
    expectFound({"postgresql://127.0.0.1:1/velinde?connect_timeout=2", "agent1", kTeamPassword, ""}, TeamCheck::Unreachable);
  }

  // A real server, where one is installed.
  QDirIterator initdb(QStringLiteral("/usr/lib/postgresql"), {QStringLiteral("initdb")}, QDir::Files, QDirIterator::Subdirectories);
  // Skipping ends the test here, after the case that needs no server has been checked, so a
  // machine without PostgreSQL still runs that much.
  if (!initdb.hasNext())
    GTEST_SKIP() << "no PostgreSQL server is installed";
  PgCluster cluster;
  // Taken without a login because the address field refuses a URI that carries one; the login is
  // typed into its own field.
  const QString address = TeamSettings::withLogin(cluster.uri(), QString());
  const QString admin = QStringLiteral("velinde_admin");
  const QString adminPassword = QString::fromLatin1(PgCluster::kAdminPassword);
  {
    SCOPED_TRACE("no schema yet");
    // Has to run before the block below, which puts the schema into this same cluster. After that
    // this outcome could no longer be reached.
    expectFound({address, admin, adminPassword, ""}, TeamCheck::SchemaMissing);
  }
  {
    // The block closes the administrator's connection before the agents' logins are tested.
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
  // An empty team name is enough for agent2, who is in a single team, but not for agent1, who is
  // in two and has to name one. A wrong password and an unknown login give the same outcome, so
  // the window does not tell which of the two it was.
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
  for (const QString &line : diagnostics)
    EXPECT_TRUE(line.startsWith("the team server's connection test: ")) << line.toStdString();
}
#endif

TEST_F(SettingsTest, TheSendModeIsKeptInThePanelsFileAndFormat)
{
  // The key order and the spaces differ from what the window writes itself, so a needless rewrite
  // would be seen even with the same mode. A 2 marks the chosen key and a 0 the other; two zeros
  // mean None.
  const QByteArray panelWrote = R"({"Enter键": 2, "Ctrl_Enter键": 0})";
  writeFile(kSendMode, panelWrote);
  open();
  EXPECT_EQ(combo("cb_sendMode")->currentData().toInt(), static_cast<int>(moni::SendKey::Enter));
  // Saved with something else, the panel's file stays as the panel wrote it.
  edit("le_gate")->setText(QStringLiteral("0.5"));
  button("bt_save")->click();
  EXPECT_EQ(readFile(kSendMode), panelWrote);

  // The file holds Enter when the loop begins, and each mode here differs from the one before it.
  // That is needed because an unchanged choice leaves the file alone: with Enter first, the
  // panel's bytes would still be there and the comparison would fail.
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
  // Cleared so that the list compared at the end holds just the attempts to switch off.
  desk.clearActions();

  open();
  box = widget<QCheckBox>("cb_autostart");
  EXPECT_TRUE(box->isChecked()) << "read from the desktop";
  // A refusal is said beside the box, and the window stays open.
  desk.failNext(QStringLiteral("autostart"), QStringLiteral("the session refused"));
  box->setChecked(false);
  // The scripted refusal applies to one call. The box keeps the user's choice after it, so the
  // click further down simply tries again and succeeds. Both attempts are recorded by the desktop,
  // which is why `autostart off` is expected twice.
  EXPECT_FALSE(window->save());
  EXPECT_TRUE(label("lb_autostartError")->isVisible());
  EXPECT_FALSE(label("lb_autostartError")->text().contains("the session refused")) << "said in Chinese";
  EXPECT_EQ(details("bt_autostartDetails", "lb_autostartDetails"), QStringLiteral("the session refused"));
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
  // Takes over file addresses for the whole process, so it is unset right after the click: the
  // second click has to reach the platform, and the catcher is gone when the test ends.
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

// Changes at least one value for each place that saving writes to: the settings file, the
// credential store, the send-mode file and the desktop. Each is then checked to be as it was, and
// saved() must not have been emitted.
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

TEST_F(SettingsTest, AnUntouchedFieldIsEmptyAndShowsItsExampleGreyed)
{
  // The fields a new installation leaves empty, and what each shows then.
  const std::vector<std::pair<const char *, QString>> fields = {
    {"le_host", "aip.baidubce.com"},
    {"le_apiKey", "24 个英文字母或数字"},
    {"le_secretKey", "32 个英文字母或数字"},
#if VELINDE_TEAM
    {"le_teamServer", "postgresql://db.example.com:5432/velinde?sslmode=verify-full"},
    {"le_teamLogin", ""},
    {"le_teamName", "只属于一个团队时可不填"},
#endif
  };
  QFile sheet(QStringLiteral(VELINDE_STYLE_SHEET));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  open();
  // As the panel has it, whose child the window is.
  window->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The darkest pixel of a field's text area: its text, or its placeholder.
  const auto darkest = [](QLineEdit *field) {
    // The brightness of a pixel is the sum of its three channels, from 0 for black to 765 for
    // white. The outer eighths on the left and right are left out, so that the side edges of the
    // field do not count as its text.
    const QImage image = field->grab().toImage();
    int least = 255 * 3;
    for (int y = 0; y < image.height(); ++y)
      for (int x = image.width() / 8; x < image.width() * 7 / 8; ++x) {
        const QColor c = image.pixelColor(x, y);
        least = std::min(least, c.red() + c.green() + c.blue());
      }
    return least;
  };
  for (const auto &[name, placeholder] : fields) {
    SCOPED_TRACE(name);
    QLineEdit *field = edit(name);
    EXPECT_TRUE(field->text().isEmpty()) << "no example passes for a value";
    EXPECT_EQ(field->placeholderText(), placeholder);
    if (placeholder.isEmpty())
      continue;
    // Greyed: the example is drawn much lighter than the same words typed.
    field->setEchoMode(QLineEdit::Normal);
    // The order matters: a placeholder is drawn only while the field is empty, so it is measured
    // before the words are typed. The echo mode is Normal by now, as the secret key would
    // otherwise be drawn as dots and not as the same words.
    const int example = darkest(field);
    field->setText(placeholder);
    const int typed = darkest(field);
    field->clear();
    // 150 of 765 is 50 for each channel. If the typed words reach black, 0, the darkest pixel of
    // the example has to be lighter than a grey of 50.
    EXPECT_GT(example, typed + 150) << "typed " << typed << ", placeholder " << example;
  }
  // Depends on the clear() above: an example left in a field would count as a typed value here.
  EXPECT_TRUE(button("bt_save")->isEnabled()) << "empty is no setting, and fine";
}

TEST_F(SettingsTest, TheHotkeyIsKeptInThePanelSectionAndReadBackByThePanel)
{
  struct Case
  {
    const char *name;
    QByteArray before;
    QKeySequence shown;
    std::optional<QKeySequence> typed; // none: 清除
    QByteArray after;
  };
  const QByteArray others = "; Velinde\n[recognition]\nengine=local\n";
  // An absent key means the default, Ctrl+Alt+K, and an empty one means no hotkey. Clearing
  // therefore has to leave `hotkey =` in the file, here with its comment, and the default is not
  // written while nothing has changed. Of `Ctrl+J, Ctrl+L` only Ctrl+J is kept.
  const std::vector<Case> cases = {
      {"none given: the default, kept out of the file while unchanged", others, QKeySequence("Ctrl+Alt+K"), QKeySequence("Ctrl+Alt+K"),
       others},
      {"another one", others, QKeySequence("Ctrl+Alt+K"), QKeySequence("Ctrl+Shift+F9"), others + "\n[panel]\nhotkey=Ctrl+Shift+F9\n"},
      {"cleared: no hotkey", "[panel]\nhotkey = Alt+Q ; mine\n" + others, QKeySequence("Alt+Q"), std::nullopt,
       "[panel]\nhotkey =  ; mine\n" + others},
      {"given again", "[panel]\nhotkey=\n", QKeySequence(), QKeySequence("Ctrl+Alt+K"), "[panel]\nhotkey=Ctrl+Alt+K\n"},
      {"a function key alone", "[panel]\nhotkey=\n", QKeySequence(), QKeySequence("F8"), "[panel]\nhotkey=F8\n"},
      {"of several combinations, the first", others, QKeySequence("Ctrl+Alt+K"), QKeySequence("Ctrl+J, Ctrl+L"),
       others + "\n[panel]\nhotkey=Ctrl+J\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder here;
    writeFile(kSettings, c.before);
    open();
    auto *field = widget<QKeySequenceEdit>("ks_hotkey");
    EXPECT_EQ(field->keySequence(), c.shown);
    EXPECT_EQ(HotkeySetting::read(kSettings), c.shown) << "the window shows what the panel reads";
    if (c.typed) {
      field->setKeySequence(*c.typed);
      // setKeySequence does not emit editingFinished, which the field sends when a user has
      // finished pressing keys, so the test sends it to go the same way as a user's input.
      emit field->editingFinished();
    } else {
      button("bt_clearHotkey")->click();
      EXPECT_TRUE(field->keySequence().isEmpty());
    }
    EXPECT_FALSE(label("lb_hotkeyError")->isVisible());
    ASSERT_TRUE(window->save());
    EXPECT_EQ(readFile(kSettings).toStdString(), c.after.toStdString());
    // Index 0 is the first combination of the typed sequence, the one that is kept. A cleared
    // hotkey reads back as an empty sequence and not as the default.
    EXPECT_EQ(HotkeySetting::read(kSettings), c.typed ? QKeySequence((*c.typed)[0]) : QKeySequence());
  }
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();

  // A file without one, or with a value that names no key.
  EXPECT_EQ(HotkeySetting::read(QStringLiteral("no/such/settings.ini")), QKeySequence("Ctrl+Alt+K"));
  writeFile(kSettings, "[panel]\nhotkey=Ctrl+Alt+Nothing\n");
  // A value that is there but names no key gives no hotkey and one diagnostic line. It does not
  // fall back to the default, as the missing file above does.
  EXPECT_EQ(HotkeySetting::read(kSettings), QKeySequence());
  EXPECT_EQ(diagnostics.size(), 1);
}

TEST_F(SettingsTest, AHotkeyTypingWouldTriggerIsRefused)
{
  open();
  auto *field = widget<QKeySequenceEdit>("ks_hotkey");
  // A single key is not refused as such: F8 alone is accepted in the test before this one.
  for (const char *typed : {"K", "Shift+K", "Ctrl+,"}) {
    SCOPED_TRACE(typed);
    field->setKeySequence(QKeySequence(QString::fromLatin1(typed)));
    EXPECT_TRUE(label("lb_hotkeyError")->isVisible());
    EXPECT_FALSE(button("bt_save")->isEnabled());
    EXPECT_FALSE(window->save());
  }
  // No file was written at the start, so its absence shows that none of the refused saves created
  // one.
  EXPECT_FALSE(QFile::exists(kSettings));
}

TEST_F(SettingsTest, WhatThePanelFoundWrongWithTheHotkeyShowsBelowItUntilAnotherIsGiven)
{
  open();
  auto *parts = widget<QListWidget>("lw_parts");
  // The list's rows are in the order of the Part enum, as the pages are, so a Part serves as the
  // row number.
  QListWidgetItem *program = parts->item(static_cast<int>(SettingsWindow::Part::Program));
  const QBrush plain = program->foreground();
  // The problem is reported while another part is shown, when only the mark in the list can point
  // to it. The colour is checked before label() is called, because that call switches to the part
  // that holds the label.
  window->showPart(SettingsWindow::Part::Recognition);
  const QString taken = QStringLiteral("这个快捷键已被其他程序占用,请换一个。");
  window->setHotkeyProblem(taken);
  EXPECT_NE(program->foreground(), plain) << "程序 is marked in the list";
  QLabel *problem = label("lb_hotkeyProblem");
  EXPECT_TRUE(problem->isVisible());
  EXPECT_EQ(problem->text(), taken);
  // This sets the panel's finding apart from lb_hotkeyError, which blocks saving.
  EXPECT_TRUE(button("bt_save")->isEnabled()) << "saving is how another hotkey is given";

  // Said again, and taken away.
  window->setHotkeyProblem(QString());
  EXPECT_FALSE(problem->isVisible());
  EXPECT_EQ(program->foreground(), plain);
  window->setHotkeyProblem(taken);
  widget<QKeySequenceEdit>("ks_hotkey")->setKeySequence(QKeySequence("Ctrl+Alt+J"));
  EXPECT_FALSE(problem->isVisible()) << "it was about the hotkey before";
  EXPECT_EQ(program->foreground(), plain);
}

// The phrase panel and 设置 at once, over the same send-mode file.
class SendModeTogether : public PanelHarness
{
};

TEST_F(SendModeTogether, AModeChosenInThePhrasePanelOrInSettingsShowsInTheOtherAtOnce)
{
  PanelOptions options;
  options.startWatcher = false;
  openPanel(options);
  diagnostics.clear(); // start-up's own lines (no recognition settings here)
  // Opens the phrase panel, whose form holds the two boxes taken next.
  ui.bt_kjyj->click();
  QCheckBox *enter = panel->phraseForm()->cb_enter;
  QCheckBox *ctrlEnter = panel->phraseForm()->cb_ctrl_enter;
  desktop::FakeDesktop desk;
  MemoryStore store;
  SettingsWindow settings({}, desk, store);
  settings.show();
  auto *mode = settings.findChild<QComboBox *>("cb_sendMode");
  const auto shown = [mode] { return static_cast<moni::SendKey>(mode->currentData().toInt()); };
  // No send-mode file has been written yet, and that reads as None.
  EXPECT_EQ(shown(), moni::SendKey::None);

  // The panel's box, while 设置 is open and its choice untouched.
  enter->setChecked(true);
  // No events are processed between the change and this check, so the other side has to be updated
  // within the call itself. A queued connection would fail here.
  EXPECT_EQ(shown(), moni::SendKey::Enter);
  EXPECT_EQ(sendmodefile::read(kSendMode), moni::SendKey::Enter);

  // 设置's choice, saved, is the panel's at once.
  mode->setCurrentIndex(mode->findData(static_cast<int>(moni::SendKey::CtrlEnter)));
  ASSERT_TRUE(settings.save());
  // The modes exclude one another: when Ctrl+Enter arrives from the settings window, the panel has
  // to clear its Enter box as well as check the other.
  EXPECT_FALSE(enter->isChecked());
  EXPECT_TRUE(ctrlEnter->isChecked());
  EXPECT_EQ(sendmodefile::read(kSendMode), moni::SendKey::CtrlEnter);

  // A choice made here while the panel changes it there: saved, it wins.
  SettingsWindow again({}, desk, store);
  auto *modeAgain = again.findChild<QComboBox *>("cb_sendMode");
  EXPECT_EQ(static_cast<moni::SendKey>(modeAgain->currentData().toInt()), moni::SendKey::CtrlEnter);
  // None differs from the loaded Ctrl+Enter, so the box counts as touched. An untouched box
  // follows the panel, as seen above, while a touched one keeps its choice and overwrites on
  // saving the Enter that the panel has written meanwhile.
  modeAgain->setCurrentIndex(modeAgain->findData(static_cast<int>(moni::SendKey::None)));
  enter->setChecked(true);
  EXPECT_EQ(static_cast<moni::SendKey>(modeAgain->currentData().toInt()), moni::SendKey::None) << "the user's choice stays";
  ASSERT_TRUE(again.save());
  EXPECT_FALSE(enter->isChecked());
  EXPECT_FALSE(ctrlEnter->isChecked());
  EXPECT_EQ(sendmodefile::read(kSendMode), moni::SendKey::None);
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

// Run by ctest at QT_SCALE_FACTOR 1.25, 1.5 and 2 as well (see CMakeLists.txt),
// on the offscreen platform's small screen; test_settingsscreen.cpp puts the
// window on the screens of laptops and desktops.
TEST(SettingsLayout, StaysWholeAndSharpAtTheDisplayScale)
{
  WorkingFolder folder;
  desktop::FakeDesktop desk;
  MemoryStore store;
  bool scaled = false;
  // Where the variable is missing or is no number, `scaled` stays false and the test expects a
  // scale of 1.
  double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaled);
  if (!scaled)
    scale = 1.0;

  // With every reason shown, the most it ever holds.
  writeFile(kSettings, "[recognition]\nengine=fast\n");
  SettingsWindow window({}, desk, store);
  showEveryReason(window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(window.screen()->availableGeometry().contains(window.geometry()));

  // Sharp: drawn at the device's own pixels, not enlarged from fewer.
  EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), scale);
  const QPixmap picture = window.grab();
  EXPECT_DOUBLE_EQ(picture.devicePixelRatioF(), scale);
  // The picture's width counts device pixels and the window's counts logical ones. The tolerance
  // of 1 is for rounding: 401 logical pixels at 1.25 are 501.25.
  EXPECT_NEAR(picture.width(), window.width() * scale, 1);

  // Whole: on each part, each of the form's widgets has the room it asks
  // for, inside its parent and over none of its neighbours.
  const auto *pages = window.findChild<QStackedWidget *>("sw_parts");
  for (int part = 0; part < pages->count(); ++part) {
    window.showPart(static_cast<SettingsWindow::Part>(part));
    SCOPED_TRACE(pages->currentWidget()->objectName().toStdString());
    QList<QWidget *> shown;
    // Takes the form's own widgets by the prefixes of their names. The children that Qt makes
    // inside them, such as viewports and scroll bars, are named otherwise and may overlap or be
    // cut off.
    for (QWidget *w : window.findChildren<QWidget *>()) {
      const QString name = w->objectName();
      if (w->isVisible() && (name.startsWith("lb_") || name.startsWith("le_") || name.startsWith("cb_") || name.startsWith("bt_") ||
                             name.startsWith("ks_") || name.startsWith("lw_")))
        shown << w;
    }
    // Guards against a check that passes because it looked at nothing: save, cancel and at least
    // one widget of the current page have to be in the list.
    ASSERT_TRUE(shown.contains(window.findChild<QWidget *>("bt_save")));
    ASSERT_TRUE(shown.contains(window.findChild<QWidget *>("bt_cancel")));
    ASSERT_TRUE(std::any_of(shown.begin(), shown.end(), [&](QWidget *w) { return pages->currentWidget()->isAncestorOf(w); }));
    for (QWidget *w : shown) {
      SCOPED_TRACE(w->objectName().toStdString());
      EXPECT_GE(w->width(), w->minimumSizeHint().width());
      EXPECT_GE(w->height(), w->minimumSizeHint().height());
      // For wrapped text minimumSizeHint is not enough, as the height it needs depends on the
      // width it was given.
      if (w->hasHeightForWidth()) {
        EXPECT_GE(w->height(), w->heightForWidth(w->width()));
      }
      EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
      for (QWidget *other : shown) {
        // geometry() is relative to the parent, so only rectangles under the same parent can be
        // compared.
        if (other != w && other->parentWidget() == w->parentWidget()) {
          EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
        }
      }
    }
  }
}

#include "test_settingswindow.moc"
