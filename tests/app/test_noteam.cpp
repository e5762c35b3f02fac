// A build without team mode: the administrator's commands say so, and
// settings that name a team's server are said on the panel, which works on
// the workbook.
#include "codes/panel/noticebox.h"
#include "codes/rows/workbookrows.h"
#include "tests/harness/panelharness.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Checks a build without team mode from outside and inside. The first test runs the built program
// once for each team command and reads its exit code and error output; the others open the panel
// with and without a team server in the settings file and look for the notice lb_teamOff.
TEST(NoTeamBuild, TheTeamCommandsSayThisBuildHasNoTeamMode)
{
  for (const char *mode : {"--team-init", "--team-import", "--team-export", "--team-add-agent", "--team-history"}) {
    SCOPED_TRACE(mode);
    QProcess velinde;
    velinde.start(QStringLiteral(VELINDE_PROGRAM), {QString::fromLatin1(mode), QStringLiteral("postgresql://db.example.com/velinde")});
    ASSERT_TRUE(velinde.waitForFinished(30000));
    EXPECT_EQ(velinde.exitCode(), 2);
    EXPECT_TRUE(velinde.readAllStandardError().contains("no team mode"));
  }
}

class NoTeamPanel : public PanelHarness
{
};

TEST_F(NoTeamPanel, SettingsThatNameATeamsServerAreSaidOnThePanelWhichWorksOnTheWorkbook)
{
  // Written before openPanel, so that the panel finds the server's name as it opens.
  testutil::writeFile(QStringLiteral("datas/settings.ini"), "[team]\nserver = postgresql://agent1@db.example.com/velinde\n");
  PanelOptions options;
  options.startWatcher = false;
  openPanel(options);
  auto *notice = window->findChild<NoticeBox *>(QStringLiteral("lb_teamOff"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().contains(QStringLiteral("不带团队模式"))) << notice->text().toStdString();
  // The cast gives null for any other kind of rows, so this proves the workbook is in use despite
  // the server named.
  EXPECT_NE(dynamic_cast<WorkbookRows *>(&panel->rows()), nullptr) << "the workbook is the panel's";
}

// The counterpart of the test above: without it, a notice shown at every start would pass.
TEST_F(NoTeamPanel, WithoutATeamsServerNothingIsSaid)
{
  PanelOptions options;
  options.startWatcher = false;
  openPanel(options);
  EXPECT_EQ(window->findChild<NoticeBox *>(QStringLiteral("lb_teamOff")), nullptr);
}

} // namespace
