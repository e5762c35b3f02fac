// Sending a phrase end to end on a real X11 desktop (Xvfb and openbox): the
// panel's send button, the X11 backend on the GUI thread, and a stand-in chat
// program in another process that pastes on Ctrl+V and reports what Enter or
// Ctrl+Enter sends.
#include "codes/code_ui_kjy.h"
#include "codes/code_ui_main.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/standinprocess.h"
#include "codes/qjbl.h"
#include "tests/harness/testutil.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kWorkbook = QStringLiteral("datas/客户信息.xlsx");
const QString kPhrases = QStringLiteral("datas/快捷语.txt");
const QString kExample = QStringLiteral("您好![姓][职位],早上好,这边查看到您的电话号码为:[电话]!");
const QString kExampleFilled = QStringLiteral("您好!张主任,早上好,这边查看到您的电话号码为:1383838438!");

class SendX11Test : public PanelHarness
{
protected:
  StandInChat chat;
  desktop::WindowHandle chatWindow = 0;
  // What the send guard is told the chat shows; empty: the customer shown.
  ChatNameProbe partner;
  std::unique_ptr<desktop::Desktop> desk;

  void SetUp() override
  {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    desk = desktop::createDesktop();
    runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                                 "ws.append(['微信', '姓', '职位', '电话'])\n"
                                 "ws.append(['张三', '张', '主任', '1383838438'])\n"
                                 "wb.save(sys.argv[1])\n"),
                  {kWorkbook});
    writeFile(kPhrases, kExample.toUtf8());

    ASSERT_TRUE(chat.start(QStringLiteral(VELINDE_STANDIN), {"--title", "微信", "--class", "WeChatMainWndForPC", "--partner", "张三"}))
        << chat.error().toStdString();
    chatWindow = chat.window();
    qjbl::set_hwnd(chatWindow);

    PanelOptions options;
    options.startWatcher = false;
    // The stand-in chat shows the customer the panel shows, unless a case
    // gives the guard another answer.
    options.chatNameProbe = [this](desktop::WindowHandle target) { return partner ? partner(target) : panel->table().shownCustomer(); };
    openPanel(options);
    window->show();
    panel->findCustomer(QStringLiteral("张三"));
    ui.bt_kjyj->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    capture.lines.clear();
  }

  void TearDown() override
  {
    PanelHarness::TearDown();
    qjbl::set_hwnd(0);
  }

  // What another program pastes: the clipboard's text as xclip reads it,
  // while this process, its owner, answers from the event loop.
  QString pasted()
  {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
      return QStringLiteral("(xclip did not finish)");
    return QString::fromUtf8(xclip.readAllStandardOutput());
  }
  // Asks the stand-in a question ("text") and returns its answer.
  QString ask(const QString &question)
  {
    const int from = chat.lines().size();
    chat.command(question);
    return chat.waitForLine(question + QLatin1Char(' '), from);
  }

  // The panel comes to the front, as when the user presses a send button.
  void frontPanel()
  {
    desk->activateWindow(window->winId());
    ASSERT_EQ(desk->foregroundWindow(), window->winId());
  }

  bool send(bool *delivered)
  {
    QSignalSpy finished(panel->phrasePanel(), &Init_ui_kjy::sendFinished);
    qobject_cast<QPushButton *>(panel->phraseForm()->tabw_kjy->cellWidget(0, 1))->click();
    if (finished.isEmpty() && !finished.wait(10000))
      return false;
    *delivered = finished.first().first().toBool();
    return true;
  }
};

} // namespace

TEST_F(SendX11Test, TheSendButtonPastesTheFilledPhraseIntoTheChatAndSendsIt)
{
  struct Case
  {
    const char *name;
    bool enter;
    bool ctrlEnter;
    QString sent; // the stand-in's line; empty: nothing is sent
  };
  const std::vector<Case> cases = {
      {"Enter", true, false, "sent enter " + kExampleFilled},
      {"Ctrl+Enter", false, true, "sent ctrl+enter " + kExampleFilled},
      {"neither box", false, false, QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    panel->phraseForm()->cb_enter->setChecked(c.enter);
    panel->phraseForm()->cb_ctrl_enter->setChecked(c.ctrlEnter);
    frontPanel();
    const int from = chat.lines().size();
    bool delivered = false;
    ASSERT_TRUE(send(&delivered));
    EXPECT_TRUE(delivered) << capture.lines.join('\n').toStdString();
    if (!c.sent.isEmpty()) {
      EXPECT_EQ(chat.waitForLine("sent ", from), c.sent);
      EXPECT_EQ(ask("text"), "text ") << "the input line was sent and emptied";
    } else {
      // The paste is complete once Ctrl is released; the message then waits in the input line.
      EXPECT_FALSE(chat.waitForLine("key release 16777249", from).isEmpty());
      EXPECT_EQ(ask("text"), "text " + kExampleFilled);
      EXPECT_TRUE(chat.lines().mid(from).filter("sent ").isEmpty());
      EXPECT_TRUE(chat.lines().mid(from).filter("key press 16777220").isEmpty()) << "no Enter";
    }
    EXPECT_EQ(pasted(), kExampleFilled) << "another program pastes the sent message";
    EXPECT_EQ(desk->foregroundWindow(), chatWindow);
  }
}

TEST_F(SendX11Test, NoKeyReachesTheWindowInFrontWhenTheChatCannotBeReached)
{
  // The stand-in is in front with its input line focused: any key would land there.
  panel->phraseForm()->cb_enter->setChecked(true);
  desk->activateWindow(chatWindow);
  desktop::WindowHandle closed = 0;
  {
    QWidget gone;
    closed = gone.winId();
  }
  struct Case
  {
    const char *name;
    desktop::WindowHandle target;
    ChatNameProbe probe;
    bool onClipboard;
  };
  const std::vector<Case> cases = {
      {"no chat window yet", 0, {}, true},
      {"a closed chat window", closed, {}, true},
      {"the chat shows another customer", chatWindow, [](desktop::WindowHandle) { return std::optional<QString>("李四"); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QGuiApplication::clipboard()->setText(QStringLiteral("之前的内容"));
    ASSERT_EQ(pasted(), "之前的内容");
    qjbl::set_hwnd(c.target);
    partner = c.probe;
    const int from = chat.lines().size();
    bool delivered = true;
    ASSERT_TRUE(send(&delivered));
    EXPECT_FALSE(delivered);
    QTest::qWait(300);
    EXPECT_TRUE(chat.lines().mid(from).filter("key ").isEmpty()) << chat.lines().mid(from).join('\n').toStdString();
    EXPECT_EQ(ask("text"), "text ");
    if (c.onClipboard)
      EXPECT_EQ(pasted(), kExampleFilled) << "left there to paste by hand";
    else
      EXPECT_EQ(pasted(), "之前的内容") << "never offered for the wrong chat";
    EXPECT_FALSE(panel->phrasePanel()->notice().isEmpty());
  }
  // The same chat, now recognised as the customer shown: it goes through.
  qjbl::set_hwnd(chatWindow);
  partner = [](desktop::WindowHandle) { return std::optional<QString>("张三"); };
  frontPanel();
  const int from = chat.lines().size();
  bool delivered = false;
  ASSERT_TRUE(send(&delivered));
  EXPECT_TRUE(delivered);
  EXPECT_EQ(chat.waitForLine("sent ", from), "sent enter " + kExampleFilled);
}
