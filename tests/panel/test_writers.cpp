// Several writers on one workbook: the panel and openpyxl taking turns on the
// same file, several processes of the workbook layer at once, a writer killed
// while it holds the lock, and a panel closed with changes no save could store.
#include "codes/code_ui_main.h"
#include "codes/support/diagnostic.h"
#include "tests/harness/tableview.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"
#include "codes/xlsxCaoZuo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// Relative to the current folder, like the standby folder that the copies below are looked for in.
const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
// A Python list literal, pasted as the first row of the source text given to makeWorkbook(). It
// puts 留言 in column D of the sheet and at row 3 of the panel's table.
const QString kLabels = QStringLiteral("['微信','姓','职位','留言']");

// `rows` is Python source for a list of rows and is pasted into the script, so its text must be
// valid Python; the path goes in as an argument. openpyxl appends from row 1, so the labels are
// row 1 and the first customer is row 2.
void makeWorkbook(const QString &rows)
{
  runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                               "for r in %1: ws.append(r)\nwb.save(sys.argv[1])\n")
                    .arg(rows),
                {kWorkbook});
}

// Another program saves the workbook: openpyxl applies the steps (see the script).
void otherWriter(const QJsonArray &steps)
{
  // The steps travel as one compact JSON argument and are applied in order, so a later step's cell
  // references count on the rows and columns that an earlier one inserted.
  runPython(QStringLiteral("other_writer.py"), {kWorkbook, QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
}

// What openpyxl reads: {"A2": "text", ...}, values only.
QMap<QString, QString> stored(const QString &path = kWorkbook)
{
  // Each cell in the script's output is an array whose second element is the value. A cell that is
  // missing from the result reads as an empty string through value(), so only contains() tells
  // missing from blank.
  const QJsonObject cells = QJsonDocument::fromJson(runPython(QStringLiteral("dump.py"), {path})).object().value("cells").toObject();
  QMap<QString, QString> values;
  for (auto it = cells.begin(); it != cells.end(); ++it)
    values.insert(it.key(), it.value().toArray().at(1).toString());
  return values;
}

// Lists copies by the kind in their name: "changed-elsewhere" for another writer's version that
// was set aside, "unsaved" for edits that no save could store. A standby folder that doesn't exist
// gives an empty list.
QStringList standbyCopies(const QString &kind)
{
  return QDir(QStringLiteral("standby")).entryList({QStringLiteral("客户信息.%1.*.xlsx").arg(kind)}, QDir::Files);
}

// Runs the event loop until `done` holds; the bound only ends a hung test.
template <typename Done> bool processEventsUntil(Done done)
{
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Asks `done` once more, so running out of the 60 seconds returns false, while a condition met
  // in the last round still counts.
  return done();
}

// Sets the panel, or the workbook layer alone, against other writers of the same file. The usual
// order is to load, change something in memory, let the other writer save, and only then save, so
// that the save meets a file that differs from the one it was loaded from.
class WritersTest : public PanelHarness
{
protected:
  // Expects makeWorkbook() to have run already, as the panel opens on that file.
  void start()
  {
    PanelOptions options;
    options.startWatcher = false;
    options.rememberCaptures = false;
    openPanel(options);
  }

  QTableView *table() const { return ui.tabw_main; }
  // Column 0 of the shown table holds the labels and column 1 the current customer's values, from
  // top to bottom.
  QStringList column(int c) const
  {
    QStringList texts;
    for (int r = 0; r < testutil::rowCount(table()); ++r)
      texts << testutil::cellText(table(), r, c);
    return texts;
  }
  // `row` is the label's position in the table as shown at that moment, so the same number can
  // mean another label after a merge has brought in a new column.
  void edit(int row, const QString &text) { testutil::editCell(table(), row, 1, text); }
  bool mentions(const QString &text) const
  {
    return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const QString &line) { return line.contains(text); });
  }
};

} // namespace

// The other writer moves both the row and the column of the cell being edited. The edit has to
// follow its customer and its label, not its old address: 留言 of 李四 is D3 when typed and E4 when
// saved.
TEST_F(WritersTest, PanelAndASpreadsheetProgramBothKeepTheirWork)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户'], ['李四','李','工程师',''], ['王五','王','','']]");
  start();
  panel->findCustomer("李四");
  // A row of the sheet, counted from 1 with the labels in row 1, so the second customer is 3.
  ASSERT_EQ(panel->table().rowSelection(), 3);
  // Taken after the customer is shown, so only writes caused by the edit are counted.
  const int writes = panel->workbook().writeCount();

  // While the panel shows 李四: another customer's note, a label column in
  // the middle with a value for 李四, a row above 李四, and a new customer.
  otherWriter(QJsonArray{QJsonArray{"set", "D2", "张三的新留言"}, QJsonArray{"insert_column", 3, "手机号"},
                         QJsonArray{"set", "C3", "13800000000"}, QJsonArray{"insert_row", 2, QJsonArray{"赵六", "赵", "", "销售", ""}},
                         QJsonArray{"append", QJsonArray{"孙七", "孙", "139", "老板", "VIP"}}});
  edit(3, "李四的新留言"); // 留言, fourth in the table as it was shown

  EXPECT_EQ(panel->workbook().writeCount(), writes + 1) << "merged and saved once, not again for the new values";
  // The row put in above moved 李四 from sheet row 3 to 4, and the selection must follow, or the
  // next edit would go to 张三.
  EXPECT_EQ(panel->table().rowSelection(), 4);
  EXPECT_EQ(column(0), (QStringList{"微信", "姓", "手机号", "职位", "留言"}));
  EXPECT_EQ(column(1), (QStringList{"李四", "李", "13800000000", "工程师", "李四的新留言"}));
  EXPECT_TRUE(standbyCopies("changed-elsewhere").isEmpty()) << "nothing clashed: no copy";

  // The next edit lands under its label in the merged layout.
  edit(3, "高级工程师");
  // In the merged table position 3 is 职位, since 手机号 now stands before it; the second edit
  // therefore belongs in D4 and leaves the note in E4 alone.
  const QMap<QString, QString> cells = stored();
  const QMap<QString, QString> expected = {
      {"A1", "微信"}, {"B1", "姓"},   {"C1", "手机号"},      {"D1", "职位"},       {"E1", "留言"},         {"A2", "赵六"},
      {"B2", "赵"},   {"D2", "销售"}, {"A3", "张三"},        {"B3", "张"},         {"D3", "经理"},         {"E3", "张三的新留言"},
      {"A4", "李四"}, {"B4", "李"},   {"C4", "13800000000"}, {"D4", "高级工程师"}, {"E4", "李四的新留言"}, {"A5", "王五"},
      {"B5", "王"},   {"A6", "孙七"}, {"B6", "孙"},          {"C6", "139"},        {"D6", "老板"},         {"E6", "VIP"},
  };
  for (auto it = expected.begin(); it != expected.end(); ++it)
    EXPECT_EQ(cells.value(it.key()), it.value()) << it.key().toStdString();
  // The reverse check: a merge that left a value behind at an old address would pass the loop
  // above but show up here.
  for (const QString &ref : cells.keys())
    EXPECT_TRUE(expected.contains(ref) || cells.value(ref).isEmpty()) << "unexpected " << ref.toStdString();
}

// Both sides change D2 and only the other side changes C2. The merge goes cell by cell: this panel
// wins the clash, the other side's lone change is kept, and the losing value survives in a copy of
// their file.
TEST_F(WritersTest, ConflictKeepsThisPanelsValueAndTheOtherVersionInStandby)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户']]");
  start();
  panel->findCustomer("张三");
  otherWriter(QJsonArray{QJsonArray{"set", "D2", "别处的留言"}, QJsonArray{"set", "C2", "总监"}});
  edit(3, "这里的留言");

  EXPECT_EQ(stored().value("D2"), "这里的留言");
  EXPECT_EQ(stored().value("C2"), "总监") << "their other change stays";
  EXPECT_EQ(column(1), (QStringList{"张三", "张", "总监", "这里的留言"}));
  const QStringList copies = standbyCopies("changed-elsewhere");
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(stored("standby/" + copies.first()).value("D2"), "别处的留言");
  // The diagnostic has to name the clashing cell, so that the user can find it in the copy.
  EXPECT_TRUE(mentions("D2")) << diagnostics.join('\n').toStdString();
}

// Placing an edit needs exactly one matching label and one matching customer. Each case breaks
// that: two columns called 留言, two rows for 张三, or no 张三 at all. The edit must still be stored,
// and because the placing is uncertain the other version is kept as well.
TEST_F(WritersTest, EditsThatCannotBePlacedSafelyAreWrittenWhereTheyWereAndTheOtherVersionKept)
{
  struct Case
  {
    const char *name;
    QJsonArray steps;
    QMap<QString, QString> expected; // besides what the other side wrote
  };
  // In the last case the deletion moves 李四 into row 2, so 张三 can't return there without
  // overwriting; the customer comes back as row 3 together with the edit.
  const std::vector<Case> cases = {
      {"the label stands twice", QJsonArray{QJsonArray{"set", "C1", "留言"}}, {{"D2", "这里的留言"}, {"A2", "张三"}}},
      {"the customer stands twice",
       QJsonArray{QJsonArray{"append", QJsonArray{"张三", "张", "", "另一个"}}},
       {{"D2", "这里的留言"}, {"D3", "另一个"}}},
      {"the customer is gone",
       QJsonArray{QJsonArray{"delete_row", 2}, QJsonArray{"append", QJsonArray{"李四"}}},
       {{"A2", "李四"}, {"A3", "张三"}, {"D3", "这里的留言"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    makeWorkbook("[" + kLabels + ", ['张三','张','经理','']]");
    // Copies and diagnostics of the previous case are removed, or the count of one copy and the
    // message would not belong to this case.
    QDir(QStringLiteral("standby")).removeRecursively();
    diagnostics.clear();
    // Loaded before the other writer runs: this state is what save() can compare the changed file
    // with.
    KeHuGuanLi kh(kWorkbook);
    kh.ws->assign(QStringLiteral("D2"), QStringLiteral("这里的留言"));
    otherWriter(c.steps);
    kh.save();
    const QMap<QString, QString> cells = stored();
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
      EXPECT_EQ(cells.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(standbyCopies("changed-elsewhere").size(), 1);
    EXPECT_TRUE(mentions("could not be placed safely")) << diagnostics.join('\n').toStdString();
  }
}

// Both sides append 新客, this one at row 2 and the other at row 3 behind another customer. The rows
// are matched by name, so the result is a single row 3 with 姓 from here and 职位 from there.
TEST_F(WritersTest, CustomerAddedOnBothSidesGetsOneRow)
{
  makeWorkbook("[" + kLabels + "]");
  KeHuGuanLi kh(kWorkbook);
  kh.ws->appendRow({QStringLiteral("新客"), QStringLiteral("新")});
  otherWriter(QJsonArray{QJsonArray{"append", QJsonArray{"别人的客户"}}, QJsonArray{"append", QJsonArray{"新客", "", "经理"}}});
  kh.save();
  const QMap<QString, QString> cells = stored();
  EXPECT_EQ(cells.value("A2"), "别人的客户");
  EXPECT_EQ(cells.value("A3"), "新客");
  EXPECT_EQ(cells.value("B3"), "新");
  EXPECT_EQ(cells.value("C3"), "经理");
  // A second row for the same customer would have landed here.
  EXPECT_FALSE(cells.contains("A4"));
}

TEST_F(WritersTest, PanelWithNothingUnsavedShowsOthersWorkWithoutSaving)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户'], ['李四','李','工程师','']]");
  start();
  panel->findCustomer("张三");
  const int writes = panel->workbook().writeCount();

  // The shown customer changes elsewhere: the table follows on its own.
  otherWriter(QJsonArray{QJsonArray{"set", "D2", "同事写的"}, QJsonArray{"set", "D3", "同事写给李四的"}});
  // No edit or lookup triggers this: the change must arrive through the event loop alone.
  EXPECT_TRUE(processEventsUntil([&] { return column(1).value(3) == "同事写的"; })) << column(1).join('|').toStdString();
  // Another customer's notes are there when that customer is shown.
  panel->findCustomer("李四");
  EXPECT_EQ(column(1).value(3), "同事写给李四的");
  EXPECT_EQ(panel->workbook().writeCount(), writes) << "taking the other version writes nothing";
}

TEST_F(WritersTest, SaveThatCannotGetTheLockStaysPendingAndClosingKeepsItInStandby)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户']]");
  start();
  panel->findCustomer("张三");
  const QByteArray before = readFile(kWorkbook);
  // A live writer of this host holds the lock and never lets go.
  QProcess holder;
  // The helper process takes the lock and then prints something, so waiting for its output makes
  // sure that the lock is held before the edit.
  holder.start(QStringLiteral(VELINDE_WRITER), {"hold", kWorkbook});
  ASSERT_TRUE(holder.waitForReadyRead(60000));
  // The first time is how long a save waits for the lock, the second the age at which a lock may
  // be taken over. Here the save gives up after 200 ms, and an hour rules out a takeover by age.
  panel->workbook().setLockTiming({std::chrono::milliseconds(200), std::chrono::hours(1)});
  edit(3, "存不进去的留言");
  // The file must be the same byte for byte: a save without the lock may not touch it.
  EXPECT_EQ(readFile(kWorkbook), before);
  EXPECT_TRUE(panel->workbook().hasUnsavedChanges());
  EXPECT_TRUE(mentions("being saved by")) << diagnostics.join('\n').toStdString();

  // Queued so that the close happens inside exec() below; closing before the loop runs would leave
  // nothing for it to end on.
  QTimer::singleShot(0, window.data(), &QWidget::close);
  // The timer is tied to this object and is cancelled with it at the end of the test, so its
  // exit(1) can't stop the event loop of a later test.
  QObject guard;
  QTimer::singleShot(30000, &guard, [] { QCoreApplication::exit(1); });
  // 0 means that closing the window ended the loop; 1 would come from the 30-second timer.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  // Killed only after the panel has closed, so no last attempt at saving could have got the lock.
  holder.kill();
  holder.waitForFinished();

  const QStringList copies = standbyCopies("unsaved");
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(stored("standby/" + copies.first()).value("D2"), "存不进去的留言");
  EXPECT_TRUE(mentions(QDir("standby").absoluteFilePath(copies.first())) || mentions("standby/" + copies.first()))
      << diagnostics.join('\n').toStdString();
}

// The edit fails against a held lock, and nothing but the event loop runs after that; the save has
// to be tried again by the panel itself.
TEST_F(WritersTest, FailedSaveIsRetriedWithoutAnotherEdit)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户']]");
  start();
  panel->findCustomer("张三");
  QProcess holder;
  holder.start(QStringLiteral(VELINDE_WRITER), {"hold", kWorkbook});
  ASSERT_TRUE(holder.waitForReadyRead(60000));
  panel->workbook().setLockTiming({std::chrono::milliseconds(200), std::chrono::hours(1)});
  edit(3, "等一会儿再存");
  // Without this check the test would also pass if the first save had gone through.
  ASSERT_TRUE(panel->workbook().hasUnsavedChanges());
  holder.kill(); // its lock stays behind, and is seen to be dead
  holder.waitForFinished();
  EXPECT_TRUE(processEventsUntil([&] { return !panel->workbook().hasUnsavedChanges(); }));
  EXPECT_EQ(stored().value("D2"), "等一会儿再存");
}

// Replacing the number 138 with the text 138 changes the type but not what is read, so it must not
// count as an edit. If it did, the other side's 139 would be a clash and would be overwritten by
// the old value.
TEST_F(WritersTest, ANumberOnlyRewrittenAsTextLeavesTheOtherSidesNewValue)
{
  makeWorkbook("[" + kLabels + ", ['张三', 138, '经理', '']]");
  KeHuGuanLi kh(kWorkbook);
  kh.ws->assign(QStringLiteral("B2"), QStringLiteral("138")); // as showing the customer does
  kh.ws->assign(QStringLiteral("D2"), QStringLiteral("新留言"));
  otherWriter(QJsonArray{QJsonArray{"set", "B2", "139"}});
  kh.save();
  EXPECT_EQ(stored().value("B2"), "139");
  EXPECT_EQ(stored().value("D2"), "新留言");
  EXPECT_TRUE(standbyCopies("changed-elsewhere").isEmpty()) << "no conflict";
}

TEST_F(WritersTest, WriterKilledWhileHoldingTheLockIsTakenOver)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户']]");
  QProcess holder;
  holder.start(QStringLiteral(VELINDE_WRITER), {"hold", kWorkbook});
  ASSERT_TRUE(holder.waitForReadyRead(60000));
  holder.kill(); // SIGKILL: no chance to remove its lock
  ASSERT_TRUE(holder.waitForFinished(60000));
  // Makes sure that the killed process really left its lock file, or the save below would have
  // nothing to take over.
  ASSERT_TRUE(QFileInfo::exists(WorkbookLock::pathFor(kWorkbook)));

  KeHuGuanLi kh(kWorkbook);
  // However long a takeover by age would take, a dead process is seen at once.
  kh.setLockTiming({std::chrono::seconds(30), std::chrono::hours(1)});
  kh.ws->assign(QStringLiteral("D2"), QStringLiteral("接着写"));
  // With an age limit of an hour and a wait of only 30 seconds, this succeeds only if the holder's
  // death is noticed.
  kh.save();
  EXPECT_EQ(stored().value("D2"), "接着写");
  EXPECT_TRUE(mentions("took over the lock"));
  EXPECT_FALSE(QFileInfo::exists(WorkbookLock::pathFor(kWorkbook))) << "released after the save";
}

TEST_F(WritersTest, LockOfAnotherHostIsTakenOverOnceItStandsUnchanged)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','经理','老客户']]");
  // Written by hand under another host's name, so the takeover has to rest on age, unlike the test
  // above where the holder ran on this machine.
  writeFile(WorkbookLock::pathFor(kWorkbook), "host=elsewhere-不在了\npid=4242\ntime=2026-01-01T00:00:00Z\ntoken=1\n");
  KeHuGuanLi kh(kWorkbook);
  kh.ws->assign(QStringLiteral("D2"), QStringLiteral("接着写"));
  // Too short a wait to see it age: fails, and the edit stays pending.
  kh.setLockTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(300)});
  // With no waiting time the save fails although the age limit is just 300 ms: a lock must first
  // be seen to stand unchanged for that long.
  EXPECT_THROW(kh.save(), WorkbookError);
  EXPECT_TRUE(kh.hasUnsavedChanges());
  // Waiting longer than the lock's age limit: taken over.
  kh.setLockTiming({std::chrono::seconds(60), std::chrono::milliseconds(300)});
  kh.save();
  EXPECT_EQ(stored().value("D2"), "接着写");
  EXPECT_FALSE(kh.hasUnsavedChanges());
}

// Each round writes a value of its own to a cell of its own, so the final file shows exactly which
// writes survived. Any two saves that overwrite each other's version instead of merging leave at
// least one cell wrong.
TEST_F(WritersTest, FourProcessesEditingAtOnceLoseNothing)
{
  const int writers = 4;
  const int rounds = 24; // 3 customers x 8 labels each
  QString rows = QStringLiteral("[['微信'");
  for (int l = 1; l <= 8; ++l)
    rows += QStringLiteral(",'标签%1'").arg(l);
  rows += QStringLiteral("]");
  for (int w = 0; w < writers; ++w)
    for (int k = 0; k < 3; ++k)
      rows += QStringLiteral(",['写手%1-%2']").arg(w).arg(k);
  // `rows` starts with two brackets, one for the outer list and one for the label row. mid(1)
  // drops the outer one, which is then put back together with its closing bracket.
  makeWorkbook("[" + rows.mid(1) + "]");

  std::vector<std::unique_ptr<QProcess>> processes;
  for (int w = 0; w < writers; ++w) {
    processes.push_back(std::make_unique<QProcess>());
    processes.back()->start(QStringLiteral(VELINDE_WRITER),
                            {"edit", kWorkbook, QString::number(w), QString::number(rounds), QStringLiteral("5")});
  }
  for (int w = 0; w < writers; ++w) {
    QProcess &p = *processes[static_cast<size_t>(w)];
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // A process may end normally with edits still waiting for the lock; this output shows that
    // none were left.
    EXPECT_TRUE(p.readAllStandardOutput().contains("pending=0"));
  }

  KeHuGuanLi kh(kWorkbook);
  ASSERT_TRUE(kh.isReadable());
  const QStringList labels = kh.getLabel();
  QMap<QString, int> rowOf;
  for (int r = 2; r <= kh.getRow(); ++r) {
    const QString name = kh.ws->cell(r, 1).text;
    // Two writers adding rows at once could duplicate a customer, and the map would hide it by
    // keeping the later row.
    EXPECT_FALSE(rowOf.contains(name)) << "one row per customer: " << name.toStdString();
    rowOf.insert(name, r);
  }
  int lost = 0;
  for (int w = 0; w < writers; ++w) {
    for (int round = 0; round < rounds; ++round) {
      // Round 7 of writer 2, for example, wrote w2r7 for customer 写手2-1 (7 % 3 = 1) under 标签3 (7 /
      // 3 + 1 = 3). The 24 rounds thus cover the 3 x 8 cells once each.
      const QString value = QStringLiteral("w%1r%2").arg(w).arg(round);
      const int r = rowOf.value(QStringLiteral("写手%1-%2").arg(w).arg(round % 3));
      // indexOf() counts from 0 and sheet columns from 1, hence the added one.
      const int c = labels.indexOf(QStringLiteral("标签%1").arg(round / 3 + 1)) + 1;
      lost += kh.ws->cell(r, c).text != value;
      if (round % 5 == 4) {
        // Rounds 4, 9, 14 and 19 also added a new customer with the round's value in column 2. A
        // name that isn't in the map gives 0, which is no data row, as those start at 2.
        const int added = rowOf.value(QStringLiteral("新客%1-%2").arg(w).arg(round));
        lost += added == 0 || kh.ws->cell(added, 2).text != value;
      }
    }
  }
  EXPECT_EQ(lost, 0);
  // 12 customers from the start and 4 x (24 / 5 = 4) added ones make 28; a higher number would
  // mean rows that nobody asked for.
  EXPECT_EQ(rowOf.size(), writers * 3 + writers * (rounds / 5));
  EXPECT_EQ(stored().value(QStringLiteral("B%1").arg(rowOf.value("写手3-0"))), "w3r0") << "openpyxl reads the result";
  EXPECT_FALSE(QFileInfo::exists(WorkbookLock::pathFor(kWorkbook)));
}
