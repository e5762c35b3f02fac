// Sending a phrase, on a scripted desktop: the filling of placeholders, the
// clipboard and key sequence with its pauses, the mends that keep keys out of
// any window but the chat, and the guard that keeps a customer's notes out of
// another customer's chat.
#include "platform/fake/fakedesktop.h"
#include "codes/code_ui_kjy.h"
#include "codes/panel/phrasecheck.h"
#include "codes/code_ui_main.h"
#include "tests/harness/panelharness.h"
#include "codes/qjbl.h"
#include "tests/harness/testutil.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using desktop::FakeDesktop;
using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
const QString kPhrases = QStringLiteral("datas/快捷语.txt");
const QString kExample = QStringLiteral("您好![姓][职位],早上好,这边查看到您的电话号码为:[电话]!");
// kExample with 张三's row of the workbook filled in: [姓] gives 张, [职位] gives 主任, [电话] gives
// 1383838438. It has to change together with that row in start().
const QString kExampleFilled = QStringLiteral("您好!张主任,早上好,这边查看到您的电话号码为:1383838438!");
const QString kPlain = QStringLiteral("稍等,马上为您查询");
// The desktop's record writes handles in hexadecimal, so the expected string "activate 0x10" in
// the tests stands for this value.
constexpr desktop::WindowHandle kChat = 0x10;
constexpr desktop::WindowHandle kOther = 0x20;

enum class Mode { None, Enter, CtrlEnter };

// The tests press the panel's real buttons while a FakeDesktop stands in for the system. It
// records clipboard, activate and key actions in order with their times, and the tests compare
// that record, the signal sendFinished and the notice line.
class SendTest : public PanelHarness
{
protected:
  // Shared with the panel through PanelOptions, so the record can still be read after a test has
  // destroyed the panel.
  std::shared_ptr<FakeDesktop> desk = std::make_shared<FakeDesktop>();
  // Counted by the wrapper in start() and not cleared there. A test that starts several panels
  // sets it back to 0 itself.
  int probeCalls = 0;

  void TearDown() override
  {
    // Some tests call TearDown() by hand between two panels and the framework calls it again at
    // the end, so it must bear being run twice in a row. The chat handle is set through a static
    // call, not on the fixture, and goes back to 0 so that it does not carry over into the next
    // test.
    PanelHarness::TearDown();
    qjbl::set_hwnd(0);
  }

  // The panel over a real workbook, showing 张三, with the phrase panel open
  // on the help text's example and a phrase without placeholders. The chat
  // window 0x10 is behind another program's window 0x20.
  void start(ChatNameProbe probe = {}, bool showCustomer = true)
  {
    // The header row supplies the placeholder labels. The phone numbers are written as strings, so
    // the cells hold text and not numbers.
    runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                 "ws.append(['微信', '姓', '职位', '电话'])\n"
                                 "ws.append(['张三', '张', '主任', '1383838438'])\n"
                                 "ws.append(['李四', '李', '经理', '13900000000'])\n"
                                 "wb.save(sys.argv[1])\n"),
                  {kWorkbook});
    // The order of the lines is the order of the table rows the tests rely on: send(0) is the
    // phrase with placeholders, send(1) the plain one.
    writeFile(kPhrases, (kExample + QStringLiteral("\r\n") + kPlain).toUtf8());
    resetDesktop();

    PanelOptions options;
    options.startWatcher = false;
    options.sendDesktop = desk;
    // The customer is looked up at the moment of the call, so this default keeps agreeing with the
    // panel after a later findCustomer().
    if (!probe) // the chat shows the customer the panel shows
      probe = [this](desktop::WindowHandle) { return panel->table().shownCustomer(); };
    // The given probe is captured by value because the panel calls it long after start() has
    // returned. The wrapper is installed in either case, so calls to the default probe are counted
    // too.
    options.chatNameProbe = [this, probe](desktop::WindowHandle chat) {
      ++probeCalls;
      return probe(chat);
    };
    openPanel(options);
    window->show();
    // Docked with room to its right: the phrases open beside the customer.
    panel->move_window(0, 0, 100, 530, true);
    if (showCustomer)
      panel->findCustomer(QStringLiteral("张三"));
    ui.bt_kjyj->click();
    QCoreApplication::processEvents(); // lays the send buttons out in their rows
    // Messages from opening the panel would otherwise count as a refusal in
    // refusedWithADiagnostic().
    diagnostics.clear();
  }

  // The chat window 0x10 behind another program's window 0x20, nothing recorded.
  void resetDesktop()
  {
    // Also run between the cases of a test, so it undoes whatever a case arranged: a refused
    // activation, a removed chat window, a chat handle set to 0.
    desk->clearActions();
    desk->setActivationRefused(false);
    desk->addWindow(kChat, {QStringLiteral("微信"), QStringLiteral("WeChatMainWndForPC"), {0, 0, 800, 600}});
    desk->addWindow(kOther, {QStringLiteral("记事本"), QStringLiteral("Notepad"), {900, 0, 1200, 300}});
    // With another program in front, a send has to bring the chat forward itself, which is why the
    // expected records contain "activate 0x10". Setting the foreground here leaves no entry in the
    // record.
    desk->setForeground(kOther);
    qjbl::set_hwnd(kChat);
  }

  Init_ui_kjy *kjy() const { return panel->phrasePanel(); }
  QTableWidget *phrases() const { return panel->phraseForm()->tabw_kjy; }
  QPushButton *sendButton(int row) const { return qobject_cast<QPushButton *>(phrases()->cellWidget(row, 1)); }

  // Both boxes are written on every call, so Mode::None clears what an earlier case had set.
  void setMode(Mode mode)
  {
    panel->phraseForm()->cb_enter->setChecked(mode == Mode::Enter);
    panel->phraseForm()->cb_ctrl_enter->setChecked(mode == Mode::CtrlEnter);
  }

  // Presses a row's send button and waits for the send to end; false when it
  // has not ended within `milliseconds`.
  bool send(int row, bool *delivered = nullptr, int milliseconds = 5000)
  {
    // The spy must exist before the click, because a refused send may end inside it.
    // QSignalSpy::wait() reports only signals that arrive while it waits, so one already caught
    // has to be checked for first or the helper would sit out the whole timeout.
    QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
    sendButton(row)->click();
    if (finished.isEmpty() && !finished.wait(milliseconds))
      return false;
    // Left untouched on a timeout, so callers should look at the return value first. Callers start
    // it with the opposite of what they expect, which shows that the send really wrote it.
    if (delivered)
      *delivered = finished.first().first().toBool();
    return true;
  }

  QStringList keys() const { return desk->actions().filter(QRegularExpression(QStringLiteral("^key "))); }
  qint64 timeOf(const QString &action, int from = 0) const
  {
    // Gives the first match at or after `from`, or -1 when there is none. Times are in
    // microseconds: 20000 is 0.02 s.
    const int at = desk->actions().indexOf(action, from);
    return at < 0 ? -1 : desk->actionTimes().at(at);
  }
  bool refusedWithADiagnostic() const { return !diagnostics.filter(QStringLiteral("phrase not sent: ")).isEmpty(); }
};

} // namespace

// Rows are applied from top to bottom to the text as it stands by then. With 称呼 above 姓, [称呼]
// becomes [姓]总 and then 张总; with the rows swapped, 姓 has already had its turn and [姓]总 stays. The
// same rule lets the first of two equal labels win, since no [姓] is left for the second.
TEST_F(SendTest, MessageFormattingFillsLabelsOneAfterAnotherInTableOrder)
{
  struct Case
  {
    const char *name;
    // Label and value per table row; a null QString means the cell holds no item.
    QVector<QPair<QString, QString>> rows;
    QString text;
    QString expected;
  };
  const QVector<QPair<QString, QString>> example = {{"姓", "张"}, {"职位", "主任"}, {"电话", "1383838438"}};
  const std::vector<Case> cases = {
      {"the help text's example", example, kExample, kExampleFilled},
      {"an empty value", {{"姓", ""}, {"职位", "主任"}}, "[姓]先生,[职位]好", "先生,主任好"},
      {"a value cell without an item", {{"姓", QString()}, {"职位", "主任"}}, "[姓][职位]", "主任"},
      {"an unknown bracket stays", example, "[姓][地址] [ 姓] [姓 ]", "张[地址] [ 姓] [姓 ]"},
      {"full-width brackets are no placeholder", example, "【姓】[姓]", "【姓】张"},
      {"an empty label makes [] a placeholder", {{"", "X"}, {"姓", "张"}}, "[][姓]", "X张"},
      {"a label cell without an item counts as empty", {{QString(), "Y"}}, "a[]b", "aYb"},
      {"a value holding a later label's placeholder is filled", {{"称呼", "[姓]总"}, {"姓", "张"}}, "您好,[称呼]", "您好,张总"},
      {"a value holding an earlier label's placeholder stays", {{"姓", "张"}, {"称呼", "[姓]总"}}, "您好,[称呼]", "您好,[姓]总"},
      {"a label that appears twice in the phrase", example, "[姓][姓]", "张张"},
      {"a label that appears twice in the table: the first row wins", {{"姓", "张"}, {"姓", "王"}}, "[姓]", "张"},
      {"no labels", {}, "[姓]", "[姓]"},
      {"colour keywords stay in the panel",
       {{"姓", "张"}, {"留言", "2月1号跟王总吃饭#红色"}},
       "[姓]先生,您说的[留言]我记下了",
       "张先生,您说的2月1号跟王总吃饭我记下了"},
      {"every keyword, and the space it leaves", {{"备注", "#蓝色 要回电 #绿色"}}, "[备注]。", "要回电。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fillPlaceholders(c.text, c.rows), c.expected);
  }
}

// The two kinds of gap differ when left open: an empty value disappears from the text, while an
// unknown label stays with its brackets. A label used twice is one gap, so one fill serves both
// places: "[留言]/[留言]" with 要发票 gives 要发票/要发票.
TEST(PhraseFill, WhatCouldNotBeFilledIsAGapMarkedAndFillableForOneSend)
{
  const CustomerFields fields = {{"微信", "张三"}, {"姓", "张"}, {"留言", ""}, {"电话", "138#红色"}};
  struct Case
  {
    const char *name;
    QString phrase;
    QStringList gaps; // placeholder, then "?" for a label that does not exist
    QString asItStands;
    // Matched to the gaps by position. In the case with both kinds, "" goes to [留言] and 青岛 to
    // [地址], which gives 张青岛.
    QVector<QString> fills;
    QString filled;
  };
  const std::vector<Case> cases = {
      {"all filled", "[姓]先生,电话[电话]", {}, "张先生,电话138", {}, "张先生,电话138"},
      {"an unknown label", "[备注]请确认", {"[备注]?"}, "[备注]请确认", {"明天"}, "明天请确认"},
      {"an empty value, twice", "[留言]/[留言]", {"[留言]"}, "/", {"要发票"}, "要发票/要发票"},
      {"both, in the order they appear", "[姓][留言][地址]", {"[留言]", "[地址]?"}, "张[地址]", {"", "青岛"}, "张青岛"},
      {"an emoticon is no gap", "[微笑][姓]", {}, "[微笑]张", {}, "[微笑]张"},
      {"full-width brackets are text", "【姓】", {}, "【姓】", {}, "【姓】"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const PhraseFill fill(c.phrase, fields);
    QStringList gaps;
    for (const PhraseFill::Gap &gap : fill.gaps())
      gaps << gap.placeholder + (gap.unknownLabel ? "?" : "");
    EXPECT_EQ(gaps, c.gaps);
    EXPECT_EQ(fill.text(), c.asItStands);
    EXPECT_EQ(fill.text(c.fills), c.filled);
    // An unknown label and an empty value must both be visible in the preview, even though the
    // empty one leaves nothing in the plain text.
    for (const PhraseFill::Gap &gap : fill.gaps())
      EXPECT_TRUE(fill.html().contains("color:#b00020")) << gap.placeholder.toStdString();
  }
  EXPECT_TRUE(PhraseFill("<b>[留言]</b>", fields).html().startsWith("&lt;b&gt;")) << "the phrase is text, not markup";
}

TEST_F(SendTest, EachSendModePastesThenSendsWithItsKeysAndPauses)
{
  struct Case
  {
    Mode mode;
    // What follows the paste, as virtual-key codes: 13 is Enter, 17 is Ctrl, and 86 in the paste
    // is V. Ctrl goes down before Enter and comes up after it; with Mode::None the message is
    // pasted and no Enter follows.
    QStringList sendKeys;
  };
  const std::vector<Case> cases = {
      {Mode::Enter, {"key 13 down", "key 13 up"}},
      {Mode::CtrlEnter, {"key 17 down", "key 13 down", "key 13 up", "key 17 up"}},
      {Mode::None, {}},
  };
  start();
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    resetDesktop();
    setMode(c.mode);

    QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
    sendButton(0)->click();
    // The press returns at once: the pauses run on timers, not on this stack.
    EXPECT_FALSE(desk->actions().contains("key 86 up"));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());

    // The clipboard is filled before the chat is activated, so a message whose activation fails
    // can still be pasted by hand. The comparison covers the whole record, so an extra key fails
    // it as well as a missing one.
    const QStringList expected =
        QStringList{"clipboard " + kExampleFilled, "activate 0x10", "key 17 down", "key 86 down", "key 86 up", "key 17 up"} + c.sendKeys;
    EXPECT_EQ(desk->actions(), expected);
    EXPECT_GE(timeOf("key 86 up") - timeOf("key 86 down"), 20000) << "Ctrl+V holds V for 0.02 s";
    if (c.mode == Mode::Enter) {
      EXPECT_GE(timeOf("key 13 down") - timeOf("key 17 up"), 100000) << "0.1 s between the paste and Enter";
      EXPECT_EQ(desk->actions().indexOf("key 13 up"), desk->actions().indexOf("key 13 down") + 1);
    }
    if (c.mode == Mode::CtrlEnter) {
      // Entries 0 to 2 are the clipboard, the activation and the paste's own Ctrl. Searching from
      // 3 skips that Ctrl and finds the one at 6 that belongs to Ctrl+Enter. timeOf("key 17 up")
      // still finds the first release, the one that ends the paste.
      const int second = desk->actions().indexOf("key 17 down", 3);
      EXPECT_GE(desk->actionTimes().at(second) - timeOf("key 17 up"), 100000) << "0.1 s between the paste and Ctrl+Enter";
      EXPECT_GE(timeOf("key 13 up") - timeOf("key 13 down"), 20000) << "Ctrl+Enter holds Enter for 0.02 s";
    }
    EXPECT_TRUE(kjy()->notice().isEmpty());
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
  }
}

TEST_F(SendTest, TheRowComesFromThePressedButtonsPosition)
{
  start();
  setMode(Mode::Enter);
  ASSERT_TRUE(send(1));
  EXPECT_EQ(desk->actions().first(), "clipboard " + kPlain);
  // An empty phrase is sent as it is: an empty message, pasted and sent.
  phrases()->item(1, 0)->setText(QString());
  resetDesktop();
  ASSERT_TRUE(send(1));
  // An existing phrase with blank text is sent, unlike a newly added line, which is refused in
  // ARowWithoutAPhraseSendsNothing.
  EXPECT_EQ(desk->actions().first(), "clipboard ");
  EXPECT_TRUE(desk->actions().contains("key 13 up"));
}

TEST_F(SendTest, ASecondPressWhileSendingSendsNothingAndSaysSo)
{
  start();
  setMode(Mode::Enter);
  QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
  sendButton(0)->click();
  sendButton(1)->click();
  EXPECT_EQ(kjy()->notice(), "上一条快捷语还在发送,这一次没有发送。");
  sendButton(0)->click();
  ASSERT_TRUE(finished.wait(5000));
  // Long enough for a press that had been queued instead of dropped to show up in the record.
  QTest::qWait(300);
  // Three presses, one signal: a press refused because a send is running does not emit
  // sendFinished itself.
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(desk->actions().filter("clipboard").size(), 1);
  EXPECT_EQ(keys().filter("key 13 down").size(), 1);
  // Once it is over, the next press sends again.
  ASSERT_TRUE(send(1));
  EXPECT_EQ(desk->actions().filter("clipboard").last(), "clipboard " + kPlain);
}

TEST_F(SendTest, WithoutAChatWindowInFrontNoKeyIsPressed)
{
  struct Case
  {
    const char *name;
    std::function<void(FakeDesktop &)> arrange;
    QStringList actions; // the whole record: never a key
    QString notice;
  };
  // The message is on the clipboard before the chat window is checked, so the notices for chat
  // window trouble can offer pasting by hand. A clipboard attempt that fails is recorded as well,
  // but its notice makes no such offer.
  const QString onClipboard = "clipboard " + kExampleFilled;
  const std::vector<Case> cases = {
      {"no chat window recognised yet",
       [](FakeDesktop &) { qjbl::set_hwnd(0); },
       {onClipboard},
       "还没有识别到聊天窗口,没有发送。消息已放到剪贴板,可手动粘贴。"},
      {"the chat window has closed",
       [](FakeDesktop &d) { d.removeWindow(kChat); },
       {onClipboard},
       "聊天窗口已关闭,没有发送。消息已放到剪贴板,可手动粘贴。"},
      {"the activation fails",
       [](FakeDesktop &d) { d.failNext("activate", "SetForegroundWindow failed: access denied"); },
       {onClipboard, "activate 0x10"},
       "聊天窗口无法切换到前台,没有发送。消息已放到剪贴板,可手动粘贴。"},
      {"the chat window never comes to the front",
       [](FakeDesktop &d) { d.setActivationRefused(true); },
       {onClipboard, "activate 0x10"},
       "聊天窗口无法切换到前台,没有发送。消息已放到剪贴板,可手动粘贴。"},
      {"another program holds the clipboard",
       [](FakeDesktop &d) { d.failNext("clipboard", "OpenClipboard failed: Access is denied."); },
       {onClipboard},
       "剪贴板被其他程序占用,没有发送,请稍后再试。"},
  };
  start();
  setMode(Mode::Enter);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before arrange(), which spoils parts of the fresh desktop, and undoes what the
    // previous case spoiled.
    resetDesktop();
    diagnostics.clear();
    c.arrange(*desk);
    bool delivered = true;
    ASSERT_TRUE(send(0, &delivered));
    QTest::qWait(150); // no key comes late either
    EXPECT_FALSE(delivered);
    EXPECT_EQ(desk->actions(), c.actions);
    // A refused send leaves the user in the program they were working in.
    EXPECT_EQ(desk->foregroundWindow(), kOther);
    EXPECT_EQ(kjy()->notice(), c.notice);
    EXPECT_TRUE(panel->phraseFrame()->findChild<QLabel *>("lb_notice")->isVisible());
    EXPECT_TRUE(refusedWithADiagnostic()) << diagnostics.join('\n').toStdString();
  }
  // The next send that goes through clears the line.
  resetDesktop();
  ASSERT_TRUE(send(1));
  EXPECT_TRUE(kjy()->notice().isEmpty());
}

TEST_F(SendTest, ARowWithoutAPhraseSendsNothing)
{
  start();
  setMode(Mode::Enter);
  // The new line comes after the two phrases from the file, so it is row 2.
  panel->phraseForm()->bt_addLine->click();
  QCoreApplication::processEvents();
  bool delivered = true;
  ASSERT_TRUE(send(2, &delivered));
  QTest::qWait(150);
  EXPECT_FALSE(delivered);
  // This refusal comes before the clipboard is touched, so what the user had copied stays there.
  EXPECT_TRUE(desk->actions().isEmpty());
  EXPECT_EQ(kjy()->notice(), "这一行还没有快捷语,没有发送。");
  EXPECT_TRUE(refusedWithADiagnostic());
}

TEST_F(SendTest, AChatWindowLeavingTheFrontMidSendGetsNoFurtherKey)
{
  start();
  setMode(Mode::Enter);
  QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
  sendButton(0)->click();
  // During the pause after the paste the user clicks into another program.
  QTimer::singleShot(40, [this] { desk->setForeground(kOther); });
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(finished.first().first().toBool());
  // The 40 ms fall between the release of V after about 20 ms and Enter at least 100 ms after the
  // paste. The paste is therefore complete with its keys released, and the foreground has to be
  // looked at again before Enter, or that key would go to the other program.
  EXPECT_EQ(keys(), QStringList({"key 17 down", "key 86 down", "key 86 up", "key 17 up"}));
  EXPECT_EQ(kjy()->notice(), "聊天窗口离开了前台,发送已中止。消息已放到剪贴板,可手动粘贴。");
}

TEST_F(SendTest, KeysHeldDownAreReleasedWhenThePanelGoesMidSend)
{
  start();
  setMode(Mode::Enter);
  sendButton(0)->click();
  // Ctrl and V go down within the click itself, before the event loop runs, so the panel can be
  // destroyed at exactly the point where both are held.
  ASSERT_EQ(keys(), QStringList({"key 17 down", "key 86 down"}));
  // Destroying the panel also ends the pending timers, so the release has to happen during
  // destruction, V first and then Ctrl. Otherwise both keys would stay down for the whole desktop.
  panel.reset();
  EXPECT_EQ(keys(), QStringList({"key 17 down", "key 86 down", "key 86 up", "key 17 up"}));
  // Longer than the 0.1 s pause before Enter, so an Enter still pending would be seen.
  QTest::qWait(200);
  EXPECT_EQ(keys().size(), 4) << "nothing more after the panel has gone";
}

TEST_F(SendTest, ThePhraseOfOneCustomerNeverReachesAnothersChat)
{
  struct Case
  {
    const char *name;
    // An empty optional means the chat partner could not be recognised, which is refused just like
    // a wrong name but with its own notice.
    std::function<std::optional<QString>(int call)> probe;
    QString notice;
  };
  const std::vector<Case> cases = {
      {"the chat shows another customer", [](int) { return std::optional<QString>("李四"); },
       "聊天窗口里是「李四」,面板显示的是「张三」,为免发错人,没有发送。"},
      {"the chat partner is not recognised", [](int) { return std::optional<QString>(); },
       "还认不出聊天窗口里的客户(面板显示的是「张三」),为免发错人,没有发送。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    start([&](desktop::WindowHandle chat) {
      EXPECT_EQ(chat, kChat);
      return c.probe(calls++);
    });
    setMode(Mode::Enter);
    QElapsedTimer clock;
    clock.start();
    bool delivered = true;
    ASSERT_TRUE(send(0, &delivered));
    EXPECT_GE(clock.elapsed(), 1500) << "recognition is given time to catch up";
    EXPECT_GE(probeCalls, 3) << "and is asked again meanwhile";
    EXPECT_FALSE(delivered);
    // The guard runs before the clipboard is filled, so the notes of the wrong customer cannot be
    // pasted by hand by mistake either.
    EXPECT_TRUE(desk->actions().isEmpty()) << "not even the clipboard: " << desk->actions().join('|').toStdString();
    EXPECT_EQ(kjy()->notice(), c.notice);
    EXPECT_TRUE(refusedWithADiagnostic());
    // Closes this case's panel before the next start() opens another one. The count and the
    // desktop are then put back by hand, because the fixture object lives on through the loop.
    TearDown();
    probeCalls = 0;
    resetDesktop();
  }
}

TEST_F(SendTest, TheGuardWaitsForRecognitionToCatchUp)
{
  int calls = 0;
  // Calls 1 to 3 recognise nobody and the fourth answers 张三. With looks at about 0, 100, 200 and
  // 300 ms, the send goes ahead well within the 1.5 s after which the guard gives up.
  start([&](desktop::WindowHandle) { return ++calls <= 3 ? std::optional<QString>() : std::optional<QString>("张三"); });
  setMode(Mode::Enter);
  QElapsedTimer clock;
  clock.start();
  bool delivered = false;
  ASSERT_TRUE(send(0, &delivered));
  EXPECT_TRUE(delivered);
  EXPECT_GE(clock.elapsed(), 300) << "three looks 0.1 s apart before the fourth";
  EXPECT_EQ(desk->actions().first(), "clipboard " + kExampleFilled);
  EXPECT_EQ(keys().last(), "key 13 up");
}

TEST_F(SendTest, APanelCatchingUpDuringTheWaitDoesNotMakeTheFilledPhraseRight)
{
  start([](desktop::WindowHandle) { return std::optional<QString>("李四"); });
  setMode(Mode::Enter);
  // From 300 ms on, the panel and the chat both show 李四, but the text was filled with 张三's data at
  // the press. The guard must compare the chat with the customer the phrase was filled for;
  // comparing with the panel's current customer would let the message through.
  QTimer::singleShot(300, [this] { panel->findCustomer(QStringLiteral("李四")); });
  bool delivered = true;
  ASSERT_TRUE(send(0, &delivered));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(desk->actions().isEmpty());
  EXPECT_EQ(kjy()->notice(), "聊天窗口里是「李四」,面板显示的是「张三」,为免发错人,没有发送。");
}

TEST_F(SendTest, PhrasesWithoutNotesAndPanelsWithoutAProbeSkipTheGuard)
{
  // No placeholder filled: the guard is not asked.
  start([](desktop::WindowHandle) { return std::optional<QString>("李四"); });
  setMode(Mode::Enter);
  bool delivered = false;
  ASSERT_TRUE(send(1, &delivered));
  EXPECT_TRUE(delivered);
  // The chat shows someone else here, yet the plain phrase goes out at once, since it carries no
  // customer data.
  EXPECT_EQ(probeCalls, 0);
  EXPECT_EQ(desk->actions().first(), "clipboard " + kPlain);
  TearDown();

  // No probe set: phrases with placeholders go unchecked.
  resetDesktop();
  start();
  setMode(Mode::Enter);
  ASSERT_TRUE(send(0, &delivered));
  EXPECT_TRUE(delivered);
  EXPECT_EQ(desk->actions().first(), "clipboard " + kExampleFilled);
}

TEST_F(SendTest, WithNoCustomerShownAPhraseWithNotesIsNotSent)
{
  // The probe names a customer, so the empty panel is the sole reason for the refusal.
  start([](desktop::WindowHandle) { return std::optional<QString>("张三"); }, false);
  setMode(Mode::Enter);
  bool delivered = true;
  ASSERT_TRUE(send(0, &delivered));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(desk->actions().isEmpty());
  EXPECT_EQ(kjy()->notice(), "面板还没有显示客户,含客户资料的快捷语没有发送。");
  EXPECT_FALSE(panel->table().shownCustomer());
  panel->findCustomer(QStringLiteral("张三"));
  ASSERT_TRUE(panel->table().shownCustomer());
  EXPECT_EQ(*panel->table().shownCustomer(), "张三");
}

TEST_F(SendTest, APhraseWithAGapIsSentOnlyAsTheAgentSays)
{
  start();
  setMode(Mode::Enter);
  // 张三 has no 地址 label, and no value for the new empty column 留言 either.
  phrases()->item(1, 0)->setText(QStringLiteral("[姓]先生,[备注]请确认"));
  EXPECT_TRUE(kjy()->preview(1).contains("color:#b00020")) << "the gap is marked before the press";
  EXPECT_TRUE(kjy()->preview(1).contains("张先生")) << kjy()->preview(1).toStdString();
  struct Case
  {
    const char *choice;
    QString typed;
    std::optional<QString> sent; // nothing: not sent
  };
  // The cancel case types a text too, to show that a filled line alone does not lead to a send.
  const std::vector<Case> cases = {
      {"bt_sendFilled", "明天", QStringLiteral("张先生,明天请确认")},
      {"bt_sendAsItStands", QString(), QStringLiteral("张先生,[备注]请确认")},
      {"bt_cancelSend", "明天", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.choice);
    desk->clearActions();
    QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
    sendButton(1)->click();
    // With a gap in the phrase, the press opens this check and leaves the desktop alone until one
    // of its buttons is chosen. It is fetched again after each press.
    PhraseCheck *check = kjy()->phraseCheck();
    ASSERT_NE(check, nullptr) << "asked, not sent";
    EXPECT_TRUE(desk->actions().isEmpty());
    ASSERT_NE(check->gapLine(0), nullptr);
    check->gapLine(0)->setText(c.typed);
    auto *button = check->findChild<QPushButton *>(QString::fromUtf8(c.choice));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    if (c.sent) {
      ASSERT_TRUE(finished.wait(5000));
      EXPECT_TRUE(finished.first().first().toBool());
      // value(0) gives an empty string for an empty record, so a missing action fails the
      // comparison instead of stopping the program.
      EXPECT_EQ(desk->actions().value(0), "clipboard " + *c.sent);
    } else {
      QCoreApplication::processEvents();
      EXPECT_TRUE(desk->actions().isEmpty());
      EXPECT_EQ(kjy()->notice(), "没有发送。");
    }
  }
}

TEST_F(SendTest, ThePhraseListWorksWithTheKeyboardAlone)
{
  start();
  setMode(Mode::Enter);
  window->activateWindow();
  // Key events and hasFocus() depend on the window being active, so the test stops here if the
  // platform does not activate it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  kjy()->focusPhrases();
  ASSERT_TRUE(phrases()->hasFocus());
  EXPECT_EQ(phrases()->currentRow(), 0);
  QTest::keyClick(phrases(), Qt::Key_Down);
  EXPECT_EQ(phrases()->currentRow(), 1);
  // A stray key changes no phrase.
  QTest::keyClicks(phrases(), QStringLiteral("xy"));
  EXPECT_EQ(phrases()->item(1, 0)->text(), kPlain);
  QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
  QTest::keyClick(phrases(), Qt::Key_Return);
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_TRUE(finished.first().first().toBool());
  EXPECT_EQ(desk->actions().value(0), "clipboard " + kPlain);
  desk->clearActions();
  // The send has just brought the chat to the front. Moving it back makes the activation by Escape
  // visible; Escape returns to the chat and presses no key there.
  desk->setForeground(kOther);
  QTest::keyClick(phrases(), Qt::Key_Escape);
  EXPECT_EQ(desk->actions(), QStringList{QStringLiteral("activate 0x10")});
}

TEST_F(SendTest, AClickKeptStillOnTheButtonSendsOnceWhateverThePanelDidMeanwhile)
{
  start();
  struct Case
  {
    const char *name;
    // A mouse event carries a position on the button and one on the screen, and the cases set them
    // apart. {0, 200} here with {0, 0} on the screen is a panel that moved under a still pointer,
    // which counts as a click; {0, 200} in both is a real drag, which cancels.
    QPoint releaseShift; // where the release lands on the button, from the press
    QPoint pointerMoved; // how far the pointer went on the screen
    bool focusLost;      // the window manager took the focus and gave it back
    int sends;
  };
  const Case cases[] = {
      {"a plain click", {0, 0}, {0, 0}, false, 1},
      {"the panel moved: the release lands beside the button", {0, 200}, {0, 0}, false, 1},
      {"the focus left and came back", {0, 0}, {0, 0}, true, 1},
      {"both at once", {300, 0}, {0, 0}, true, 1},
      {"the user dragged away to cancel", {0, 200}, {0, 200}, false, 0},
      {"the user dragged away while the focus moved", {0, 200}, {0, 200}, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QPushButton *button = sendButton(1);
    QSignalSpy finished(kjy(), &Init_ui_kjy::sendFinished);
    const QPoint at = button->rect().center();
    const QPoint screen = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    ASSERT_TRUE(button->isDown());
    if (c.focusLost) {
      // A QAbstractButton drops its pressed state when it loses the focus, so the release that
      // follows would not make a click by itself.
      QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
      QCoreApplication::sendEvent(button, &out);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, at + c.releaseShift, screen + c.pointerMoved, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
    // Every send that starts ends; more than one would show meanwhile.
    if (c.sends > 0) {
      ASSERT_TRUE(finished.wait(5000));
    }
    // For the cancelled cases this is the whole wait: a send started by mistake gets time to end
    // and be counted.
    QTest::qWait(200);
    EXPECT_EQ(finished.size(), c.sends);
    resetDesktop();
  }
}
