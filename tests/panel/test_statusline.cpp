// The panel's status line: each condition the user must know about shows
// once, in Chinese, and goes when its cause does; the serious ones are also
// handed on for a notification.
#include "codes/code_ui_main.h"
#include "codes/panel/statusline.h"
#include "tests/harness/tableview.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");

void writeWorkbook(const QString &notes)
{
  runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                               "ws.append(['微信', '备注'])\nws.append(['张三', sys.argv[2]])\nwb.save(sys.argv[1])\n"),
                {kWorkbook, notes});
}

class StatusLineTest : public PanelHarness
{
protected:
  QLabel *line() const { return window->findChild<QLabel *>(QStringLiteral("lb_status")); }
  StatusLine *status() const { return panel->statusLine(); }

  void start()
  {
    writeWorkbook(QStringLiteral("老客户"));
    PanelOptions options;
    options.startWatcher = false;
    openPanel(options);
    window->show();
    panel->findCustomer(QStringLiteral("张三"));
  }
  void edit(const QString &value) { testutil::editCell(ui.tabw_main, 1, 1, value); }
};

} // namespace

TEST(StatusLine, ALibrarysOwnWordsStayBehindDetailsAndTheLineIsChinese)
{
  QWidget parent;
  auto *layout = new QVBoxLayout(&parent);
  StatusLine status(&parent, layout);
  parent.show();
  auto *button = parent.findChild<QToolButton *>(QStringLiteral("bt_statusDetails"));
  auto *details = parent.findChild<QLabel *>(QStringLiteral("lb_statusDetails"));
  ASSERT_NE(button, nullptr);
  ASSERT_NE(details, nullptr);
  const QString english = QStringLiteral("FATAL:  password authentication failed for user \"agent\"");
  status.raise(StatusCause::ServerRefused, english);
  EXPECT_FALSE(status.text().contains("FATAL"));
  EXPECT_TRUE(status.text().contains("测试连接")) << "says what to do";
  EXPECT_TRUE(button->isVisible());
  EXPECT_FALSE(details->isVisible());
  button->click();
  EXPECT_TRUE(details->isVisible());
  EXPECT_EQ(details->text(), english);
  // A detail that is part of the sentence (who holds the lock) is no technical one.
  status.raise(StatusCause::LockHeldElsewhere, QStringLiteral("王五的电脑"));
  EXPECT_TRUE(status.text().contains("王五的电脑"));
  EXPECT_EQ(status.details(), english);
  status.clear(StatusCause::ServerRefused);
  EXPECT_TRUE(status.details().isEmpty());
  EXPECT_FALSE(button->isVisible());
}

TEST(StatusLine, EachCauseShowsOnceAndGoesWhenCleared)
{
  struct Case
  {
    StatusCause cause;
    const char *name;
    bool serious; // handed on for the tray's notification
  };
  // In the order the line shows them: the most serious first.
  const Case cases[] = {
      {StatusCause::WorkbookUnreadable, "WorkbookUnreadable", true},
      {StatusCause::WorkbookNotSaved, "WorkbookNotSaved", true},
      {StatusCause::LockHeldElsewhere, "LockHeldElsewhere", true},
      {StatusCause::RecognitionNotSetUp, "RecognitionNotSetUp", true},
      {StatusCause::ServiceFails, "ServiceFails", false},
      {StatusCause::NameUnread, "NameUnread", false},
  };
  QWidget parent;
  auto *layout = new QVBoxLayout(&parent);
  StatusLine status(&parent, layout);
  auto *label = parent.findChild<QLabel *>(QStringLiteral("lb_status"));
  parent.show();
  QSignalSpy serious(&status, &StatusLine::serious);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    serious.clear();
    status.raise(c.cause);
    status.raise(c.cause); // still the same cause: nothing new
    const QString text = StatusLine::textOf(c.cause, QString());
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(StatusLine::isSerious(c.cause), c.serious);
    EXPECT_EQ(serious.size(), c.serious ? 1 : 0);
    if (c.serious && !serious.isEmpty()) {
      EXPECT_EQ(serious.first().first().toString(), text);
    }
    status.clear(c.cause);
    EXPECT_FALSE(label->isVisible());
    EXPECT_TRUE(status.text().isEmpty());
  }

  // Several at once, raised in another order: a line each, in the order above.
  const auto linesOf = [&](const QList<StatusCause> &leftOut) {
    QStringList lines;
    for (const Case &c : cases)
      if (!leftOut.contains(c.cause))
        lines << StatusLine::textOf(c.cause, QString());
    return lines.join(QLatin1Char('\n'));
  };
  for (StatusCause cause : {StatusCause::NameUnread, StatusCause::LockHeldElsewhere, StatusCause::ServiceFails,
                            StatusCause::WorkbookUnreadable, StatusCause::RecognitionNotSetUp, StatusCause::WorkbookNotSaved})
    status.raise(cause);
  EXPECT_EQ(label->text(), linesOf({}));
  status.clear(StatusCause::LockHeldElsewhere);
  status.clear(StatusCause::WorkbookUnreadable);
  EXPECT_EQ(label->text(), linesOf({StatusCause::LockHeldElsewhere, StatusCause::WorkbookUnreadable}));
}

TEST_F(StatusLineTest, ALockHeldOnAnotherMachineIsShownWithItsNameUntilItGoes)
{
  start();
  writeFile(kWorkbook + ".lock", "host=前台电脑\npid=4242\ntime=2026-12-16T09:00:00Z\ntoken=1\n");
  edit(QStringLiteral("要发票")); // the save waits for the lock a moment, then fails
  EXPECT_TRUE(status()->isShown(StatusCause::LockHeldElsewhere));
  EXPECT_TRUE(line()->text().contains(QStringLiteral("前台电脑"))) << line()->text().toStdString();
  EXPECT_FALSE(status()->isShown(StatusCause::WorkbookNotSaved));
  QFile::remove(kWorkbook + ".lock");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !line()->isVisible(); }, 30000)) << line()->text().toStdString();
}

TEST_F(StatusLineTest, AWorkbookThatCannotBeSavedOrReadIsShownUntilItCanBe)
{
  start();
  // Edits pending while another program left a damaged file: not saved over.
  writeFile(kWorkbook, "not a workbook");
  edit(QStringLiteral("要发票"));
  EXPECT_TRUE(status()->isShown(StatusCause::WorkbookNotSaved));
  writeWorkbook(QStringLiteral("老客户"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !status()->isShown(StatusCause::WorkbookNotSaved); }, 30000));

  // No edits pending: a damaged version is not taken, and said so.
  writeFile(kWorkbook, "not a workbook either");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status()->isShown(StatusCause::WorkbookUnreadable); }, 30000));
  EXPECT_EQ(testutil::cellText(ui.tabw_main, 1, 1), QStringLiteral("要发票"));
  writeWorkbook(QStringLiteral("新备注"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !line()->isVisible(); }, 30000)) << line()->text().toStdString();
}

TEST_F(StatusLineTest, RecognitionOutcomesComeAndGo)
{
  start();
  using Outcome = ChatRecognizer::Outcome;
  const auto tell = [&](Outcome outcome) {
    emit panel->watcherSignals()->read_sg(static_cast<int>(outcome));
    QCoreApplication::processEvents();
  };
  tell(Outcome::Unread);
  EXPECT_TRUE(status()->isShown(StatusCause::NameUnread));
  tell(Outcome::ServiceFailed);
  EXPECT_TRUE(status()->isShown(StatusCause::ServiceFails));
  tell(Outcome::Named);
  EXPECT_FALSE(line()->isVisible()) << line()->text().toStdString();
  tell(Outcome::NoEngine);
  EXPECT_TRUE(status()->isShown(StatusCause::RecognitionNotSetUp));
}

TEST_F(StatusLineTest, AChosenCloudServiceWithoutAHostIsShownAtStart)
{
  writeFile("datas/settings.ini", "[recognition]\nengine=cloud\n");
  start();
  EXPECT_TRUE(status()->isShown(StatusCause::RecognitionNotSetUp));
  EXPECT_TRUE(line()->isVisible());
}
