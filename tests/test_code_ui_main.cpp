// The side panel over real workbook files, offscreen: what it shows, what it
// stores and when, and how it closes.
#include "codes/app/panelmenu.h"
#include "codes/app/stylesheet.h"
#include "codes/app/waitingforchat.h"
#include "codes/code_ui_main.h"
#include "codes/support/diagnostic.h"
#include "codes/panel/noticebox.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/tableview.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// A relative path: the Python helpers, the file checks and the panel meet at the same workbook
// because they resolve it against the same working directory.
const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");

// Tests here mostly follow one order: makeWorkbook() puts the file on disk, start() opens the
// panel over it, findCustomer() selects a row, edit() changes it and stored() looks at the result.
// The workbook has to be written before start(), because the labels are already in the table once
// the panel is open.
class PanelTest : public PanelHarness
{
protected:
  // Writes the workbook with openpyxl: `rows` is a Python list of rows.
  void makeWorkbook(const QString &rows)
  {
    // `rows` is pasted in as Python source, not passed as data, so a test may use a comprehension
    // or `datetime.datetime(...)`, which is why datetime is imported. The path travels separately
    // as sys.argv[1] and needs no quoting.
    runPythonCode(QStringLiteral("import sys, datetime, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                 "for r in %1: ws.append(r)\nwb.save(sys.argv[1])\n")
                      .arg(rows),
                  {kWorkbook});
  }

  // Opens with the default options; a test that needs others calls openPanel(options) itself.
  void start() { openPanel(); }

  QTableView *table() const { return ui.tabw_main; }
  // The table is the sheet's row turned on its side: table row r, counted from 0, is sheet column
  // r + 1. So value(3) is column D and edit(4, ...) lands in column E.
  QString value(int row) const { return cellText(table(), row, 1); }
  QString label(int row) const { return cellText(table(), row, 0); }
  QColor colour(int row, int column = 1) const { return cellColour(table(), row, column); }

  // A user's edit of a value, committed.
  void edit(int row, const QString &text) { editCell(table(), row, 1, text); }

  // What openpyxl reads from the file: {"A2": [type, value], ...}.
  QJsonObject stored() const
  {
    // Reads the file on disk, not the panel's memory, so it shows what was really saved at the
    // moment of the call. Take a new one after each edit that matters.
    return QJsonDocument::fromJson(runPython(QStringLiteral("dump.py"), {kWorkbook})).object().value("cells").toObject();
  }
  // A reference the file lacks gives "", just as a cell with empty text does. Tests that must tell
  // the two apart reopen the workbook with KeHuGuanLi and compare the CellValue.
  static QString cell(const QJsonObject &cells, const QString &ref) { return cells.value(ref).toArray().at(1).toString(); }
  // The type letters are openpyxl's: "s" for text, "f" for a formula.
  static QString type(const QJsonObject &cells, const QString &ref) { return cells.value(ref).toArray().at(0).toString(); }
};

// A Python list literal for the heading row, spliced into the argument of makeWorkbook(). Its five
// labels fill columns A to E, so customers start at sheet row 2.
const QString kLabels = QStringLiteral("['微信','姓','名','职位','留言']");

// Stands in for the desktop's file opener.
class UrlRecorder : public QObject
{
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  // QDesktopServices finds this by the name "open" at run time, so it has to stay a slot taking
  // one QUrl; a rename here must be repeated in each setUrlHandler() call.
  void open(const QUrl &url) { urls << url; }
};

} // namespace

TEST_F(PanelTest, StartsAtTheRightEdgeAlwaysOnTopWithTheLabels)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户']]");
  start();
  // Before any chat, whole at the primary screen's top right, saying what
  // it waits for; on a real window manager, with its frame:
  // tests/e2e/test_edgehandle_x11.cpp.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // The frame is measured, not just the client area, so a title bar or border that stuck out of
  // the screen would fail as well.
  EXPECT_TRUE(available.contains(window->frameGeometry()));
  EXPECT_EQ(window->frameGeometry().topRight(), available.topRight());
  EXPECT_EQ(window->width(), 232);
  const auto *waiting = window->findChild<QLabel *>("lb_waiting");
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->text(), "正在等待聊天窗口:打开微信、企业微信、钉钉、千牛或QQ的聊天窗口,面板会停靠在它的右边。"
                             "面板隐藏时,点击屏幕右边的小把手(或托盘图标)即可找回。");
  // indexOf() takes a non-const pointer, hence the cast; the label is not changed.
  EXPECT_EQ(ui.verticalLayout->indexOf(const_cast<QLabel *>(waiting)), 0) << "above the table";
  EXPECT_TRUE(waiting->wordWrap());
  EXPECT_EQ(window->windowTitle(), "Velinde");
  // Qt adds the title and system menu that a close button needs; no other
  // button is there.
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  // The three flags are tested as one mask, so a single one of them being set is enough to fail.
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
  EXPECT_TRUE(window->isWindow());
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(panel->ownWindow(), window->winId());

  EXPECT_EQ(table()->model()->rowCount(), 5);
  EXPECT_EQ(table()->model()->columnCount(), 2);
  EXPECT_TRUE(table()->horizontalHeader()->isHidden());
  EXPECT_TRUE(table()->verticalHeader()->isHidden());
  EXPECT_TRUE(table()->wordWrap());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(value(i), "");
  EXPECT_EQ((QStringList{label(0), label(1), label(4)}), (QStringList{"微信", "姓", "留言"}));
  // Sheet rows count from 1, so 0 is free to mean that no customer is shown.
  EXPECT_EQ(panel->table().rowSelection(), 0);
  EXPECT_EQ(ui.bt_excel->text(), "Excel表");
  EXPECT_EQ(ui.bt_kjyj->text(), "快捷语句");
  EXPECT_EQ(ui.bt_excel->toolTip(), "你可以打开excel表格然后多增加几个标签,然后修改后重开软件");
  // Comparing the whole list also proves that opening the panel reported nothing else.
  EXPECT_EQ(diagnostics, QStringList{"text recognition is not set up: the settings name no [ocr] host"});

  // The chat starts at x 0 and reaches to x 300, so the docked panel has its left edge at 300 and
  // its top at the chat's top, 0. Docking also removes the waiting label.
  panel->move_window(0, 0, 300, 400, true); // the first chat docks it
  EXPECT_EQ(window->findChild<QLabel *>("lb_waiting"), nullptr);
  EXPECT_EQ(window->pos(), QPoint(300, 0));
}

TEST(WaitingForChat, APanelStartsAtTheScreensTopRightAndNoTallerThanTheScreen)
{
  struct Case
  {
    const char *name;
    QRect available;
    QSize frame;
    QRect expected;
  };
  // The width and height are first cut to the available area, then the left edge is the area's
  // left plus its width minus the panel's width. With room enough that is 1920 - 234 = 1686. On
  // the second screen it is 1920 + 1280 - 234 = 2966, with the top at 40, below the taskbar. On
  // the laptop the height drops from 580 to 512, and on the narrow screen the width drops from 234
  // to 200, which puts the left edge at 0.
  const std::vector<Case> cases = {
      {"room enough", {0, 0, 1920, 1040}, {234, 580}, {1686, 0, 234, 580}},
      {"a laptop at 150%", {0, 0, 911, 512}, {234, 580}, {677, 0, 234, 512}},
      {"a taskbar on top, a second screen", {1920, 40, 1280, 984}, {234, 580}, {2966, 40, 234, 580}},
      {"a screen narrower than the panel", {0, 0, 200, 300}, {234, 580}, {0, 0, 200, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QRect placed = WaitingForChat::placeFor(c.available, c.frame);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.available.contains(placed));
  }
}

TEST_F(PanelTest, TabLeavesTheTableForTheButtonsAndAltKeysPressThem)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户']]");
  PanelOptions options;
  options.startWatcher = false; // no chat in front would hide the panel
  openPanel(options);
  auto *menu = new PanelMenu(window, ui.verticalLayout, false); // as without a tray; goes with the window
  window->show();
  window->activateWindow();
  // Without an active window QApplication::focusWidget() is null, and the Tab presses below would
  // have no widget to go to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  panel->findCustomer("张三");
  table()->setFocus();
  auto *menuButton = window->findChild<QWidget *>("bt_menu");
  ASSERT_NE(menuButton, nullptr);
  // Focus starts in the table, and the list ends with the table again, so the loop proves a closed
  // circle: Tab gets out of the table and also comes back to it. Each press goes to the widget
  // that the previous one reached.
  const QList<QWidget *> order = {ui.bt_excel, ui.bt_kjyj, menuButton, table()};
  for (QWidget *next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  // What a screen reader finds: each button with its key.
  for (const auto &[button, key] :
       {std::pair<QWidget *, const char *>{ui.bt_excel, "Alt+E"}, {ui.bt_kjyj, "Alt+K"}, {menuButton, "Alt+M"}}) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->text(QAccessible::Description).contains(QString::fromLatin1(key))) << key;
  }
  UrlRecorder opener; // nothing opens for real
  QDesktopServices::setUrlHandler("file", &opener, "open");
  QTest::keySequence(window, QKeySequence(QStringLiteral("Alt+E")));
  // A button's key presses it as a click does, shown for a moment first.
  EXPECT_TRUE(QTest::qWaitFor([&] { return opener.urls.size() == 1; }, 5000)) << "Alt+E: Excel表";
  // The handler refers to a local object, so it is taken away as soon as the key press has been
  // seen.
  QDesktopServices::unsetUrlHandler("file");
  // The starting state for the two toggles: the wait after the first Alt+K could otherwise succeed
  // without the key doing anything.
  EXPECT_FALSE(panel->phrasePanelOpen());
  QTest::keySequence(window, QKeySequence(QStringLiteral("Alt+K")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->phrasePanelOpen(); }, 5000)) << "Alt+K: 快捷语句";
  // Where the phrases take the table's place, Alt+K is the way back.
  QTest::keySequence(window, QKeySequence(QStringLiteral("Alt+K")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->phrasePanelOpen(); }, 5000)) << "Alt+K again: back to the customer";
  // The menu's button opens its menu as a click does (a nested loop here).
  EXPECT_EQ(qobject_cast<QToolButton *>(menuButton)->shortcut(), QKeySequence(QStringLiteral("Alt+M")));
  Q_UNUSED(menu);
}

TEST_F(PanelTest, FormHasTheGivenLayout)
{
  // The generated form is set up on a bare window, with no panel code run. That is why the title
  // is still "MainWindow" and the table is item 0, while in a running panel the waiting label
  // takes that place.
  QMainWindow form;
  Ui_MainWindow layout;
  layout.setupUi(&form);
  EXPECT_EQ(form.objectName(), "MainWindow");
  EXPECT_EQ(form.size(), QSize(232, 555));
  EXPECT_EQ(form.windowTitle(), "MainWindow");
  EXPECT_EQ(layout.hbox_main->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(layout.hbox_main->spacing(), 2);
  EXPECT_EQ(layout.verticalLayout->spacing(), 2);
  EXPECT_EQ(layout.hbox_main->itemAt(0)->layout(), layout.verticalLayout);
  EXPECT_EQ(layout.verticalLayout->itemAt(0)->widget(), layout.tabw_main);
  EXPECT_EQ(layout.verticalLayout->itemAt(1)->widget(), layout.bt_excel);
  EXPECT_EQ(layout.verticalLayout->itemAt(2)->widget(), layout.bt_kjyj);

  // The help text: ten paragraphs in 11 pt, with its colours and bold runs.
  QTextDocument help;
  // The tooltip is parsed as rich text, so the checks below compare the formatting a user sees and
  // do not depend on how the HTML is written.
  help.setHtml(layout.tabw_main->toolTip());
  ASSERT_EQ(help.blockCount(), 10);
  struct Run
  {
    int paragraph;
    QString text;
    QString colour; // empty: the default
    bool bold;
  };
  // Paragraphs count from 0. The texts are whole fragments, including the spaces in " #蓝色 ", since
  // a fragment is a stretch of text with one format.
  const std::vector<Run> runs = {
      {0, "使用说明:", "#ff0000", true},
      {1, "1.", "", true},
      {1, "excel表格", "#0000ff", false},
      {1, "标签", "#0000ff", false},
      {3, "Excel表", "#0000ff", false},
      {5, "内容", "#0000ff", false},
      {8, "2月1号跟王总吃饭#红色", "#ff0000", false},
      {9, "#红色", "#dc143c", false},
      {9, " #蓝色 ", "#0000ff", false},
      {9, "#茶色 ", "#cd853f", false},
      {9, "#草色", "#7fff00", false},
  };
  for (const Run &run : runs) {
    SCOPED_TRACE(run.text.toStdString());
    bool found = false;
    for (auto it = help.findBlockByNumber(run.paragraph).begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // The match is exact: if a colour began or ended one character off, the fragment's text
      // would differ and `found` would stay false.
      if (fragment.text() != run.text)
        continue;
      found = true;
      const QTextCharFormat format = fragment.charFormat();
      EXPECT_EQ(format.fontPointSize(), 11);
      EXPECT_EQ(format.fontWeight() > QFont::Normal, run.bold);
      if (!run.colour.isEmpty()) {
        EXPECT_EQ(format.foreground().color().name(), run.colour);
      }
    }
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(help.findBlockByNumber(2).text().startsWith("例如: 微信|姓|名||职位|留言|手机号|家庭住址|评分 等等"));
  EXPECT_EQ(help.findBlockByNumber(6).text(), "4.快捷语句(顾名思义就是可以存储一些常用的语句,支持使用变量)");
}

TEST_F(PanelTest, DuplicateKeysShowAndWriteTheUpperRow)
{
  // 张三 is in sheet rows 2 and 4 with 李四 between them, and the fourth column, D, tells the two
  // apart: "上" above, "下" below. The lookup stops at row 2, and the edit must change D2 and leave
  // D4 alone.
  makeWorkbook("[" + kLabels + ", ['张三','张','三','上','x'], ['李四'], ['张三','张','三','下','y']]");
  start();
  panel->findCustomer("张三");
  EXPECT_EQ(panel->table().rowSelection(), 2);
  EXPECT_EQ(value(3), "上");
  edit(3, "总监");
  const QJsonObject cells = stored();
  EXPECT_EQ(cell(cells, "D2"), "总监");
  EXPECT_EQ(cell(cells, "D4"), "下");
}

TEST_F(PanelTest, NewNameBecomesTheLastRow)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户']]");
  start();
  panel->findCustomer("王五");
  EXPECT_EQ(panel->table().rowSelection(), 3);
  // The sheet had two rows, the labels and 张三, so the new customer is row 3 and the workbook's row
  // count grows to match.
  EXPECT_EQ(panel->workbook().getRow(), 3);
  EXPECT_EQ(label(0), "微信");
  EXPECT_EQ(value(0), "王五");
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(value(i), "");
  const QJsonObject cells = stored();
  EXPECT_EQ(cell(cells, "A3"), "王五");
  // The rest of the labelled columns hold empty text.
  KeHuGuanLi reread(kWorkbook);
  for (int column = 2; column <= 5; ++column)
    EXPECT_EQ(reread.ws->cell(3, column), (CellValue{CellValue::Kind::Text, ""}));
}

TEST_F(PanelTest, ColourKeywordsColourValuesAndLabels)
{
  makeWorkbook("[['微信','备注#绿色','留言','日程'], ['张三','普通','2月1号跟王总吃饭#红色','#红色 与 #蓝色']]");
  start();
  EXPECT_EQ(colour(1, 0), QColor(0, 255, 0)) << "a label with a keyword is coloured too";
  panel->findCustomer("张三");
  EXPECT_EQ(colour(2), QColor(220, 20, 60));
  EXPECT_EQ(colour(3), QColor(0, 0, 255)) << "the last keyword in table order wins";
  EXPECT_EQ(colour(1, 0), QColor(0, 255, 0));
  // Counted from here, so that whatever showing the customer may have written does not matter to
  // the check on the edit.
  const int writes = panel->workbook().writeCount();

  edit(1, "要回访#橙色");
  EXPECT_EQ(colour(1), QColor(255, 165, 0));
  EXPECT_EQ(panel->workbook().writeCount(), writes + 1) << "the edit is written once";
  edit(1, "已回访");
  EXPECT_EQ(colour(1), QColor(255, 165, 0)) << "a colour stays when its keyword is edited away";
  EXPECT_EQ(cell(stored(), "B2"), "已回访");
}

TEST_F(PanelTest, EditCommittedWhileAHandOverWaitsStaysWithItsCustomer)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户'], ['李四','李','四','','']]");
  start();
  panel->findCustomer("张三");
  NameRead read;
  read.name = "李四";
  emit panel->watcherSignals()->name_sg(read); // queued: waits for the event loop
  edit(4, "张三的新留言");
  EXPECT_EQ(panel->table().rowSelection(), 2);
  // Only now is the queued name delivered and the selection moves from sheet row 2 to row 3. The
  // edit was committed before that, so it must be found in E2, and E3 must not receive it.
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->table().rowSelection(), 3);
  EXPECT_EQ(value(4), "");
  const QJsonObject cells = stored();
  EXPECT_EQ(cell(cells, "E2"), "张三的新留言");
  EXPECT_NE(cell(cells, "E3"), "张三的新留言");
}

TEST_F(PanelTest, LabelEditsAreNeverWritten)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户']]");
  start();
  panel->findCustomer("张三");
  // editCell() returns false when the cell takes no edit; the missing ItemIsEditable flag on
  // column 0 is what the next line checks.
  EXPECT_FALSE(editCell(table(), 3, 0, "头衔")) << "labels are not edited here";
  EXPECT_FALSE(table()->model()->flags(table()->model()->index(3, 0)).testFlag(Qt::ItemIsEditable));
  EXPECT_EQ(cell(stored(), "D1"), "职位");
  panel->findCustomer("张三");
  EXPECT_EQ(label(3), "职位") << "the next fill restores the label";
}

TEST_F(PanelTest, ShownValuesAreWrittenBackAsText)
{
  // A number and a date become text; trailing cells the row lacks become
  // empty text.
  makeWorkbook("[" + kLabels + ", ['张三', 13800138000, datetime.datetime(2024, 1, 2, 3, 4, 5)]]");
  start();
  // Showing the customer is enough to cause the write; there is no edit in this test.
  panel->findCustomer("张三");
  EXPECT_EQ(value(1), "13800138000");
  EXPECT_EQ(value(2), "2024-01-02 03:04:05");
  EXPECT_EQ(value(3), "");
  const QJsonObject cells = stored();
  EXPECT_EQ(type(cells, "B2"), "s");
  EXPECT_EQ(cell(cells, "B2"), "13800138000");
  EXPECT_EQ(type(cells, "C2"), "s");
  // Reopened because the dump reads "" for a missing cell too. Columns 4 and 5, D2 and E2, were
  // not in the row as written, and must now exist as text cells.
  KeHuGuanLi reread(kWorkbook);
  EXPECT_EQ(reread.ws->cell(2, 4), (CellValue{CellValue::Kind::Text, ""}));
  EXPECT_EQ(reread.ws->cell(2, 5), (CellValue{CellValue::Kind::Text, ""}));
}

TEST_F(PanelTest, TwentyEightLabelsWriteToAAAndAB)
{
  makeWorkbook(QStringLiteral("[[f'标签{i}' for i in range(1, 29)], ['张三']]"));
  start();
  ASSERT_EQ(rowCount(table()), 28);
  panel->findCustomer("张三");
  // Columns A to Z cover the first 26 labels. Table row 26 is sheet column 27, which is AA, and
  // table row 27 is column 28, AB. A column name built from a single letter would fail here.
  edit(26, "第27列");
  edit(27, "第28列");
  const QJsonObject cells = stored();
  EXPECT_EQ(cell(cells, "AA2"), "第27列");
  EXPECT_EQ(cell(cells, "AB2"), "第28列");
}

TEST_F(PanelTest, OnAnEmptySheetTheFirstNameBecomesRowOne)
{
  start(); // no workbook file at all
  EXPECT_EQ(rowCount(table()), 1);
  EXPECT_EQ(label(0), "");
  // With nothing in the sheet the name is appended as row 1, which is also the row the labels come
  // from, so the same cell A1 shows up as both label and value.
  panel->findCustomer("甲");
  EXPECT_EQ(panel->table().rowSelection(), 1);
  EXPECT_EQ(label(0), "甲");
  EXPECT_EQ(value(0), "甲");
  panel->findCustomer("甲");
  EXPECT_EQ(panel->table().rowSelection(), 2) << "the lookup skips row 1, so the name is appended again";
  panel->findCustomer("甲");
  EXPECT_EQ(panel->table().rowSelection(), 2);
  // Three lookups leave two rows: the first fills A1, the second finds nothing from row 2 on and
  // fills A2, and the third finds A2.
  const QJsonObject cells = stored();
  EXPECT_EQ(cell(cells, "A1"), "甲");
  EXPECT_EQ(cell(cells, "A2"), "甲");
  EXPECT_FALSE(cells.contains("A3"));
}

TEST_F(PanelTest, EditsWithNoCustomerShownAreNotStored)
{
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户']]");
  const QByteArray before = readFile(kWorkbook);
  start();
  // The colour is applied to the table even though there is no row to store the text in; the file
  // must stay the same byte for byte.
  edit(1, "无主#蓝色");
  EXPECT_EQ(colour(1), QColor(0, 0, 255));
  EXPECT_EQ(readFile(kWorkbook), before);
  EXPECT_FALSE(diagnostics.isEmpty()) << "the failed save is reported";
}

TEST_F(PanelTest, ChatNamesAreStoredAsTextWhateverTheyLookLike)
{
  makeWorkbook("[" + kLabels + "]");
  start();
  // The sheet holds only the labels, so this name becomes A2 and "#N/A" below becomes A3. Written
  // by the ordinary cell rules, the first would turn into a formula, as "=1+1" does in B2.
  panel->findCustomer("=HYPERLINK(\"http://example.invalid\",\"点我\")");
  edit(1, "=1+1");
  panel->findCustomer("#N/A");
  const QJsonObject cells = stored();
  EXPECT_EQ(type(cells, "A2"), "s");
  EXPECT_EQ(cell(cells, "A2"), "=HYPERLINK(\"http://example.invalid\",\"点我\")");
  EXPECT_EQ(type(cells, "B2"), "f") << "other cells keep the write rules";
  EXPECT_EQ(type(cells, "A3"), "s");
  EXPECT_EQ(cell(cells, "A3"), "#N/A");
}

TEST_F(PanelTest, ShowingACustomerWritesAtMostOnceAndOnlyWhenSomethingChanged)
{
  makeWorkbook("[" + kLabels + ", ['张三', 138, '三', '经理', '老客户'], ['李四','李','四','','']]");
  start();
  panel->findCustomer("张三");
  EXPECT_EQ(panel->workbook().writeCount(), 1) << "the number becomes text: one write for the whole fill";
  panel->findCustomer("张三");
  EXPECT_EQ(panel->workbook().writeCount(), 1) << "the row already holds what the table shows";
  // 李四's cells are all text already, so switching to this customer costs no write.
  panel->findCustomer("李四");
  EXPECT_EQ(panel->workbook().writeCount(), 1);
  edit(4, "新留言");
  EXPECT_EQ(panel->workbook().writeCount(), 2) << "an edit is written at once";
  // The same text again is not a change, so the count must stay at 2.
  edit(4, "新留言");
  EXPECT_EQ(panel->workbook().writeCount(), 2);
}

TEST_F(PanelTest, AScreenReaderMeetsEachCustomerWhole)
{
  // A screen reader learns of changes through the view, which learns of them
  // from the model's notifications: what the table holds at each of them is
  // what could be read out at that moment.
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户'], ['李四','李','四', 138, '']]");
  start();
  // A copy of the whole value column at the moment of the call; comparing whole columns is what
  // reveals a half-filled table.
  auto shown = [this] {
    QStringList values;
    for (int r = 0; r < rowCount(table()); ++r)
      values << cellText(table(), r, 1);
    return values;
  };
  QVector<QStringList> heard;
  QAbstractItemModel *model = table()->model();
  const auto listen = [&] { heard.append(shown()); };
  QObject listening; // goes before `heard`, and the connections with it
  // These five signals are the ways the model tells its views of new contents. If the model starts
  // to announce changes through another one, it has to be added here or the test will not hear it.
  QObject::connect(model, &QAbstractItemModel::dataChanged, &listening, listen);
  QObject::connect(model, &QAbstractItemModel::modelReset, &listening, listen);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &listening, listen);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, &listening, listen);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, &listening, listen);
  // Shows a customer first, so that the first case below starts from a full row and a mixture of
  // two customers could be noticed.
  panel->findCustomer("张三");
  struct Case
  {
    QString name;
    QStringList values;
  };
  const std::vector<Case> cases = {
      {"李四", {"李四", "李", "四", "138", ""}}, // written back as text on the way
      {"王五", {"王五", "", "", "", ""}},        // a new customer
      {"张三", {"张三", "张", "三", "经理", "老客户"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QStringList before = shown();
    heard.clear();
    panel->findCustomer(c.name);
    EXPECT_EQ(shown(), c.values);
    EXPECT_TRUE(heard.contains(c.values)) << "the new customer is announced";
    // A notification may find the old customer or the new one, but never a blend, such as 李四's
    // name above values still belonging to 张三.
    for (const QStringList &values : heard)
      EXPECT_TRUE(values == before || values == c.values) << values.join('|').toStdString();
  }
}

TEST_F(PanelTest, UnreadableWorkbookIsShownPlainlyAndNeverOverwritten)
{
  // The file begins with the signature of a zip archive, as a real .xlsx does, but has no valid
  // archive behind it.
  writeFile(kWorkbook, "PK\x03\x04 not really a workbook");
  QDir().mkpath("standby");
  // Backups are named by Unix time in seconds, so the larger number, 1700000500, is the newest one
  // and the one the notice has to name.
  writeFile("standby/1700000000.xlsx", "older");
  writeFile("standby/1700000500.xlsx", "newer");
  const QByteArray before = readFile(kWorkbook);
  start();
  auto *warning = window->findChild<NoticeBox *>("lb_warning");
  ASSERT_NE(warning, nullptr);
  // One line: the file, that nothing is written to it, where the backups are.
  EXPECT_TRUE(warning->text().contains(QDir::toNativeSeparators(QFileInfo(kWorkbook).absoluteFilePath()))) << warning->text().toStdString();
  EXPECT_TRUE(warning->text().contains("不会写入"));
  EXPECT_TRUE(warning->text().contains("1700000500.xlsx")) << "the newest backup is named";
  EXPECT_FALSE(warning->detail().isEmpty());
  panel->findCustomer("张三");
  EXPECT_FALSE(table()->model()->flags(table()->model()->index(0, 1)).testFlag(Qt::ItemIsEditable));
  edit(0, "张三改名");
  EXPECT_EQ(readFile(kWorkbook), before);
  QTest::qWait(2500); // past the retry timer's first round
  EXPECT_FALSE(panel->statusLine()->isShown(StatusCause::WorkbookNotSaved)) << "no second line says it is retrying";
  EXPECT_FALSE(diagnostics.isEmpty());
}

TEST_F(PanelTest, EditsKeptInStandbyAreSaidUntilTheUserHasSeenThem)
{
  makeWorkbook("[" + kLabels + "]");
  QDir().mkpath("standby");
  writeFile("standby/客户信息.unsaved.1700000000.xlsx", "kept");
  writeFile("standby/客户信息.unsaved.1700000900.xlsx", "kept later");
  writeFile("standby/1700000950.xlsx", "a backup, not a copy of edits");
  // The first round closes the panel without answering the notice, the second clicks "知道了". The
  // notice must therefore come up in both rounds and be gone at the start() after the loop.
  for (const char *answer : {"", "知道了"}) {
    SCOPED_TRACE(answer);
    start();
    auto *notice = window->findChild<NoticeBox *>("lb_unsavedCopies");
    ASSERT_NE(notice, nullptr) << "said again after a restart until seen";
    EXPECT_TRUE(notice->text().contains("1700000900")) << notice->text().toStdString();
    // Two, because only the names with ".unsaved." count; the plain backup 1700000950.xlsx is left
    // out although its time is the latest.
    EXPECT_TRUE(notice->text().contains("共 2 份"));
    if (*answer) {
      for (QPushButton *button : notice->findChildren<QPushButton *>())
        if (button->text() == QString::fromUtf8(answer))
          button->click();
    }
    // Ends this run as a restart would: the panel goes first, then the window it worked on, and
    // the next start() builds both anew.
    panel.reset();
    delete window.data();
  }
  start();
  EXPECT_EQ(window->findChild<NoticeBox *>("lb_unsavedCopies"), nullptr) << "seen";
  // Its time is later than that of the copies already acknowledged, so the earlier answer must not
  // silence it.
  writeFile("standby/客户信息.unsaved.1700001000.xlsx", "a new one");
  panel.reset();
  delete window.data();
  start();
  EXPECT_NE(window->findChild<NoticeBox *>("lb_unsavedCopies"), nullptr) << "a new copy is said";
}

TEST_F(PanelTest, DamagedRowIsNotShownAndNothingIsStoredOverIt)
{
  // 李四 is sheet row 3, and the script breaks C3 by giving it an attribute without quotes, which is
  // not well-formed XML. 张三's row 2 comes earlier in the sheet and keeps its bytes.
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户'], ['李四','李','四','','']]");
  // Damage one cell of 李四's row so that it cannot be read.
  runPythonCode(
      QStringLiteral("import sys, zipfile\n"
                     "src = zipfile.ZipFile(sys.argv[1]); parts = {i: src.read(i.filename) for i in src.infolist()}; src.close()\n"
                     "out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                     "for i, data in parts.items():\n"
                     "    if i.filename == 'xl/worksheets/sheet1.xml': data = data.replace(b'<c r=\"C3\"', b'<c s=1 r=\"C3\"')\n"
                     "    out.writestr(i, data)\n"
                     "out.close()\n"),
      {kWorkbook});
  start();
  panel->findCustomer("张三");
  const int writes = panel->workbook().writeCount();
  panel->findCustomer("李四");
  EXPECT_FALSE(diagnostics.isEmpty());
  EXPECT_EQ(panel->table().rowSelection(), 0) << "no customer counts as shown";
  // If 张三 still counted as selected after the failed read, this text would go to E2. The reread
  // below checks that E2 still says "老客户".
  edit(4, "会丢吗");
  EXPECT_EQ(panel->workbook().writeCount(), writes);
  KeHuGuanLi reread(kWorkbook);
  EXPECT_EQ(reread.ws->cell(2, 5).text, "老客户");
}

TEST_F(PanelTest, ClosingBacksTheWorkbookUpByUnixTime)
{
  // With this mask new files get mode 0644 and new folders 0755. The 0600 and 0700 expected at the
  // end can therefore only come from the panel setting them.
  const Umask mask(022);
  makeWorkbook("[" + kLabels + ", ['张三','张','三','经理','老客户']]");
  start();
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  QDir().mkpath("standby");                     // as an earlier version made it, readable by all
  // The backup is named by the second in which the window closes, which is not known yet, so stale
  // files are laid out for three possible seconds.
  for (qint64 t = before; t <= before + 2; ++t) // a stale file of the same name is replaced
    writeFile(QStringLiteral("standby/%1.xlsx").arg(t), "old");
  // Closing ends the event loop by itself.
  QTimer::singleShot(0, window.data(), &QWidget::close);
  QObject guard;
  // Ends the loop with 1 if closing has not ended it within five seconds, so a hang becomes a
  // failed check. The timer is bound to `guard` and cannot fire once the test is over.
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  QStringList copies;
  // The stale files hold "old", so only a fresh backup equals the workbook, and exactly one is
  // expected.
  for (qint64 t = before; t <= after; ++t)
    if (readFile(QStringLiteral("standby/%1.xlsx").arg(t)) == readFile(kWorkbook))
      copies << QString::number(t);
  ASSERT_EQ(copies.size(), 1);
  // The copy and its folder are the user's alone; the workbook is left as it was.
  EXPECT_EQ(fileMode(QStringLiteral("standby/%1.xlsx").arg(copies.first())), 0600);
  EXPECT_EQ(fileMode(QStringLiteral("standby")), 0700);
  EXPECT_EQ(fileMode(kWorkbook), 0644);
  // Deletion on close is deferred to an event loop. That loop has ended, so the pending deletions
  // are delivered by hand before the guarded pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull()) << "the window is deleted on close";
}

TEST_F(PanelTest, ExcelButtonOpensTheWorkbookWithTheDesktop)
{
  makeWorkbook("[" + kLabels + "]");
  start();
  UrlRecorder opener;
  QDesktopServices::setUrlHandler("file", &opener, "open");
  ui.bt_excel->click();
  // From here a click takes the desktop's real route again, which the second half of the test
  // relies on.
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(opener.urls.size(), 1);
  EXPECT_EQ(opener.urls.first().toLocalFile(), QDir::current().absoluteFilePath(kWorkbook));
  EXPECT_TRUE(panel->statusLine()->flashed().isEmpty());

  // A desktop with no program for it: said under the buttons, with the path.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "/nonexistent"); // no xdg-open to hand the file to
  ui.bt_excel->click();
  qputenv("PATH", path);
  const QString said = panel->statusLine()->flashed();
  EXPECT_TRUE(said.contains("没能打开客户表格")) << said.toStdString();
  EXPECT_TRUE(said.contains(QDir::toNativeSeparators(QDir::current().absoluteFilePath(kWorkbook)))) << said.toStdString();
}

TEST_F(PanelTest, StyleSheetIsAppliedOrReportedMissing)
{
  QWidget plain;
  // No qss/main.qss exists yet and no panel has been opened, so the single diagnostic can only be
  // about the missing style sheet.
  applyStyleSheet(&plain);
  EXPECT_TRUE(plain.styleSheet().isEmpty());
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("qss/main.qss"));

  QDir().mkpath("qss");
  writeFile("qss/main.qss", "QPushButton { padding: 5px; }");
  // The file is looked up at each call, so one created after the first attempt is picked up
  // without a restart.
  QWidget styled;
  applyStyleSheet(&styled);
  EXPECT_EQ(styled.styleSheet(), "QPushButton { padding: 5px; }");
}

#include "test_code_ui_main.moc"
