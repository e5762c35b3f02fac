// The whole panel on a real X11 desktop (Xvfb with openbox): stand-in chat
// windows of our own draw their partners' names, the panel's watcher captures
// the name area, the stand-in service reads it, and the customer's row from a
// real workbook shows in the table.
#include "platform/drawing.h"
#include "platform/x11/x11desktop.h"
#include "tests/harness/tableview.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/standinprocess.h"
#include "tests/harness/testutil.h"
#include "codes/code_ui_kjy.h"
#include "codes/code_ui_main.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// A stand-in chat program's window, in a process of its own. All stand at the
// same place, as a chat program's one main window does: the panel, docked to
// one of them, never covers another's name area.
void startChat(StandInChat &chat, const QString &title, const QString &className, const QString &partner, bool codeRow = true,
               const QString &position = QStringLiteral("40,40"))
{
  QStringList arguments{"--title", title, "--class", className, "--partner", partner, "--pos", position};
  if (codeRow)
    arguments << "--code-row";
  if (!chat.start(QStringLiteral(VELINDE_STANDIN), arguments))
    throw std::runtime_error(chat.error().toStdString());
}

class RecognitionEndToEnd : public PanelHarness
{
protected:
  std::unique_ptr<OcrServer> server;
  desktop::X11Desktop desk; // the test's own look at the desktop

  void SetUp() override
  {
    runPythonCode(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in (["微信", "姓", "职位"], ["张三", "张", "主任"], ["李四", "李", "经理"], ["王五", "王", "老板"]):
    ws.append(row)
wb.save(sys.argv[1])
)",
                  {"datas/客户信息.xlsx"});
    // A chat program of our own, described in the file.
    writeFile("datas/chat_programs.ini", "[WeChatLinux]\ntitle=微信\nclass=wechat-linux\nregion=329,23,350,30\n");
    server = std::make_unique<OcrServer>(script({reply(200, R"({"access_token":"24.token"})")}, {QJsonObject{{"from_image", true}}}));
    server->writeSettingsFile("datas/settings.ini");
    PanelOptions options;
    options.secrets = std::make_shared<MemoryStore>();
    options.ocrConnectTimeoutMs = kRoomyConnectMs;
    options.ocrRequestTimeoutMs = kRoomyRequestMs;
    openPanel(options);
  }
  // The table's value for the customer's 职位, once the panel shows `expected`
  // there (or what it shows after a generous wait).
  QString waitForJob(const QString &expected)
  {
    QElapsedTimer clock;
    clock.start();
    QString shown;
    // A token and a recognition request, each with its time-out.
    while (clock.elapsed() < 2 * kRoomyRequestMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      shown = testutil::cellText(ui.tabw_main, 2, 1);
      if (shown == expected)
        break;
    }
    return shown;
  }
  int recognitionRequests() const { return server->recognitionRequests(); }
};

} // namespace

TEST_F(RecognitionEndToEnd, ThePanelShowsTheCustomerOfTheChatInFront)
{
  StandInChat first;
  startChat(first, "微信", "WeChatMainWndForPC", "张三");
  desk.activateWindow(first.window());
  EXPECT_EQ(waitForJob("主任"), "主任");
  EXPECT_TRUE(window->isVisible()) << "docked beside the chat";

  StandInChat second;
  startChat(second, "微信", "WeChatMainWndForPC", "李四");
  desk.activateWindow(second.window());
  EXPECT_EQ(waitForJob("经理"), "经理");
  // (A window caught while it is still drawn may cost a request of its own.)
  const int requests = recognitionRequests();

  // Back to the first chat: remembered, no request.
  desk.activateWindow(first.window());
  EXPECT_EQ(waitForJob("主任"), "主任");
  EXPECT_EQ(recognitionRequests(), requests);

  // QQ names the partner in its title. Its window opens below the first
  // chat's header: mapped over it while that chat is still in front, it
  // could catch that header half covered, which would cost a request of
  // its own on a loaded machine.
  StandInChat group;
  startChat(group, "王五等3人", "TXGuiFoundation", "", true, QStringLiteral("40,420"));
  desk.activateWindow(group.window());
  EXPECT_EQ(waitForJob("老板"), "老板");
  EXPECT_EQ(recognitionRequests(), requests);
}

TEST_F(RecognitionEndToEnd, AChatProgramDescribedInTheFileIsDockedToAndRecognised)
{
  StandInChat chat;
  startChat(chat, "微信", "wechat-linux", "王五");
  desk.activateWindow(chat.window());
  EXPECT_EQ(waitForJob("老板"), "老板");
  EXPECT_TRUE(window->isVisible());
}

TEST_F(RecognitionEndToEnd, TheCommandLineDescribesTheWindowInFrontAndCapturesARegion)
{
  StandInChat chat;
  startChat(chat, "微信", "wechat-linux", "王五");
  desk.activateWindow(chat.window());
  QProcess tool;
  tool.start(QStringLiteral(VELINDE_PROGRAM), {"--show-front", "--count", "1"});
  ASSERT_TRUE(tool.waitForFinished(60000));
  const QString shown = QString::fromUtf8(tool.readAllStandardOutput());
  // The program comes from the window's _NET_WM_PID: the stand-in's own.
  EXPECT_TRUE(
      shown.contains(QStringLiteral("window 0x%1  title \"微信\"  class \"wechat-linux\"  role \"\"  process \"standin_chat\"  client ")
                         .arg(chat.window(), 0, 16)))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(" 800x600  rule WeChatLinux")) << shown.toStdString();

  tool.start(QStringLiteral(VELINDE_PROGRAM), {"--capture-front", "329,23,350,30", "name.png", "--delay", "0"});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QImage image("name.png");
  ASSERT_EQ(image.size(), QSize(350, 30));
  QByteArray name; // the stand-in's code row
  for (int x = 0; x < image.width() && qRed(image.pixel(x, 0)); ++x)
    name.append(static_cast<char>(qRed(image.pixel(x, 0))));
  EXPECT_EQ(QString::fromUtf8(name), "王五");
}

TEST_F(RecognitionEndToEnd, APhraseWithNotesNeverReachesAnotherCustomersChat)
{
  writeFile("datas/快捷语.txt", QStringLiteral("您好[职位]").toUtf8());
  writeFile("datas/changed.json", R"({"Enter键": 2, "Ctrl_Enter键": 0})");
  StandInChat chat;
  startChat(chat, "微信", "WeChatMainWndForPC", "张三");
  desk.activateWindow(chat.window());
  ASSERT_EQ(waitForJob("主任"), "主任");
  ui.bt_kjyj->click();
  Init_ui_kjy *phrases = panel->phrasePanel();
  ASSERT_NE(phrases, nullptr);
  QCoreApplication::processEvents();
  auto send = [&] {
    QSignalSpy finished(phrases, &Init_ui_kjy::sendFinished);
    qobject_cast<QPushButton *>(panel->phraseForm()->tabw_kjy->cellWidget(0, 1))->click();
    finished.wait(30000);
    return finished.isEmpty() ? false : finished.first().first().toBool();
  };
  auto sentLines = [&] { return chat.lines().filter(QRegularExpression("^sent ")); };

  // The panel may have shown 张三 from a look taken while the stand-in was
  // still drawing; on a loaded machine the finished name area can take longer
  // to recognise than the guard waits, and the guard would rightly refuse.
  QElapsedTimer clock;
  clock.start();
  while (panel->partnerProbe()(chat.window()) != QStringLiteral("张三") && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  // The chat shows the customer the panel shows: pasted and sent.
  EXPECT_TRUE(send());
  clock.restart();
  while (sentLines().isEmpty() && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(sentLines(), QStringList{"sent enter 您好主任"});

  // The user switches to another chat in the same window and presses at once,
  // before the panel caught up: 张三's notes stay out of 李四's chat.
  chat.command("name 李四");
  desk.activateWindow(chat.window());
  QThread::msleep(200); // the stand-in has drawn the new name
  EXPECT_FALSE(send());
  // It names the customer the phrase was filled for, and 李四 too once
  // recognition has caught up (on a loaded machine it may not have).
  EXPECT_TRUE(phrases->notice().contains("张三")) << phrases->notice().toStdString();
  const int from = chat.lines().size();
  chat.command("text");
  EXPECT_EQ(chat.waitForLine("text ", from, 30000), "text ") << "the input line is empty, nothing was pasted";
  EXPECT_EQ(sentLines().size(), 1) << "nothing more was sent";
}

TEST(LocalRecognitionEndToEnd, WithNoCloudServiceTheLocalEngineReadsTheDrawnName)
{
  if (!QFileInfo::exists(QStringLiteral(VELINDE_MODEL_DIR "/ch_PP-OCRv4_rec.onnx")))
    GTEST_SKIP() << "the build has no recognition model (no package registry at build time)";
  WorkingFolder folder;
  runPythonCode(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in (["微信", "姓", "职位"], ["张三", "张", "主任"], ["李四", "李", "经理"]):
    ws.append(row)
wb.save(sys.argv[1])
)",
                {"datas/客户信息.xlsx"});
  auto *window = new QMainWindow;
  Ui_MainWindow ui;
  ui.setupUi(window);
  PanelOptions options;
  options.localReader = localReaderFrom(QStringLiteral(VELINDE_MODEL_DIR));
  auto panel = std::make_unique<Init_window_main>(window, &ui, options);
  StandInChat chat;
  startChat(chat, "微信", "WeChatMainWndForPC", "李四", false);
  desktop::X11Desktop desk;
  desk.activateWindow(chat.window());
  QElapsedTimer clock;
  clock.start();
  QString shown;
  while (shown != "经理" && clock.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    shown = testutil::cellText(ui.tabw_main, 2, 1);
  }
  EXPECT_EQ(shown, "经理");
  panel->stopWatcher(-1);
  panel.reset();
  delete window;
}

int main(int argc, char **argv)
{
  drawWithoutOpenGl(); // as the program does
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
