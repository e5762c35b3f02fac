// The program's life on a real X11 desktop (Xvfb and openbox, no tray), as a
// user lives it with the keyboard: dialogs opened from 菜单 and closed while
// the panel hides never end the program, a second start brings the running
// panel forward, and 退出 backs the workbook up and ends it.
#include "tests/harness/standinprocess.h"
#include "tests/harness/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

constexpr int kWait = 30000;

// What xdotool prints, trimmed; empty when it fails (no window in front).
QString xdotool(const QStringList &arguments)
{
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), arguments);
  if (!tool.waitForFinished(kWait) || tool.exitCode() != 0)
    return QString();
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString frontTitle()
{
  return xdotool({"getactivewindow", "getwindowname"});
}

bool waitForFront(const QString &title)
{
  return QTest::qWaitFor([&] { return frontTitle() == title; }, kWait);
}

void press(const QString &keys)
{
  xdotool({"key", "--clearmodifiers", keys});
}

class LifecycleX11 : public ::testing::Test
{
protected:
  WorkingFolder folder;
  QProcess panel;
  StandInChat chat; // so that the panel docks, hides, and has a chat to send to

  void SetUp() override
  {
    runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                 "ws.append(['微信', '备注'])\nws.append(['张三', '老客户'])\nwb.save(sys.argv[1])\n"),
                  {QStringLiteral("datas/客户信息.xlsx")});
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    panel.start(QStringLiteral(VELINDE_PROGRAM), QStringList());
    ASSERT_TRUE(panel.waitForStarted(kWait));
    ASSERT_TRUE(QTest::qWaitFor([] { return QFile::exists(QStringLiteral("datas/velinde.running")); }, kWait));
    QTest::qWait(500); // the panel's window and its hotkey
    writeFile(QStringLiteral("datas/快捷语.txt"), QStringLiteral("您好\r\n稍等,我查一下").toUtf8());
    writeFile(QStringLiteral("datas/changed.json"), R"({"Enter键": 2, "Ctrl_Enter键": 0})");
    ASSERT_TRUE(chat.start(QStringLiteral(VELINDE_STANDIN), {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner", "张三"}))
        << chat.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return panelShows(); }, kWait)) << "docked beside the chat";
  }
  void TearDown() override
  {
    if (panel.state() != QProcess::NotRunning) {
      panel.kill();
      panel.waitForFinished(kWait);
    }
  }

  // A second start, which hands over to the running panel and ends.
  void startAgain()
  {
    QProcess second;
    second.start(QStringLiteral(VELINDE_PROGRAM), QStringList());
    ASSERT_TRUE(second.waitForFinished(kWait));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitForFront(QStringLiteral("Velinde"))) << "the running panel comes forward; in front: " << frontTitle().toStdString();
  }

  // Whether the panel's window shows.
  static bool panelShows() { return !xdotool({"search", "--onlyvisible", "--name", "^Velinde$"}).isEmpty(); }

  bool stillRuns(int milliseconds = 1500)
  {
    QTest::qWait(milliseconds);
    return panel.state() == QProcess::Running;
  }
};

} // namespace

TEST_F(LifecycleX11, ClosingADialogWhileThePanelHidesLeavesItRunningAndQuitBacksUpAndEnds)
{
  struct Case
  {
    const char *dialog;
    const char *letter; // its entry in 菜单
    const char *title;
    const char *close;
  };
  const Case cases[] = {
      {"设置, closed with Esc (取消)", "s", "设置", "Escape"},
      {"the About box, closed with 确定", "a", "关于 Velinde", "Return"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dialog);
    startAgain();
    press(QStringLiteral("alt+m"));
    QTest::qWait(300); // the menu opens
    press(QString::fromLatin1(c.letter));
    ASSERT_TRUE(waitForFront(QString::fromUtf8(c.title))) << "in front: " << frontTitle().toStdString();
    // The dialog in front counts as another program: the panel hides, and
    // the dialog is the last window shown.
    ASSERT_TRUE(QTest::qWaitFor([] { return !panelShows(); }, kWait)) << "the panel hides";
    press(QString::fromLatin1(c.close));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontTitle() != QString::fromUtf8(c.title); }, kWait));
    EXPECT_TRUE(stillRuns()) << "closing it ended the program";
  }
  // Only one panel ran all along.
  EXPECT_TRUE(filesIn(QStringLiteral("standby")).isEmpty());

  startAgain();
  press(QStringLiteral("alt+m"));
  QTest::qWait(300);
  press(QStringLiteral("q"));
  ASSERT_TRUE(panel.waitForFinished(kWait)) << "退出 ends it";
  EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(panel.exitCode(), 0);
  const QStringList backups = filesIn(QStringLiteral("standby"));
  ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
  EXPECT_TRUE(backups.first().endsWith(".xlsx"));
  EXPECT_FALSE(QFile::exists(QStringLiteral("datas/velinde.running"))) << "the lock goes with the panel";
}

TEST_F(LifecycleX11, TheHotkeyBringsThePhrasesAndTheKeyboardAloneSendsOne)
{
  xdotool({"windowactivate", "--sync", QString::number(chat.window())});
  ASSERT_TRUE(waitForFront(QStringLiteral("微信")));
  press(QStringLiteral("ctrl+alt+k"));
  ASSERT_TRUE(waitForFront(QStringLiteral("Velinde"))) << "in front: " << frontTitle().toStdString();
  const int from = chat.lines().size();
  press(QStringLiteral("Down"));
  press(QStringLiteral("Return"));
  EXPECT_EQ(chat.waitForLine(QStringLiteral("sent "), from, kWait), QStringLiteral("sent enter 稍等,我查一下"));
  EXPECT_TRUE(waitForFront(QStringLiteral("微信"))) << "the chat is in front again";
  // Esc from the list goes back to the chat without sending.
  press(QStringLiteral("ctrl+alt+k"));
  ASSERT_TRUE(waitForFront(QStringLiteral("Velinde")));
  const int later = chat.lines().size();
  press(QStringLiteral("Escape"));
  EXPECT_TRUE(waitForFront(QStringLiteral("微信")));
  EXPECT_TRUE(chat.waitForLine(QStringLiteral("sent "), later, 1500).isEmpty());
}
