// The edits a store refused for good, as the user meets them: a line on the
// status line with its count and a 查看 button, an entry for 菜单, and a
// window that lists them, copies a value whole through the desktop, sends
// one again or forgets it, all from the keyboard too.
#include "codes/panel/refusededits.h"
#include "codes/panel/customertable.h"
#include "codes/panel/statusline.h"
#include "platform/desktop.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/fakerows.h"
#include "tests/harness/testutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The position is fixed at 2 and the time at a minute ago; a test that cares about either sets its
// own.
RefusedEdit refused(qint64 id, const QString &customer, const QString &label, const QString &value,
                    const QString &reason = QStringLiteral("服务器上已没有这一列"))
{
  RefusedEdit edit;
  edit.id = id;
  edit.customer = customer;
  edit.position = 2;
  edit.label = label;
  edit.value = value;
  edit.reason = reason;
  edit.at = QDateTime::currentDateTime().addSecs(-60);
  return edit;
}

// A panel with the real table, status line and keeper over a fake store and a fake desktop. A test
// feeds refusals in through rows.setRefused, works the window, and reads the outcome from
// rows.calls and desk->actions(). The store and the desktop are declared before the widgets that
// use them, so they are destroyed after them.
class RefusedEditsTest : public ::testing::Test
{
protected:
  testutil::DiagnosticCapture capture;
  FakeRows rows;
  // Shared with the connection below: the panel acts through the connection, while the test reads
  // the same desktop's actions and makes them fail.
  std::shared_ptr<desktop::FakeDesktop> desk = std::make_shared<desktop::FakeDesktop>();
  desktop::Connection connection{desk};
  std::unique_ptr<QWidget> panel;
  StatusLine *status = nullptr;
  std::unique_ptr<CustomerTable> table;
  RefusedEdits *keeper = nullptr;

  void SetUp() override
  {
    panel = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(panel.get());
    auto *view = new QTableView(panel.get());
    layout->addWidget(view);
    status = new StatusLine(panel.get(), layout);
    table = std::make_unique<CustomerTable>(view, rows);
    table->setStatusLine(status);
    table->setUp();
    keeper = new RefusedEdits(rows, connection, panel.get(), status);
    panel->resize(300, 500);
    panel->show();
    // Shortcuts such as Alt+V reach only an active window, so no test starts before the panel is
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  }
  void TearDown() override
  {
    // The capture takes the diagnostic lines for itself, so a failed test has to print them to
    // show them.
    if (HasFailure())
      std::printf("diagnostics:\n%s\n", qPrintable(capture.lines.join('\n')));
    // The table works on a view the panel owns, so it goes before the panel.
    table.reset();
    panel.reset();
  }

  QPushButton *lookButton() const { return panel->findChild<QPushButton *>(QStringLiteral("bt_refusedEdits")); }
  RefusedEditsWindow *window() const { return keeper->window(); }
  // Needs a window: window() may be null until the edits have been opened once. A name that
  // matches no child of type T gives null.
  template <typename T> T *inWindow(const char *name) const { return window()->findChild<T *>(QLatin1String(name)); }
  QPushButton *button(const char *name) const { return inWindow<QPushButton>(name); }
  QTableView *list() const { return inWindow<QTableView>("tv_refusedEdits"); }
  // The ids in the order of the model's rows, so a comparison checks the order as well as the
  // content.
  QStringList listed() const
  {
    QStringList ids;
    for (const RefusedEdit &edit : window()->model().edits())
      ids << QString::number(edit.id);
    return ids;
  }
  // The question before an uncopied value is forgotten, while it is open.
  QMessageBox *question() const
  {
    // An answered box may still be a child of the window, so only a visible one counts. The click
    // that raises the question must return while it is open, or the test could not go on to answer
    // it.
    for (QMessageBox *box : window()->findChildren<QMessageBox *>())
      if (box->isVisible())
        return box;
    return nullptr;
  }
};

} // namespace

// Takes the count from two to none and checks the line, its button and the menu entry at each end.
TEST_F(RefusedEditsTest, TheLineCountsTheRefusedEditsAndGoesWithTheLast)
{
  ASSERT_NE(lookButton(), nullptr);
  EXPECT_FALSE(status->isShown(StatusCause::EditsRefused));
  EXPECT_FALSE(lookButton()->isVisible());
  EXPECT_FALSE(keeper->action()->isVisible()) << "菜单 offers nothing while there is nothing";

  rows.setRefused({refused(1, "张三", "备注", "要发票"), refused(2, "李四", "电话", "13800000000")});
  EXPECT_TRUE(status->text().contains(QStringLiteral("有2条修改团队服务器没有收下"))) << status->text().toStdString();
  EXPECT_TRUE(lookButton()->isVisible());
  EXPECT_TRUE(keeper->action()->isVisible());
  EXPECT_EQ(keeper->action()->text(), QStringLiteral("被退回的修改(&R)…"));

  keeper->action()->trigger();
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(listed(), (QStringList{"1", "2"}));
  window()->select(1);
  // Copied first, because forgetting an uncopied value asks a question and the store would hear
  // nothing yet.
  window()->copySelected();
  window()->forgetSelected();
  EXPECT_TRUE(status->text().contains(QStringLiteral("有1条修改"))) << status->text().toStdString();
  // No select is needed here: with edit 1 gone, edit 2 has become the selected one.
  window()->copySelected();
  window()->forgetSelected();
  // Copying is no business of the store, so only the two forgets are recorded.
  EXPECT_EQ(rows.calls, (QStringList{"forget 1", "forget 2"}));
  EXPECT_FALSE(status->isShown(StatusCause::EditsRefused));
  EXPECT_FALSE(lookButton()->isVisible());
  EXPECT_FALSE(keeper->action()->isVisible());
  // The window stays, saying so, with nothing left to press.
  EXPECT_TRUE(inWindow<QLabel>("lb_refusedFacts")->text().contains(QStringLiteral("没有被退回的修改了")));
  for (const char *name : {"bt_refusedCopy", "bt_refusedRetry", "bt_refusedForget"})
    EXPECT_FALSE(button(name)->isEnabled()) << name;
}

// Each value is one that a careless copy would spoil: line breaks with a blank line and an indent,
// emoji made of several code points, a text of 302 characters, markup with %1 and %2 in it, and an
// empty one.
TEST_F(RefusedEditsTest, CopyPutsTheWholeValueOnTheClipboardThroughTheDesktop)
{
  const QString longValue = QString(300, QChar(0x5b57)) + QStringLiteral("末尾");
  const QVector<QString> values = {
      QStringLiteral("第一行\n第二行\n\n  第四行缩进"),
      QStringLiteral("好的👍🏽 收到 👨‍👩‍👧 🇨🇳"),
      longValue,
      QStringLiteral("<b>不是粗体</b> & %1 %2"),
      QString(),
  };
  QVector<RefusedEdit> edits;
  // Ids start at 100 so that they differ from the row numbers; selecting by row instead of by id
  // would show.
  for (int i = 0; i < values.size(); ++i)
    edits << refused(100 + i, QStringLiteral("客户%1").arg(i), QStringLiteral("留言"), values[i]);
  rows.setRefused(edits);
  lookButton()->click();
  ASSERT_NE(window(), nullptr);
  const RefusedEditsModel &model = window()->model();
  for (int i = 0; i < values.size(); ++i) {
    const QString &value = values[i];
    SCOPED_TRACE(value.left(20).toStdString());
    window()->select(100 + i);
    // Forgets the copy of the round before, so the comparison below also proves that one click
    // makes exactly one clipboard action.
    desk->clearActions();
    button("bt_refusedCopy")->click();
    EXPECT_EQ(desk->actions(), QStringList{QStringLiteral("clipboard ") + value});
    // The list holds it on one line and short; the box under it, and the
    // tooltip, hold it whole.
    const QModelIndex cell = model.index(i, RefusedEditsModel::Value);
    const QString shown = cell.data().toString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    // 80 characters of the value at most, plus one for the ellipsis.
    EXPECT_LE(shown.size(), 81);
    // Turning ↵ back into a line break must give the start of the value again. Twenty characters
    // stay well clear of the ellipsis, which comes at the 81st.
    EXPECT_TRUE(value.startsWith(shown.left(20).replace(QStringLiteral("↵"), QStringLiteral("\n"))));
    EXPECT_EQ(cell.data(RefusedEditsModel::ValueRole).toString(), value);
    // The tooltip is compared with the escaped text: "<b>" has to be in it as "&lt;b&gt;", or it
    // would be taken as markup and vanish.
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().contains(value.toHtmlEscaped()));
    EXPECT_EQ(inWindow<QPlainTextEdit>("te_refusedValue")->toPlainText(), value);
    EXPECT_TRUE(window()->message().contains(QStringLiteral("已复制")));
  }
  // The 302 characters of the long value are cut to the first 80 and the ellipsis, so its ending
  // 末尾 is not in the list.
  EXPECT_EQ(model.index(2, RefusedEditsModel::Value).data().toString(), QString(80, QChar(0x5b57)) + QStringLiteral("…"));
  // Two fragments are looked for: the start of the first value and the ending of the long one.
  for (const QString &line : capture.lines)
    EXPECT_FALSE(line.contains(QStringLiteral("第一行")) || line.contains(QStringLiteral("末尾"))) << "the log holds no values";
}

TEST(RefusedEditsModel, AValueCutShortKeepsAnEmojiWhole)
{
  // An emoji takes two UTF-16 units, so the value is 79 + 4 = 83 long. A cut at 80 would split the
  // first emoji in half; the cut steps back to 79, and the ellipsis makes it 80.
  const QString value = QString(79, QLatin1Char('a')) + QStringLiteral("😀😀");
  const QString shown = RefusedEditsModel::shortValue(value);
  EXPECT_EQ(shown, QString(79, QLatin1Char('a')) + QStringLiteral("…"));
  // A Windows line end is one break and gives one sign, not two.
  EXPECT_EQ(RefusedEditsModel::shortValue(QStringLiteral("一\r\n二")), QStringLiteral("一↵二"));
}

// The user reads a plain message in the window while the desktop's own reason goes to the
// diagnostics. As the copy failed, forgetting must still ask.
TEST_F(RefusedEditsTest, AClipboardThatCannotBeSetIsSaidAndTheValueCountsAsNotCopied)
{
  rows.setRefused({refused(7, "张三", "备注", "要发票")});
  keeper->open();
  desk->failNext(QStringLiteral("clipboard"), QStringLiteral("another program holds the clipboard"));
  button("bt_refusedCopy")->click();
  EXPECT_TRUE(window()->message().contains(QStringLiteral("剪贴板"))) << window()->message().toStdString();
  EXPECT_TRUE(capture.lines.join('\n').contains(QStringLiteral("another program holds the clipboard")));
  button("bt_refusedForget")->click();
  ASSERT_NE(question(), nullptr) << "not copied: asked first";
  question()->reject();
  // Turning the question down leaves the store untouched.
  EXPECT_TRUE(rows.calls.isEmpty());
}

// Three edits, so that the selection can be followed from the middle row to the last and then to
// the only one left.
TEST_F(RefusedEditsTest, RetryAndForgetReachTheStoreWithTheSelectedEdit)
{
  rows.setRefused({refused(11, "张三", "备注", "一"), refused(22, "李四", "备注", "二"), refused(33, "王五", "备注", "三")});
  keeper->open();
  window()->select(22);
  button("bt_refusedRetry")->click();
  EXPECT_EQ(rows.calls, QStringList{"retry 22"});
  EXPECT_EQ(listed(), (QStringList{"11", "33"}));
  ASSERT_TRUE(window()->selected());
  // The selection keeps its row: 22 stood in row 1, and 33 moves up into it.
  EXPECT_EQ(window()->selected()->id, 33) << "the next one takes the place of the one gone";
  EXPECT_TRUE(window()->message().contains(QStringLiteral("已重新送出"))) << window()->message().toStdString();
  window()->select(11);
  EXPECT_TRUE(window()->message().isEmpty()) << "said of the edit selected before";
  // Back to 33 for the failing retry below, since the check before moved the selection to 11.
  window()->select(33);

  // A retry that fails leaves the edit, and says so.
  rows.retryFailure = QStringLiteral("the cache is locked");
  button("bt_refusedRetry")->click();
  // The fake store records the call even when it refuses it, which shows that the button did reach
  // it.
  EXPECT_EQ(rows.calls.last(), QStringLiteral("retry 33"));
  EXPECT_EQ(listed(), (QStringList{"11", "33"}));
  EXPECT_TRUE(window()->message().contains(QStringLiteral("没能重试"))) << window()->message().toStdString();
  EXPECT_TRUE(capture.lines.join('\n').contains(QStringLiteral("the cache is locked")));
  // Starts the record anew, so that the comparisons below hold forgets alone.
  rows.calls.clear();

  // 知道了 on a value not copied asks; 取消 keeps it, 不要了 forgets it.
  button("bt_refusedForget")->click();
  ASSERT_NE(question(), nullptr);
  // Escape answers as 取消 does: the box closes and nothing is forgotten.
  QTest::keyClick(question(), Qt::Key_Escape);
  EXPECT_EQ(question(), nullptr);
  EXPECT_TRUE(rows.calls.isEmpty());
  button("bt_refusedForget")->click();
  ASSERT_NE(question(), nullptr);
  question()->findChild<QPushButton *>(QStringLiteral("bt_forgetUncopied"))->click();
  EXPECT_EQ(rows.calls, QStringList{"forget 33"});
  EXPECT_EQ(listed(), QStringList{"11"});

  // Copied: forgotten at once.
  button("bt_refusedCopy")->click();
  // 33 was the last row, so the selection fell back to 11 without a select, and the copy just made
  // was of 11.
  button("bt_refusedForget")->click();
  EXPECT_EQ(question(), nullptr);
  EXPECT_EQ(rows.calls, (QStringList{"forget 33", "forget 11"}));
  EXPECT_TRUE(listed().isEmpty());
}

// setRefused replaces the whole list, so the window has to find its selected edit again by id.
TEST_F(RefusedEditsTest, TheListFollowsTheStoreWhileItIsOpen)
{
  rows.setRefused({refused(1, "张三", "备注", "一"), refused(2, "李四", "备注", "二")});
  keeper->open();
  window()->select(2);
  // Another edit refused meanwhile: listed, and the one selected stays so.
  rows.setRefused({refused(1, "张三", "备注", "一"), refused(2, "李四", "备注", "二"), refused(3, "王五", "电话", "三")});
  EXPECT_EQ(listed(), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(window()->selected()->id, 2);
  // Row 2 is the newcomer; its other columns are reached from here.
  const QModelIndex row = window()->model().index(2, 0);
  EXPECT_EQ(row.siblingAtColumn(RefusedEditsModel::Customer).data().toString(), QStringLiteral("王五"));
  EXPECT_EQ(row.siblingAtColumn(RefusedEditsModel::Label).data().toString(), QStringLiteral("电话"));
  EXPECT_EQ(row.siblingAtColumn(RefusedEditsModel::Reason).data().toString(), QStringLiteral("服务器上已没有这一列"));
  EXPECT_TRUE(row.siblingAtColumn(RefusedEditsModel::At).data().toString().startsWith(QStringLiteral("今天 ")));
}

// Both functions are checked on plain values, without a window. The present moment is passed in,
// so the result does not depend on the day the test runs.
TEST(RefusedEditsModel, SaysWhatAndWhenInTheUsersWords)
{
  const QDateTime now(QDate(2027, 3, 10), QTime(15, 0));
  struct Case
  {
    QDateTime at;
    const char *spoken;
  };
  // The calendar day decides, not the hours passed: 23:59 the day before is only some 15 hours
  // back and still 昨天. The year is spoken only when it is not the present one, and an invalid time
  // gives an empty text.
  const Case times[] = {
      {QDateTime(QDate(2027, 3, 10), QTime(8, 5)), "今天 08:05"},
      {QDateTime(QDate(2027, 3, 9), QTime(23, 59)), "昨天 23:59"},
      {QDateTime(QDate(2027, 1, 2), QTime(9, 30)), "1月2日 09:30"},
      {QDateTime(QDate(2026, 12, 31), QTime(18, 0)), "2026年12月31日 18:00"},
      {QDateTime(), ""},
  };
  for (const Case &c : times)
    EXPECT_EQ(RefusedEditsModel::spokenTime(c.at, now), QString::fromUtf8(c.spoken));

  RefusedEdit edit;
  // A label wins over the position, whatever that is. Without one the position speaks: 0 is an
  // added customer, 1 a renaming, and 4 is named by its column number.
  edit.label = QStringLiteral("备注");
  EXPECT_EQ(RefusedEditsModel::whatOf(edit), QStringLiteral("备注"));
  edit.label.clear();
  const std::pair<int, const char *> positions[] = {{0, "添加客户"}, {1, "改名"}, {4, "第4列"}};
  for (const auto &[position, what] : positions) {
    edit.position = position;
    EXPECT_EQ(RefusedEditsModel::whatOf(edit), QString::fromUtf8(what));
  }
}

// One run from opening to closing without a click. The steps build on each other: which edit is
// selected and whether it was copied carry over from one key to the next.
TEST_F(RefusedEditsTest, TheWindowWorksFromTheKeyboardAlone)
{
  const QString second = QStringLiteral("周五前\n寄到公司 📦");
  rows.setRefused({refused(1, "张三", "备注", "要发票"), refused(2, "李四", "地址", second), refused(3, "王五", "电话", "138")});
  // Alt+V in the panel: the status line's 查看.
  QTest::keyClick(panel.get(), Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() && window()->isVisible(); }, 5000));
  // Active once the desktop says so, which may come after the window shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window(); }, 5000));
  // The list has the keyboard and the first edit is selected from the start, so the arrow keys
  // work at once.
  EXPECT_EQ(QApplication::focusWidget(), list());
  EXPECT_EQ(window()->selected()->id, 1);

  QTest::keyClick(list(), Qt::Key_Down);
  EXPECT_EQ(window()->selected()->id, 2);
  desk->clearActions();
  QTest::keyClick(list(), Qt::Key_Return); // Enter copies
  EXPECT_EQ(desk->actions(), QStringList{QStringLiteral("clipboard ") + second});
  // Cleared between the two keys, or the copy made by Enter could pass for that of Ctrl+C.
  desk->clearActions();
  QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier); // and so does Ctrl+C, the whole value
  EXPECT_EQ(desk->actions(), QStringList{QStringLiteral("clipboard ") + second});

  // Tab goes through the value and the buttons, and back to the list.
  const QList<QWidget *> order = {inWindow<QPlainTextEdit>("te_refusedValue"), button("bt_refusedCopy"), button("bt_refusedRetry"),
                                  button("bt_refusedForget"), list()};
  // The walk starts in the list, and five Tabs come back to it. A plain text box takes Tab as a
  // character by default, so the value's box has to let it move the focus instead.
  for (QWidget *next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }

  // Alt+K: 知道了, at once for the value copied.
  QTest::keyClick(window(), Qt::Key_K, Qt::AltModifier);
  // A button pressed by its shortcut may click a moment later from the event loop, so the call is
  // waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.calls.isEmpty(); }, 5000));
  EXPECT_EQ(rows.calls, QStringList{"forget 2"});
  // Edit 3 moved up into the row of edit 2, so Alt+R below acts on it without another arrow key.
  EXPECT_EQ(window()->selected()->id, 3);
  // Alt+R: 重试.
  QTest::keyClick(window(), Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows.calls.size() == 2; }, 5000));
  EXPECT_EQ(rows.calls.last(), QStringLiteral("retry 3"));
  // The edit just sent left the list, which must not throw the focus out of the window: the Escape
  // below goes to whatever holds it.
  EXPECT_EQ(QApplication::focusWidget()->window(), window()) << "the keyboard stays in the window";

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // Escape hides the window and does not delete it, so it can still be asked here.
  EXPECT_FALSE(window()->isVisible());
}
