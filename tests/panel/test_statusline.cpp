// The panel's status line: each condition the user must know about shows
// once, in Chinese, and goes when its cause does; the serious ones are also
// handed on for a notification.
#include "codes/code_ui_main.h"
#include "codes/panel/customertable.h"
#include "codes/panel/statusline.h"
#include "tests/harness/fakerows.h"
#include "tests/harness/tableview.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// The path is relative, so it resolves against the current folder; the tests here write, lock and
// damage the workbook through this one name.
const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");

// Writes a fresh workbook with one customer, 张三, whose 备注 is `notes`. The path and the note travel
// as script arguments (argv[1] and argv[2]) rather than being pasted into the Python source, so
// quotes in a note need no escaping. An existing file is replaced, which is how the tests below
// both repair a damaged workbook and play another program's save.
void writeWorkbook(const QString &notes)
{
  runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                               "ws.append(['微信', '备注'])\nws.append(['张三', sys.argv[2]])\nwb.save(sys.argv[1])\n"),
                {kWorkbook, notes});
}

// Runs the status line inside a whole panel on a real workbook file, where the plain StatusLine
// tests build the widget alone. Causes arise here from what happens to the file, its lock, the
// settings or the watcher's signals, and no test in this fixture raises one directly.
class StatusLineTest : public PanelHarness
{
protected:
  // Found by object name on each call; it gives null if no such label exists, and callers use the
  // result unchecked.
  QLabel *line() const { return window->findChild<QLabel *>(QStringLiteral("lb_status")); }
  StatusLine *status() const { return panel->statusLine(); }

  // The workbook must exist before the panel opens on it, and the customer must be found before
  // edit() has a cell to change. The window is shown because isVisible() on the line is false as
  // long as its window is hidden. With the watcher off, recognition results come only from the
  // signals a test emits itself.
  void start()
  {
    writeWorkbook(QStringLiteral("老客户"));
    PanelOptions options;
    options.startWatcher = false;
    openPanel(options);
    window->show();
    panel->findCustomer(QStringLiteral("张三"));
  }
  // The table shows one customer as label and value columns, so row 1, column 1 is the value of
  // the second label, 备注.
  void edit(const QString &value) { testutil::editCell(ui.tabw_main, 1, 1, value); }
};

} // namespace

// A cause's detail takes one of two ways: a library's message goes behind the details button,
// while a detail such as the lock holder's name becomes part of the sentence. Both kinds are
// raised together here to show that they don't mix.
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
  // The parent is already shown at this point, so the button's isVisible() tells whether the
  // status line itself showed or hid it.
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
  // Two causes now stand and both carry a detail, yet the details still hold the server's message
  // alone.
  EXPECT_EQ(status.details(), english);
  status.clear(StatusCause::ServerRefused);
  // The lock's cause still stands, so its line remains; details and button go because no remaining
  // cause has a technical message.
  EXPECT_TRUE(status.details().isEmpty());
  EXPECT_FALSE(button->isVisible());
}

// The case table serves twice: first one cause at a time, for its text, seriousness and signal,
// then as the expected order when all ten stand together. Its order is therefore part of the
// check, and a new entry has to go in at its rank. Causes not listed, such as ServerRefused, are
// not covered here.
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
      {StatusCause::EditsRefused, "EditsRefused", true},
      {StatusCause::CacheDamaged, "CacheDamaged", true},
      {StatusCause::EditsWaitingLong, "EditsWaitingLong", false},
      {StatusCause::RecognitionNotSetUp, "RecognitionNotSetUp", true},
      {StatusCause::EditsElsewhere, "EditsElsewhere", false},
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
    // The spy is a list of emissions and is emptied for each case, so the count below belongs to
    // this cause alone.
    serious.clear();
    status.raise(c.cause);
    status.raise(c.cause); // still the same cause: nothing new
    const QString text = StatusLine::textOf(c.cause, QString());
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(StatusLine::isSerious(c.cause), c.serious);
    // Two raises must give one signal for a serious cause and none for the others; otherwise a
    // condition reported repeatedly would notify the user each time.
    EXPECT_EQ(serious.size(), c.serious ? 1 : 0);
    // The count above is only an EXPECT, so a failure carries on to here; the check for emptiness
    // keeps first() off an empty list.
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
    // Walks the table and not the raised causes, so the expected text keeps the table's order
    // whatever the order of raising was.
    for (const Case &c : cases)
      if (!leftOut.contains(c.cause))
        lines << StatusLine::textOf(c.cause, QString());
    return lines.join(QLatin1Char('\n'));
  };
  // NameUnread is raised first yet must stand last, and WorkbookUnreadable is raised sixth yet
  // must stand first, so a line that merely appended would fail.
  for (StatusCause cause :
       {StatusCause::NameUnread, StatusCause::EditsElsewhere, StatusCause::LockHeldElsewhere, StatusCause::EditsWaitingLong,
        StatusCause::ServiceFails, StatusCause::WorkbookUnreadable, StatusCause::CacheDamaged, StatusCause::RecognitionNotSetUp,
        StatusCause::EditsRefused, StatusCause::WorkbookNotSaved})
    status.raise(cause);
  EXPECT_EQ(label->text(), linesOf({}));
  // Taking out the first, third and fourth lines must leave the other seven in their order, with
  // no blank line where one was.
  status.clear(StatusCause::LockHeldElsewhere);
  status.clear(StatusCause::WorkbookUnreadable);
  status.clear(StatusCause::EditsRefused);
  EXPECT_EQ(label->text(), linesOf({StatusCause::LockHeldElsewhere, StatusCause::WorkbookUnreadable, StatusCause::EditsRefused}));
}

// Pins the exact wording made from each detail string, including details that are empty or not a
// number, where the sentence must still read well without its count.
TEST(StatusLine, TheTeamsLinesSayTheirCountsTheWaitAndWhereTheDamagedCopyIsKept)
{
  const QString kept = QStringLiteral("datas/team-3f2a9c1b7e4d5a60.sqlite.damaged-1767400000");
  const QString shownKept = QDir::toNativeSeparators(kept);
  // The shared start of the damaged-copy sentences. The path is expected with the platform's own
  // separators, so the same test holds where those are backslashes.
  const QString damaged = QStringLiteral("这台电脑上的团队副本坏了,已从服务器重新读取;坏的文件留在 %1。").arg(shownKept);
  struct Case
  {
    StatusCause cause;
    QString detail;
    QString text;
  };
  // Waits are in minutes and are rounded down to the largest fitting unit, with 多 marking a
  // remainder: 150 is 2 hours and 30 minutes, so 2个多小时; 180 is exactly 3个小时; 4400 is 3 days (4320)
  // and 80 minutes, so 3天多. A damaged copy's detail has up to three lines: the path, the number of
  // unsent edits, and the word incomplete when not everything could be read. With 0 and incomplete
  // the sentence must not claim that nothing was unsent.
  const Case cases[] = {
      {StatusCause::EditsRefused, "3", "有3条修改团队服务器没有收下:点“查看”复制或重试。"},
      {StatusCause::EditsRefused, "", "有几条修改团队服务器没有收下:点“查看”复制或重试。"},
      {StatusCause::EditsWaitingLong, "45", "有修改已等了45分钟还没送到团队服务器;它们存在这台电脑上,会一直重试。"},
      {StatusCause::EditsWaitingLong, "150", "有修改已等了2个多小时还没送到团队服务器;它们存在这台电脑上,会一直重试。"},
      {StatusCause::EditsWaitingLong, "180", "有修改已等了3个小时还没送到团队服务器;它们存在这台电脑上,会一直重试。"},
      {StatusCause::EditsWaitingLong, "4400", "有修改已等了3天多还没送到团队服务器;它们存在这台电脑上,会一直重试。"},
      {StatusCause::EditsWaitingLong, "", "有修改已等了很久还没送到团队服务器;它们存在这台电脑上,会一直重试。"},
      {StatusCause::CacheDamaged, kept + "\n3", damaged + "里面3条未送出的修改已尽量找回。"},
      {StatusCause::CacheDamaged, kept + "\n0", damaged + "里面没有未送出的修改。"},
      {StatusCause::CacheDamaged, kept + "\n2\nincomplete", damaged + "里面2条未送出的修改已找回,其余的读不出来了。"},
      {StatusCause::CacheDamaged, kept + "\n0\nincomplete", damaged + "里面的内容读不出来了,可能有未送出的修改。"},
      {StatusCause::CacheDamaged, kept, damaged},
      {StatusCause::CacheDamaged, kept + "\nyes", damaged + "里面未送出的修改已尽量找回。"},
      {StatusCause::CacheDamaged, "", "这台电脑上的团队副本坏了,已从服务器重新读取;坏的文件留在数据文件夹里。"},
      {StatusCause::EditsElsewhere, "2", "另有2条修改留在另一个服务器或团队的副本里,在“设置”里换回后会送出。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.detail.toStdString());
    // The zero-width spaces that let a path wrap are not read.
    EXPECT_EQ(StatusLine::textOf(c.cause, c.detail).remove(QChar(0x200B)), c.text);
  }
}

// Combines five long lines with both buttons, since one unbreakable piece, such as the damaged
// file's path, is enough to force the whole panel wider.
TEST(StatusLine, EveryLineWrapsInThePanelsNarrowWidth)
{
  QWidget parent;
  auto *layout = new QVBoxLayout(&parent);
  StatusLine status(&parent, layout);
  // The action's function is left empty because this test never presses the button; only its size
  // and place matter.
  status.addAction(StatusCause::EditsRefused, QStringLiteral("bt_look"), QStringLiteral("查看(&V)"), QString(), {});
  status.raise(StatusCause::EditsRefused, QStringLiteral("12"));
  status.raise(StatusCause::CacheDamaged, QStringLiteral("datas/team-3f2a9c1b7e4d5a60.sqlite.damaged-1767400000\n3"));
  status.raise(StatusCause::EditsWaitingLong, QStringLiteral("95"));
  status.raise(StatusCause::EditsElsewhere, QStringLiteral("4"));
  // A technical message is needed for bt_statusDetails to show, and the loop below expects that
  // button to be visible.
  status.raise(StatusCause::ServerRefused, QStringLiteral("FATAL:  the server's own long words about what went wrong"));
  parent.resize(300, 600);
  parent.show();
  // Lets the layout settle at the new size before widths and heights are read.
  QCoreApplication::processEvents();
  EXPECT_LE(parent.minimumSizeHint().width(), 300) << "a line that cannot wrap would widen the panel";
  auto *label = parent.findChild<QLabel *>(QStringLiteral("lb_status"));
  // A wrapped label can keep its width and still lose its last lines, so the height its text needs
  // at this width is compared with the height it got.
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  for (const char *name : {"bt_look", "bt_statusDetails"}) {
    SCOPED_TRACE(name);
    auto *button = parent.findChild<QWidget *>(QLatin1String(name));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_GE(button->width(), button->sizeHint().width());
    EXPECT_TRUE(parent.rect().contains(QRect(button->mapTo(&parent, QPoint()), button->size())));
  }
}

TEST(StatusLine, AnActionShowsWithItsLineAndRunsOnItsKey)
{
  QWidget parent;
  auto *layout = new QVBoxLayout(&parent);
  StatusLine status(&parent, layout);
  int runs = 0;
  QPushButton *button = status.addAction(StatusCause::EditsRefused, QStringLiteral("bt_look"), QStringLiteral("查看(&V)"),
                                         QStringLiteral("查看被退回的修改"), [&] { ++runs; });
  parent.show();
  // Alt+V comes from the & in the button's text and works as a shortcut, which needs the window to
  // be active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
  EXPECT_FALSE(button->isVisible());
  status.raise(StatusCause::EditsWaitingLong, QStringLiteral("30"));
  EXPECT_FALSE(button->isVisible()) << "another cause's line";
  status.raise(StatusCause::EditsRefused, QStringLiteral("1"));
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->accessibleDescription(), QStringLiteral("查看被退回的修改"));
  QTest::keyClick(&parent, Qt::Key_V, Qt::AltModifier);
  // A button's key presses it as a click does, shown for a moment first.
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
  status.clear(StatusCause::EditsRefused);
  EXPECT_FALSE(button->isVisible());
  // This row holds the buttons, so it has to be hidden along with the last of them or its space
  // would stay under the line.
  EXPECT_FALSE(parent.findChild<QWidget *>(QStringLiteral("w_statusButtons"))->isVisible()) << "no empty row is left";
}

// Checks the path from the rows' notices through CustomerTable to the status line: setNotices()
// gives the full present set, and a cause missing from the next set must be cleared. The notices
// are sent singly, then together, then not at all.
TEST(StatusLine, EachNoticeOfTheRowsHasItsLineWhileItStands)
{
  testutil::DiagnosticCapture capture;
  FakeRows rows;
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *view = new QTableView(&window);
  layout->addWidget(view);
  auto *status = new StatusLine(&window, layout);
  CustomerTable table(view, rows);
  table.setStatusLine(status);
  // The status line is handed over before setUp(), the same order as in the screen test of this
  // form.
  table.setUp();
  window.show();
  using Kind = RowsNotice::Kind;
  struct Case
  {
    Kind kind;
    StatusCause cause;
    QString detail;
  };
  const Case cases[] = {
      {Kind::Unreadable, StatusCause::WorkbookUnreadable, ""},
      {Kind::NotSaved, StatusCause::WorkbookNotSaved, ""},
      {Kind::LockHeldElsewhere, StatusCause::LockHeldElsewhere, "前台电脑"},
      {Kind::KeptOnThisMachine, StatusCause::EditsKeptHere, ""},
      {Kind::ServerNotTaking, StatusCause::ServerNotTaking, "ERROR:  cannot execute INSERT in a read-only transaction"},
      {Kind::EditReplaced, StatusCause::EditReplaced, "备注"},
      {Kind::ServerRefused, StatusCause::ServerRefused, "FATAL: no"},
      {Kind::EditsRefused, StatusCause::EditsRefused, "2"},
      {Kind::EditsWaitingLong, StatusCause::EditsWaitingLong, "75"},
      {Kind::CacheDamaged, StatusCause::CacheDamaged, "datas/team-1.sqlite.damaged-1767400000\n0"},
      {Kind::EditsElsewhere, StatusCause::EditsElsewhere, "5"},
  };
  QVector<RowsNotice> all;
  for (const Case &c : cases) {
    SCOPED_TRACE(StatusLine::textOf(c.cause, c.detail).toStdString());
    rows.setNotices({{c.kind, c.detail}});
    EXPECT_TRUE(status->isShown(c.cause));
    // Comparing the whole text also proves that the previous case's notice has gone, as
    // setNotices() replaced it.
    EXPECT_EQ(status->text(), StatusLine::textOf(c.cause, c.detail));
    all.append({c.kind, c.detail});
  }
  rows.setNotices(all);
  for (const Case &c : cases) {
    // A long wait says what the lines about edits kept here say.
    EXPECT_EQ(status->isShown(c.cause), c.cause != StatusCause::EditsKeptHere && c.cause != StatusCause::ServerNotTaking)
        << StatusLine::textOf(c.cause, c.detail).toStdString();
  }
  rows.setNotices({});
  EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
}

TEST_F(StatusLineTest, ALockHeldOnAnotherMachineIsShownWithItsNameUntilItGoes)
{
  start();
  writeFile(kWorkbook + ".lock", "host=前台电脑\npid=4242\ntime=2026-12-16T09:00:00Z\ntoken=1\n");
  edit(QStringLiteral("要发票")); // the save waits for the lock a moment, then fails
  EXPECT_TRUE(status()->isShown(StatusCause::LockHeldElsewhere));
  EXPECT_TRUE(line()->text().contains(QStringLiteral("前台电脑"))) << line()->text().toStdString();
  // A held lock has its own cause, so the same failed save must not also show the general one.
  EXPECT_FALSE(status()->isShown(StatusCause::WorkbookNotSaved));
  QFile::remove(kWorkbook + ".lock");
  // No further edit is made: the panel has to retry the save by itself once the lock file is gone,
  // and the line goes with the success.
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
  // The pending edit is saved by a retry after the file is readable again, so the cell holds 要发票
  // from here on, which the check after the second damage relies on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !status()->isShown(StatusCause::WorkbookNotSaved); }, 30000));

  // No edits pending: a damaged version is not taken, and said so.
  writeFile(kWorkbook, "not a workbook either");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status()->isShown(StatusCause::WorkbookUnreadable); }, 30000));
  // The table keeps the last good values while the file on disk can't be read.
  EXPECT_EQ(testutil::cellText(ui.tabw_main, 1, 1), QStringLiteral("要发票"));
  writeWorkbook(QStringLiteral("新备注"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !line()->isVisible(); }, 30000)) << line()->text().toStdString();
}

TEST_F(StatusLineTest, RecognitionOutcomesComeAndGo)
{
  start();
  using Outcome = ChatRecognizer::Outcome;
  // Stands in for the watcher, which start() leaves off, by emitting its signal with the outcome
  // as an int. The events are processed in case the delivery is queued.
  const auto tell = [&](Outcome outcome) {
    emit panel->watcherSignals()->read_sg(static_cast<int>(outcome));
    QCoreApplication::processEvents();
  };
  tell(Outcome::Unread);
  EXPECT_TRUE(status()->isShown(StatusCause::NameUnread));
  tell(Outcome::ServiceFailed);
  EXPECT_TRUE(status()->isShown(StatusCause::ServiceFails));
  tell(Outcome::Named);
  // One recognised name must clear both earlier causes, as the line is hidden only when no cause
  // is left.
  EXPECT_FALSE(line()->isVisible()) << line()->text().toStdString();
  tell(Outcome::NoEngine);
  EXPECT_TRUE(status()->isShown(StatusCause::RecognitionNotSetUp));
}

TEST_F(StatusLineTest, AChosenCloudServiceWithoutAHostIsShownAtStart)
{
  // Written before start(), because the panel has to find the cloud engine without a host when it
  // opens.
  writeFile("datas/settings.ini", "[recognition]\nengine=cloud\n");
  start();
  EXPECT_TRUE(status()->isShown(StatusCause::RecognitionNotSetUp));
  EXPECT_TRUE(line()->isVisible());
}
