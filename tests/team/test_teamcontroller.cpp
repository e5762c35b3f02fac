// The whole panel in team mode: chosen by the settings file, its password
// from the credential store, a customer shown from the server and a
// colleague's edit shown on it.
#include "codes/team/pgconnection.h"
#include "codes/team/teamadmin.h"
#include "codes/team/teamrows.h"
#include "codes/team/teamschema.h"
#include "codes/team/teamsettings.h"
#include "tests/harness/tableview.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/pgcluster.h"

#include "codes/panel/noticebox.h"

#include <QDir>
#include <QTableView>
#include <QTest>

namespace {

// Milliseconds. qWaitFor returns as soon as its condition holds, so the full 20 seconds are spent
// only on a check that fails.
constexpr int kWait = 20000; // room for a loaded machine

class TeamControllerTest : public PanelHarness
{
protected:
  // gtest builds a new fixture object for each test, so each test gets its own PgCluster object.
  PgCluster cluster;
};

TEST_F(TeamControllerTest, ThePanelWorksOnTheTeamsRowsWhenTheSettingsNameAServer)
{
  {
    // The administrator's connection lives only in this block. Schema, rows and agent must be in
    // place before openPanel, because the panel logs in as agent1 and reads team t.
    PgConnection admin(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
    teamschema::initialize(admin);
    testutil::runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                           "for r in [['微信','备注'], ['张三','老客户']]: ws.append(r)\nwb.save(sys.argv[1])\n"),
                            {QStringLiteral("team.xlsx")});
    teamadmin::importWorkbook(admin, QStringLiteral("team.xlsx"), QStringLiteral("t"));
    teamadmin::addAgent(admin, QStringLiteral("agent1"), QStringLiteral("pw1"), QStringLiteral("t"));
  }
  // Written before openPanel, which picks the store by it. The address names the login agent1,
  // while the password goes only through the secrets store below and must match the one given to
  // addAgent.
  testutil::writeFile(QStringLiteral("datas/settings.ini"),
                      QStringLiteral("[team]\nserver = %1\n").arg(cluster.uri(QStringLiteral("agent1"))).toUtf8());
  auto secrets = std::make_shared<testutil::MemoryStore>();
  QString reason;
  secrets->write(QString::fromLatin1(TeamSettings::kPasswordKey), QStringLiteral("pw1"), &reason);
  PanelOptions options;
  options.startWatcher = false;
  options.secrets = secrets;
  openPanel(options);
  // The cast gives null for any other kind of store, and the assertion then ends the test before
  // the long waits.
  ASSERT_NE(dynamic_cast<TeamRows *>(&panel->rows()), nullptr);
  EXPECT_FALSE(QFile::exists(QStringLiteral("datas/客户信息.xlsx"))) << "no workbook in team mode";
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->rows().find(QStringLiteral("张三")) != 0; }, kWait));
  panel->findCustomer(QStringLiteral("张三"));
  QTableView *table = ui.tabw_main;
  // The workbook has two columns, so the table has two rows. Table rows count from 0 and positions
  // from 1, which puts position 2 in row 1.
  ASSERT_TRUE(QTest::qWaitFor([&] { return testutil::rowCount(table) == 2 && testutil::cellText(table, 1, 1) == "老客户"; }, kWait));

  PgConnection colleague(cluster.uri(), QString::fromLatin1(PgCluster::kAdminPassword));
  // Plain SQL past the panel, so the new text can reach the table only from the server. No
  // customer is named because the workbook held just one.
  colleague.exec("UPDATE velinde.cell SET value = '改过了' WHERE position = 2");
  EXPECT_TRUE(QTest::qWaitFor([&] { return testutil::cellText(table, 1, 1) == "改过了"; }, kWait));
}

TEST_F(TeamControllerTest, ACopyThatCannotBeOpenedIsSaidOnThePanelWhichThenWorksOnTheWorkbook)
{
  // Built by hand only to learn cachePath(). It takes the same address as the settings file, so
  // the path blocked below is the one the panel will try to open.
  const TeamSettings settings{cluster.uri(QStringLiteral("agent1")), QString()};
  testutil::writeFile(QStringLiteral("datas/settings.ini"), QStringLiteral("[team]\nserver = %1\n").arg(settings.server).toUtf8());
  // A folder where the copy's file should be: no file can be opened there.
  ASSERT_TRUE(QDir().mkpath(settings.cachePath()));
  PanelOptions options;
  options.startWatcher = false;
  options.secrets = std::make_shared<testutil::MemoryStore>();
  openPanel(options);
  EXPECT_EQ(dynamic_cast<TeamRows *>(&panel->rows()), nullptr);
  auto *notice = window->findChild<NoticeBox *>(QStringLiteral("lb_teamOff"));
  ASSERT_NE(notice, nullptr) << "the panel says so, not only the log";
  EXPECT_TRUE(notice->text().contains(QStringLiteral("不会送到团队服务器"))) << notice->text().toStdString();
  EXPECT_FALSE(notice->detail().isEmpty());
}

} // namespace
