// The first start of an installed panel: a missing workbook starts with the
// example labels, the user is told where it is, and a user's file is never
// replaced. And a panel asked to end by a signal closes as by its button.
#include "codes/code_ui_main.h"
#include "codes/app/firststart.h"
#include "codes/app/termination.h"
#include "tests/harness/tableview.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
const QStringList kLaunched = {QStringLiteral("velinde"), kExampleWorkbookOption};

TEST(FirstStart, AMissingWorkbookStartsWithTheExampleLabelsAndTheUserIsToldWhere)
{
  WorkingFolder folder;
  DiagnosticCapture capture;
  ASSERT_TRUE(startExampleWorkbookIfAsked(kLaunched, kWorkbook));
  const QString where = QDir::current().absoluteFilePath(kWorkbook);
  EXPECT_EQ(capture.lines, QStringList{"a new customer workbook with example labels: " + where});

  // As a spreadsheet program sees it: the labels in row 1, nothing else, frozen at B2.
  EXPECT_EQ(QString::fromUtf8(runPythonCode(QStringLiteral("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                           "print([c.value for c in ws[1]], ws.max_row, ws.freeze_panes)\n"),
                                            {kWorkbook})
                                  .trimmed())
                .toStdString(),
            "['微信', '姓', '名', None, '职位', '留言', '手机号', '家庭住址', '评分'] 1 B2");

  // The panel shows them, with the note above its table.
  auto *window = new QMainWindow;
  Ui_MainWindow ui;
  ui.setupUi(window);
  PanelOptions options;
  options.startWatcher = false;
  {
    Init_window_main panel(window, &ui, options);
    showNewWorkbookNote(&ui, kWorkbook);
    ASSERT_EQ(testutil::rowCount(ui.tabw_main), 9);
    EXPECT_EQ(testutil::cellText(ui.tabw_main, 0, 0), "微信");
    EXPECT_EQ(testutil::cellText(ui.tabw_main, 8, 0), "评分");
    const auto *note = window->findChild<QLabel *>(QStringLiteral("lb_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QDir::toNativeSeparators(where))) << note->text().toStdString();
    EXPECT_EQ(ui.verticalLayout->indexOf(const_cast<QLabel *>(note)), 0);
  }
  delete window;
}

TEST(FirstStart, AUsersFileIsNeverReplaced)
{
  const struct
  {
    const char *what;
    QByteArray bytes;
  } files[] = {
      {"a workbook of their own", QByteArray()}, // written with openpyxl below
      {"a file that is no workbook", QByteArray("not a workbook at all")},
      {"an empty file", QByteArray()},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(file.what);
    WorkingFolder folder;
    if (QByteArray(file.what) == "a workbook of their own")
      runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.append(['名字', '备注'])\n"
                                   "wb.save(sys.argv[1])\n"),
                    {kWorkbook});
    else
      writeFile(kWorkbook, file.bytes);
    const QByteArray before = readFile(kWorkbook);
    DiagnosticCapture capture;
    EXPECT_FALSE(startExampleWorkbookIfAsked(kLaunched, kWorkbook));
    EXPECT_EQ(readFile(kWorkbook), before);
    EXPECT_TRUE(capture.lines.isEmpty()) << capture.lines.join('\n').toStdString();
  }
}

TEST(FirstStart, OnlyTheLauncherAsksForTheExample)
{
  WorkingFolder folder;
  EXPECT_FALSE(startExampleWorkbookIfAsked({QStringLiteral("velinde")}, kWorkbook));
  EXPECT_FALSE(QFileInfo::exists(kWorkbook));
}

TEST(FirstStart, TheStyleSheetAndIconAreLaidOutFromTheProgramsFolderOnlyWhenMissing)
{
  WorkingFolder folder;
  QTemporaryDir installed;
  QDir(installed.path()).mkpath("qss");
  writeFile(installed.filePath("qss/main.qss"), "installed style");
  writeFile(installed.filePath("logo.ico"), "installed icon");

  // A user's own style sheet stays; the missing icon comes.
  QDir().mkpath("qss");
  writeFile("qss/main.qss", "the user's style");
  DiagnosticCapture capture;
  layOutInstalledFiles(installed.path());
  EXPECT_EQ(readFile("qss/main.qss"), "the user's style");
  EXPECT_EQ(readFile("logo.ico"), "installed icon");

  // A fresh data folder gets both; a program's folder without them lays out nothing.
  QDir().remove("qss/main.qss");
  QDir().rmdir("qss");
  layOutInstalledFiles(installed.path());
  EXPECT_EQ(readFile("qss/main.qss"), "installed style");
  QTemporaryDir empty;
  QDir().remove("logo.ico");
  layOutInstalledFiles(empty.path());
  EXPECT_FALSE(QFileInfo::exists("logo.ico"));
  EXPECT_TRUE(capture.lines.isEmpty()) << capture.lines.join('\n').toStdString();
}

TEST(FirstStart, AWorkbookThatCannotBeWrittenIsReportedAndThePanelGoesOn)
{
  WorkingFolder folder;
  // A file where the folder should be: the workbook cannot be stored.
  QDir().rmdir(QStringLiteral("datas"));
  writeFile(QStringLiteral("datas"), "in the way");
  DiagnosticCapture capture;
  EXPECT_FALSE(startExampleWorkbookIfAsked(kLaunched, kWorkbook));
  ASSERT_FALSE(capture.lines.isEmpty());
  EXPECT_TRUE(capture.lines.last().startsWith("cannot start the example workbook")) << capture.lines.join('\n').toStdString();
}

#ifndef _WIN32
TEST(FirstStart, ASignalToEndClosesTheWindowAsItsButtonWould)
{
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    closeOnTermination(window);
    DiagnosticCapture capture;
    std::raise(signalNumber);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(capture.lines, QStringList{QStringLiteral("asked to end (signal %1): closing the panel").arg(signalNumber)});
    delete window.data();
  }
}
#endif

} // namespace
