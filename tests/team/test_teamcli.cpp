// The administrator's commands as the administrator runs them: the program
// itself, against a real cluster.
#include "tests/harness/pgcluster.h"
#include "tests/harness/testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the built program as a child process against a real PostgreSQL cluster and judges it by its
// exit code, both output streams, and what SQL then finds in the database. Tests go through
// `velinde` for piped input or `velindeOnTerminal` for a pseudo-terminal; both return an
// `Outcome`. The cluster is shared by the whole suite and is not reset between tests, so teams and
// roles persist from one test to the next. For that reason the tests repeat the init and import as
// their setup and use separate agent names. Files live in a directory that is new for each test.
struct Outcome
{
  int code;
  QString out;
  QString err;
};

class TeamCliTest : public ::testing::Test
{
protected:
  // One cluster serves the whole suite, so tests see what earlier ones left behind; a new test
  // needs role and team names that don't disturb the counts checked elsewhere.
  static void SetUpTestSuite() { cluster = new PgCluster; }
  static void TearDownTestSuite()
  {
    delete cluster;
    cluster = nullptr;
  }

  // The password travels in PGPASSWORD, which libpq reads when the connection string holds none.
  // Tests pass another value to log in as an agent or to provoke a refused login.
  Outcome velinde(const QStringList &args, const QByteArray &input = {}, const QString &password = PgCluster::kAdminPassword)
  {
    QProcess p;
    // Starting from the system environment keeps PATH, library paths and the like; the two inserts
    // replace any value inherited from the developer's shell.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", password);
    env.insert("PGCONNECT_TIMEOUT", "10");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELINDE_PROGRAM), args);
    p.write(input);
    // Closing the channel lets buffered input go out first and then gives the program end of file.
    // Without it, a command reading its standard input to the end would wait until the timeout
    // below.
    p.closeWriteChannel();
    // The limit is two minutes, as QProcess's default of 30 seconds may be short for a database
    // command. EXPECT rather than ASSERT, because ASSERT works only in functions returning void.
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  // Writes a header row and one customer with a single remark, 老客户. The path is fixed within the
  // test's directory, so a second call overwrites the same file. The last test counts on there
  // being just one such value.
  QString workbook()
  {
    const QString path = dir.filePath("in.xlsx");
    testutil::runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                           "for r in [['微信','备注'], ['张三','老客户']]: ws.append(r)\nwb.save(sys.argv[1])\n"),
                            {path});
    return path;
  }

  // Runs the program with a pseudo-terminal as its standard input and error,
  // typing each answer once its prompt has shown; standard output is a pipe.
  // What the terminal showed is in `err`.
  Outcome velindeOnTerminal(const QStringList &args, const QList<QPair<QString, QString>> &promptsAndAnswers)
  {
    // Arguments and exchange each cross to Python as one JSON string, which keeps spaces, line
    // ends and non-ASCII text intact whatever the number of entries.
    QJsonArray exchange;
    for (const auto &[prompt, answer] : promptsAndAnswers)
      exchange.append(QJsonArray{prompt, answer});
    // The script closes its own copy of the slave end, so that on Linux reading the master fails
    // once the child has gone; `read` turns that into None, and a mere timeout into False. Each
    // answer waits up to 60 seconds for its prompt, since text typed before echo is off would
    // appear in `shown`. `seen` moves past a matched prompt, so the next search can't match older
    // output. Standard output is read to its end before `wait`, lest a full pipe block the child,
    // and the final loop drains what the terminal still holds.
    const QByteArray json = testutil::runPythonCode(
        QStringLiteral("import json, os, pty, select, subprocess, sys, time\n"
                       "program, args, exchange = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])\n"
                       "env = dict(os.environ, PGPASSWORD=sys.argv[4], PGCONNECT_TIMEOUT='10')\n"
                       "master, slave = pty.openpty()\n"
                       "p = subprocess.Popen([program] + args, stdin=slave, stderr=slave, stdout=subprocess.PIPE, env=env)\n"
                       "os.close(slave)\n"
                       "shown = b''\n"
                       "def read(timeout):\n"
                       "    global shown\n"
                       "    ready, _, _ = select.select([master], [], [], timeout)\n"
                       "    if not ready: return False\n"
                       "    try: chunk = os.read(master, 4096)\n"
                       "    except OSError: return None\n"
                       "    shown += chunk\n"
                       "    return bool(chunk)\n"
                       "seen = 0\n"
                       "for prompt, answer in exchange:\n"
                       "    deadline = time.time() + 60\n"
                       "    while shown.find(prompt.encode(), seen) < 0 and time.time() < deadline:\n"
                       "        if read(1) is None: break\n"
                       "    seen = shown.find(prompt.encode(), seen) + len(prompt)\n"
                       "    os.write(master, answer.encode())\n"
                       "out = p.stdout.read()\n"
                       "code = p.wait(timeout=60)\n"
                       "while read(0.2): pass\n"
                       "print(json.dumps({'code': code, 'out': out.decode(), 'err': shown.decode(errors='replace')}))\n"),
        {QStringLiteral(VELINDE_PROGRAM), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(args)).toJson()),
         QString::fromUtf8(QJsonDocument(exchange).toJson()), QString::fromLatin1(PgCluster::kAdminPassword)});
    const QJsonObject r = QJsonDocument::fromJson(json).object();
    return {r["code"].toInt(), r["out"].toString(), r["err"].toString()};
  }
  // Asks the database directly as superuser, so a check doesn't rest on what the program says
  // about itself. The result comes back as text, which is why counts are compared with strings
  // such as "0".
  QString sql(const QString &query) { return cluster->superuserSql(query, QStringLiteral("velinde")); }

  static PgCluster *cluster;
  // Made anew for each test and deleted with it, so a check that a file exists, or doesn't, can't
  // be misled by another test's output.
  QTemporaryDir dir;
};
PgCluster *TeamCliTest::cluster = nullptr;

TEST_F(TeamCliTest, TheCommandsSetUpATeamAndAnAgentWhoseLoginWorks)
{
  const QString uri = cluster->uri();
  // The init appears twice on purpose: running it on a database already set up must succeed too.
  // The import comes last because it needs what the init creates, and it brings in the team that
  // the agent joins below.
  for (const QStringList &args : {QStringList{"--team-init", uri}, QStringList{"--team-init", uri},
                                  QStringList{"--team-import", uri, workbook(), "--team", "北京"}}) {
    const Outcome r = velinde(args);
    EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  // With standard input a pipe, the password is taken from it as a line. ASSERT stops the test
  // here on failure, since the login that follows would fail for want of the agent.
  Outcome r = velinde({"--team-add-agent", uri, "agent1", "--team", "北京"}, "agent-pw\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains("agent-pw"));
  // The agent's own login, with that password, sees the team.
  r = velinde({"--team-export", cluster->uri("agent1"), dir.filePath("out.xlsx")}, {}, "agent-pw");
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("out.xlsx")));
  r = velinde({"--team-history", uri, "张三"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // The remark was written only into the workbook, so finding it in the history shows that the
  // import stored it.
  EXPECT_TRUE(r.out.contains("老客户")) << r.out.toStdString();
}

TEST_F(TeamCliTest, BadInputGetsOneClearLineAndANonZeroExit)
{
  const QString uri = cluster->uri();
  velinde({"--team-init", uri});
  // The team must exist for the `agent3` row below: there the missing password has to be the
  // reason for refusal, not an unknown team.
  velinde({"--team-import", uri, workbook(), "--team", "北京"});
  // One run and what it must give: the exit code, and a piece of text that standard error must
  // contain.
  struct Case
  {
    QStringList args;
    QByteArray input;
    QString password;
    int code;
    const char *says;
  };
  const QString missing = dir.filePath("missing.xlsx");
  // Code 2 goes with a wrong command line, an unknown team or a missing password; code 1 with a
  // failure met while carrying out the command, such as an absent workbook, a refused login or an
  // unknown customer. The two import rows show the order of checks: both name a file that doesn't
  // exist, but without --team the answer is 2 and about the option, and with it the answer is 1
  // and about the workbook. The unreachable server is port 1 on the local host, with its own
  // timeout of 3 seconds.
  const Case cases[] = {
      {{"--team-init"}, {}, PgCluster::kAdminPassword, 2, "usage"},
      {{"--team-import", uri, missing}, {}, PgCluster::kAdminPassword, 2, "--team"},
      {{"--team-import", uri, missing, "--team", "t"}, {}, PgCluster::kAdminPassword, 1, "no workbook"},
      {{"--team-export", uri, dir.filePath("x.xlsx"), "--colour"}, {}, PgCluster::kAdminPassword, 2, "unknown option"},
      {{"--team-init", uri}, {}, "wrong", 1, "refused"},
      {{"--team-init", "postgresql://velinde_admin@127.0.0.1:1/velinde?connect_timeout=3"}, {}, "x", 1, "not reached"},
      {{"--team-init", "postgresql://[bad"}, {}, "x", 1, "velinde:"},
      {{"--team-add-agent", uri, "agent2", "--team", "no such team"}, "pw\n", PgCluster::kAdminPassword, 2, "no team"},
      {{"--team-add-agent", uri, "agent3", "--team", "北京"}, "", PgCluster::kAdminPassword, 2, "password"},
      {{"--team-history", uri, "nobody"}, {}, PgCluster::kAdminPassword, 1, "no customer"},
  };
  for (const Case &c : cases) {
    const Outcome r = velinde(c.args, c.input, c.password);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(r.code, c.code) << what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << what << ": " << r.err.toStdString();
  }
}

TEST_F(TeamCliTest, OnATerminalTheAgentsPasswordIsTypedTwiceUnseenAndTwoThatDifferAreRefused)
{
  const QString uri = cluster->uri();
  velinde({"--team-init", uri});
  velinde({"--team-import", uri, workbook(), "--team", "北京"});

  // The two answers differ only in their last character, so the program has to compare them in
  // full. The role must still be absent afterwards, which also leaves the name free for the
  // successful attempt below.
  Outcome r = velindeOnTerminal(
      {"--team-add-agent", uri, "agent_tty", "--team", "北京"},
      {{"Password for the agent agent_tty: ", "typed-secret-1\n"}, {"The same password again: ", "typed-secret-2\n"}});
  EXPECT_EQ(r.code, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("differ")) << r.err.toStdString();
  EXPECT_EQ(sql("SELECT count(*) FROM pg_roles WHERE rolname = 'agent_tty'"), "0") << "nothing was changed";

  r = velindeOnTerminal({"--team-add-agent", uri, "agent_tty", "--team", "北京"},
                        {{"Password for the agent agent_tty: ", "typed-secret\n"}, {"The same password again: ", "typed-secret\n"}});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // A terminal echoes what is typed unless the program turns that off, and the echo would land in
  // `err` along with the prompts.
  EXPECT_FALSE(r.err.contains("typed-secret")) << "the terminal showed the password: " << r.err.toStdString();
  EXPECT_FALSE(r.out.contains("typed-secret"));
  r = velinde({"--team-export", cluster->uri("agent_tty"), dir.filePath("agent.xlsx")}, {}, "typed-secret");
  EXPECT_EQ(r.code, 0) << "the agent logs in with what was typed: " << r.err.toStdString();
}

TEST_F(TeamCliTest, AConnectionUriHoldingAPasswordIsRefusedWithoutRepeatingIt)
{
  const QString uri = cluster->uri();
  velinde({"--team-init", uri});
  velinde({"--team-import", uri, workbook(), "--team", "北京"});
  const QString port = QString::number(cluster->port());
  // The three places where libpq accepts a password: the user part of a URI, a URI parameter, and
  // the keyword form. %1 is the password and %2 the port wherever they stand, as `arg` with two
  // values replaces both in one pass.
  const QStringList withPassword = {
      QStringLiteral("postgresql://velinde_admin:%1@127.0.0.1:%2/velinde").arg(PgCluster::kAdminPassword, port),
      QStringLiteral("postgresql://velinde_admin@127.0.0.1:%2/velinde?password=%1").arg(PgCluster::kAdminPassword, port),
      QStringLiteral("host=127.0.0.1 port=%2 dbname=velinde user=velinde_admin password=%1").arg(PgCluster::kAdminPassword, port),
  };
  for (const QString &bad : withPassword) {
    // Five commands with three connection strings make 15 runs. `velinde` also supplies the right
    // password in the environment, and the agent's password is on standard input, so neither can
    // be the cause of a refusal. The import names a new team, 上海, so that one slipping through
    // would show in the team list.
    for (const QStringList &args : {QStringList{"--team-init", bad}, QStringList{"--team-import", bad, workbook(), "--team", "上海"},
                                    QStringList{"--team-export", bad, dir.filePath("out.xlsx")}, QStringList{"--team-history", bad, "张三"},
                                    QStringList{"--team-add-agent", bad, "agent_uri", "--team", "北京"}}) {
      const Outcome r = velinde(args, "agent-pw\n");
      const std::string what = args.join(' ').toStdString();
      EXPECT_EQ(r.code, 2) << what << ": " << r.err.toStdString();
      EXPECT_TRUE(r.err.contains("PGPASSWORD") && r.err.contains("~/.pgpass")) << what << ": " << r.err.toStdString();
      EXPECT_FALSE(r.err.contains(PgCluster::kAdminPassword) || r.out.contains(PgCluster::kAdminPassword)) << what;
    }
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("out.xlsx")));
  EXPECT_EQ(sql("SELECT count(*) FROM pg_roles WHERE rolname = 'agent_uri'"), "0");
  // Expects 北京 to be the only team in the shared cluster. The last test creates 上海, so within one
  // run this test has to come before it.
  EXPECT_EQ(sql("SELECT string_agg(name, ',') FROM velinde.team"), "北京");
}

TEST_F(TeamCliTest, AnAgentsConnectionLimitIsThreeUnlessToldOtherwise)
{
  const QString uri = cluster->uri();
  velinde({"--team-init", uri});
  velinde({"--team-import", uri, workbook(), "--team", "北京"});
  Outcome r = velinde({"--team-add-agent", uri, "agent_limit", "--team", "北京"}, "pw\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("at most 3 connections")) << r.out.toStdString();
  EXPECT_EQ(sql("SELECT rolconnlimit FROM pg_roles WHERE rolname = 'agent_limit'"), "3");
  // The agent exists by now, so the same command changes its limit from 3 to 8, and an empty line
  // is accepted as the password. For a new agent, empty input is refused with code 2, as the
  // bad-input test checks.
  r = velinde({"--team-add-agent", uri, "agent_limit", "--team", "北京", "--connection-limit", "8"}, "\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(sql("SELECT rolconnlimit FROM pg_roles WHERE rolname = 'agent_limit'"), "8");
  // Zero, a word that isn't a number, no value at all, and the option given to a command that
  // doesn't take it. Each must be refused by name, and the limit must still be 8 after all four.
  for (const QStringList &args : {QStringList{"--team-add-agent", uri, "agent_limit", "--team", "北京", "--connection-limit", "0"},
                                  QStringList{"--team-add-agent", uri, "agent_limit", "--team", "北京", "--connection-limit", "x"},
                                  QStringList{"--team-add-agent", uri, "agent_limit", "--team", "北京", "--connection-limit"},
                                  QStringList{"--team-export", uri, dir.filePath("x.xlsx"), "--connection-limit", "2"}}) {
    r = velinde(args, "pw\n");
    EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains("--connection-limit")) << r.err.toStdString();
  }
  EXPECT_EQ(sql("SELECT rolconnlimit FROM pg_roles WHERE rolname = 'agent_limit'"), "8");
}

TEST_F(TeamCliTest, TheExportSaysHowManyValuesWereTooLongForACellAndTheImportTakesThemBackWhole)
{
  const QString uri = cluster->uri();
  velinde({"--team-init", uri});
  velinde({"--team-import", uri, workbook(), "--team", "北京"});
  // A worksheet cell holds at most 32,767 characters, so 40,000 can't fit in one. The update
  // touches every stored value, but the workbook gave 北京 only one, hence the "1 values" expected
  // below.
  sql("UPDATE velinde.cell SET value = repeat('长', 40000)");
  const QString out = dir.filePath("out.xlsx");
  Outcome r = velinde({"--team-export", uri, out, "--team", "北京"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("1 values were longer than a cell holds")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("“超长内容”")) << r.out.toStdString();
  // Importing into a second team keeps the proof honest: 北京 still holds the long value in the
  // database, so the 40,000 measured for 上海 can only have come through the file. PostgreSQL's
  // `length` counts characters, not bytes, so a value cut at the cell limit would show as a
  // smaller number.
  r = velinde({"--team-import", uri, out, "--team", "上海"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(sql("SELECT length(v.value) FROM velinde.cell v JOIN velinde.team t ON t.id = v.team_id WHERE t.name = '上海'"), "40000");
  // Nothing too long: no such line.
  sql("UPDATE velinde.cell SET value = 'short'");
  r = velinde({"--team-export", uri, out, "--team", "北京"});
  EXPECT_FALSE(r.out.contains("longer")) << r.out.toStdString();
}

} // namespace
