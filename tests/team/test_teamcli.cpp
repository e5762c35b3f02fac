// The administrator's commands as the administrator runs them: the program
// itself, against a real cluster.
#include "tests/harness/pgcluster.h"
#include "tests/harness/testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome
{
  int code;
  QString out;
  QString err;
};

class TeamCliTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { cluster = new PgCluster; }
  static void TearDownTestSuite()
  {
    delete cluster;
    cluster = nullptr;
  }

  Outcome velinde(const QStringList &args, const QByteArray &input = {}, const QString &password = PgCluster::kAdminPassword)
  {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", password);
    env.insert("PGCONNECT_TIMEOUT", "10");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELINDE_PROGRAM), args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  QString workbook()
  {
    const QString path = dir.filePath("in.xlsx");
    testutil::runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                           "for r in [['微信','备注'], ['张三','老客户']]: ws.append(r)\nwb.save(sys.argv[1])\n"),
                            {path});
    return path;
  }

  static PgCluster *cluster;
  QTemporaryDir dir;
};
PgCluster *TeamCliTest::cluster = nullptr;

TEST_F(TeamCliTest, TheCommandsSetUpATeamAndAnAgentWhoseLoginWorks)
{
  const QString uri = cluster->uri();
  for (const QStringList &args : {QStringList{"--team-init", uri}, QStringList{"--team-init", uri},
                                  QStringList{"--team-import", uri, workbook(), "--team", "北京"}}) {
    const Outcome r = velinde(args);
    EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  Outcome r = velinde({"--team-add-agent", uri, "agent1", "--team", "北京"}, "agent-pw\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains("agent-pw"));
  // The agent's own login, with that password, sees the team.
  r = velinde({"--team-export", cluster->uri("agent1"), dir.filePath("out.xlsx")}, {}, "agent-pw");
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("out.xlsx")));
  r = velinde({"--team-history", uri, "张三"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("老客户")) << r.out.toStdString();
}

TEST_F(TeamCliTest, BadInputGetsOneClearLineAndANonZeroExit)
{
  const QString uri = cluster->uri();
  velinde({"--team-init", uri});
  velinde({"--team-import", uri, workbook(), "--team", "北京"});
  struct Case
  {
    QStringList args;
    QByteArray input;
    QString password;
    int code;
    const char *says;
  };
  const QString missing = dir.filePath("missing.xlsx");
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

} // namespace
