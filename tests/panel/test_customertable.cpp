// The customer table over a real workbook, as a user works it with the
// keyboard and the mouse: a value changes only on purpose, every edit can be
// taken back and done again, each step stored in the file.
#include "codes/panel/customertable.h"
#include "codes/panel/statusline.h"
#include "codes/rows/workbookrows.h"
#include "codes/xlsxCaoZuo.h"
#include "tests/harness/tableview.h"
#include "tests/harness/testutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");

class CustomerTableTest : public ::testing::Test
{
protected:
  WorkingFolder folder;
  DiagnosticCapture capture;
  std::unique_ptr<KeHuGuanLi> book;
  std::unique_ptr<WorkbookRows> rows;
  std::unique_ptr<QWidget> window;
  QTableView *view = nullptr;
  StatusLine *status = nullptr;
  std::unique_ptr<CustomerTable> table;

  void SetUp() override
  {
    {
      // Written by the program's own writer, so that the test runs where no
      // Python is (the Windows build under Wine).
      KeHuGuanLi seed(kWorkbook);
      for (const QStringList &row :
           {QStringList{"微信", "姓", "留言"}, QStringList{"张三", "张", "二月一号跟王总吃饭"}, QStringList{"李四", "李", ""}})
        seed.ws->appendRow(row);
      seed.save();
    }
    book = std::make_unique<KeHuGuanLi>(kWorkbook);
    rows = std::make_unique<WorkbookRows>(*book);
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    view = new QTableView(window.get());
    layout->addWidget(view);
    status = new StatusLine(window.get(), layout);
    table = std::make_unique<CustomerTable>(view, *rows);
    table->setStatusLine(status);
    table->setUp();
    window->resize(300, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    table->show(QStringLiteral("张三"));
  }
  void TearDown() override
  {
    table.reset();
    window.reset();
  }

  // What the file holds in the cell, read anew.
  QString stored(int row, int column) const { return KeHuGuanLi(kWorkbook).ws->cell(row, column).text; }
  QString shown(int row) const { return cellText(view, row, 1); }
  void select(int row, int column)
  {
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row, column));
  }
  // The open editor; a closed one waits hidden for its deletion.
  QLineEdit *editor() const
  {
    for (QLineEdit *line : view->findChildren<QLineEdit *>())
      if (line->isVisible())
        return line;
    return nullptr;
  }
  bool editing() const { return editor() && editor()->isVisible(); }
  // Types into the open editor and commits with Enter.
  void typeAndCommit(const QString &text)
  {
    ASSERT_TRUE(editing());
    editor()->selectAll();
    editor()->insert(text); // what an input method hands over
    QTest::keyClick(editor(), Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits from the event loop
  }
};

TEST_F(CustomerTableTest, APlainKeyChangesNothingAndOnlyAnEditOnPurposeStores)
{
  const int writes = book->writeCount();
  select(2, 1);
  QTest::keyClicks(view, QStringLiteral("ok"));
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(view, QStringLiteral("x"));
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_FALSE(editing());
  EXPECT_EQ(shown(2), "二月一号跟王总吃饭");
  EXPECT_EQ(book->writeCount(), writes);

  struct Case
  {
    const char *how;
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"F2", [&] { QTest::keyClick(view, Qt::Key_F2); }},
      {"Enter", [&] { QTest::keyClick(view, Qt::Key_Return); }},
      {"a double click",
       [&] {
         const QRect cell = view->visualRect(view->model()->index(2, 1));
         // A double click is a click, then the second press as a double click.
         QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
         QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    select(2, 1);
    c.open();
    ASSERT_TRUE(editing());
    // Esc puts the value back.
    editor()->setText(QStringLiteral("打错了"));
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(editing());
    EXPECT_EQ(shown(2), "二月一号跟王总吃饭");
    EXPECT_EQ(book->writeCount(), writes);
  }
  select(2, 1);
  QTest::keyClick(view, Qt::Key_F2);
  typeAndCommit(QStringLiteral("要发票"));
  EXPECT_EQ(stored(2, 3), "要发票");
  EXPECT_EQ(status->flashed(), "已保存");
}

TEST_F(CustomerTableTest, UndoAndRedoGoBackAndForthEachStepStored)
{
  for (const char *text : {"第一版", "第二版", "第三版"}) {
    select(2, 1);
    QTest::keyClick(view, Qt::Key_F2);
    typeAndCommit(QString::fromUtf8(text));
  }
  ASSERT_EQ(stored(2, 3), "第三版");
  // The keys, wherever the focus is in the window.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(window.get(), key, modifiers); };
  struct Step
  {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *after;
  };
  const std::vector<Step> steps = {
      {Qt::Key_Z, Qt::ControlModifier, "第二版"},
      {Qt::Key_Z, Qt::ControlModifier, "第一版"},
      {Qt::Key_Z, Qt::ControlModifier, "二月一号跟王总吃饭"},
      {Qt::Key_Z, Qt::ControlModifier, "二月一号跟王总吃饭"}, // nothing left to undo
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "第一版"},
      {Qt::Key_Y, Qt::ControlModifier, "第二版"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.after);
    press(step.key, step.modifiers);
    EXPECT_EQ(shown(2), QString::fromUtf8(step.after));
    EXPECT_EQ(stored(2, 3), QString::fromUtf8(step.after));
  }
  // Another customer has steps of their own: none yet.
  table->show(QStringLiteral("李四"));
  EXPECT_FALSE(table->undoAction()->isEnabled());
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(stored(2, 3), "第二版");
  EXPECT_EQ(stored(3, 3), "");
}

TEST_F(CustomerTableTest, AnEditOpenWhenAnotherCustomerComesIsStoredWithItsOwn)
{
  select(2, 1);
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_TRUE(editing());
  editor()->setText(QStringLiteral("张三的话"));
  table->show(QStringLiteral("李四"));
  EXPECT_EQ(stored(2, 3), "张三的话");
  EXPECT_EQ(stored(3, 3), "");
  EXPECT_EQ(shown(0), "李四");
  EXPECT_EQ(shown(2), "");
}

TEST_F(CustomerTableTest, ALabelIsChangedInTheWorkbookAndTheTableSaysSo)
{
  for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return}) {
    status->flash(QString(), 1);
    select(2, 0);
    QTest::keyClick(view, key);
    EXPECT_FALSE(editing());
    EXPECT_TRUE(status->flashed().contains("第一行")) << status->flashed().toStdString();
  }
  EXPECT_EQ(cellText(view, 2, 0), "留言");
  EXPECT_EQ(stored(1, 3), "留言");
}

TEST_F(CustomerTableTest, ANewCustomerIsMarkedUntilItsFirstEdit)
{
  const auto mark = [&] { return window->findChild<QLabel *>(QStringLiteral("lb_newCustomer")); };
  EXPECT_TRUE(!mark() || mark()->isHidden()) << "张三 is known";
  table->show(QStringLiteral("王五"));
  ASSERT_NE(mark(), nullptr);
  EXPECT_TRUE(mark()->isVisible());
  EXPECT_TRUE(mark()->text().contains("王五"));
  EXPECT_TRUE(table->isNewCustomer());
  ASSERT_TRUE(editCell(view, 1, 1, QStringLiteral("王")));
  EXPECT_FALSE(mark()->isVisible());
  EXPECT_FALSE(table->isNewCustomer());
  table->show(QStringLiteral("张三"));
  EXPECT_FALSE(mark()->isVisible());
}

// What hears of the new values (the phrase's preview) already knows whose
// they are, a new customer's too.
TEST_F(CustomerTableTest, TheNewValuesAreTheCustomerNowShown)
{
  QStringList heard;
  QObject::connect(table.get(), &CustomerTable::valuesChanged, [&] { heard << table->shownCustomer().value_or(QString()); });
  table->show(QStringLiteral("李四"));
  table->show(QStringLiteral("王五"));
  ASSERT_FALSE(heard.isEmpty());
  EXPECT_EQ(heard.first(), QStringLiteral("李四"));
  EXPECT_EQ(heard.last(), QStringLiteral("王五"));
  EXPECT_FALSE(heard.contains(QStringLiteral("张三"))) << heard.join(", ").toStdString();
}

} // namespace
