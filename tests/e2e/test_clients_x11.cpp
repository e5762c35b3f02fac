// Today's chat programs, played by stand-in windows on a real X11 desktop
// (Xvfb with openbox): each with its program's file name, window class and
// title, the session list at several widths, Qianniu's with a bar across its
// window above the header too. The panel must dock beside each chat and show
// the customer it shows, and stay away from the program windows that are
// never chats; while the program's own menu or a dimming layer covers the
// name, it keeps the customer it shows. The local engine reads the names, as
// on a machine without the cloud service.
#include "platform/drawing.h"
#include "platform/x11/x11desktop.h"
#include "tests/harness/tableview.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/standinprocess.h"
#include "tests/harness/testutil.h"
#include "codes/code_ui_main.h"
#include "codes/recognition/localocr.h"
#include "ui_ui_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QTableWidget>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

const QString kModelDir = QStringLiteral(VELINDE_MODEL_DIR);

struct Client
{
  const char *program; // the stand-in's file name, as the chat program's
  const char *kind;    // which of its windows
  const char *className;
  const char *title;
  const char *partner; // what the window shows
  int list;            // the session list's width; 0: none
  bool dark;
  double scale;    // the program's QT_SCALE_FACTOR
  const char *job; // the 职位 of the customer the panel must show; "" for no panel
  bool topBar;     // a bar across the whole window above the header
};

class ClientsEndToEnd : public PanelHarness
{
protected:
  desktop::X11Desktop desk;

  void SetUp() override
  {
    runPythonCode(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in (["微信", "姓", "职位"], ["张三", "张", "主任"], ["李四", "李", "经理"], ["王五", "王", "老板"], ["项目群", "", "群聊"],
            ["欧阳娜娜", "欧阳", "店主"]):
    ws.append(row)
wb.save(sys.argv[1])
)",
                  {"datas/客户信息.xlsx"});
    PanelOptions options;
    options.localReader = localReaderFrom(kModelDir);
    openPanel(options);
  }

  // The stand-in under the chat program's own file name.
  QString programFile(const QString &name)
  {
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("programs/") + name);
    if (!QFile::exists(path)) {
      QDir().mkpath(QStringLiteral("programs"));
      EXPECT_TRUE(QFile::copy(QStringLiteral(VELINDE_STANDIN), path));
      QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    return path;
  }

  // Starts the stand-in as `program`, laid out at `scale`, and brings it to
  // the front. A program scaled by Qt lays out its header larger, and the
  // panel reads the scale from its environment.
  bool startAndFront(StandInChat &chat, const char *program, const QStringList &arguments, double scale)
  {
    if (scale != 1)
      qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    const bool started = chat.start(programFile(QString::fromLatin1(program)), arguments);
    qunsetenv("QT_SCALE_FACTOR");
    if (started)
      desk.activateWindow(chat.window());
    return started;
  }

  QString jobShown() const { return testutil::cellText(ui.tabw_main, 2, 1); }

  // Runs the event loop until `done` holds or `milliseconds` have passed.
  bool waitFor(const std::function<bool()> &done, int milliseconds)
  {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
};

} // namespace

TEST_F(ClientsEndToEnd, EachProgramsChatShowsItsCustomerAndItsOtherWindowsGetNoPanel)
{
  if (!localModelBuilt() || !QFileInfo::exists(kModelDir + QStringLiteral("/ch_PP-OCRv4_rec.onnx")))
    GTEST_SKIP() << "the build has no recognition model (no package registry at build time)";
  // Each case changes the customer shown, so that a panel left over from the
  // case before cannot pass for this one.
  const Client clients[] = {
      {"wechat", "main", "wechat", "微信", "张三", 200, false, 1, "主任", false},
      {"wechat", "main", "wechat", "微信", "李四", 300, true, 1, "经理", false},
      {"wechat", "main", "wechat", "微信", "王五", 420, false, 1, "老板", false},
      {"wechat", "separate", "wechat", "张三", "张三", 0, false, 1, "主任", false},
      {"wechat", "main 200%", "wechat", "微信", "李四", 300, false, 2, "经理", false},
      {"wechat", "main 150%", "wechat", "微信", "王五", 240, true, 1.5, "老板", false},
      {"wechat", "settings", "wechat", "微信设置", "李四", 0, false, 1, "", false},
      {"Weixin.exe", "main", "Qt51514QWindowIcon", "微信", "项目群(12)", 300, false, 1, "群聊", false},
      {"Weixin.exe", "separate", "Qt51514QWindowIcon", "王五", "王五", 0, false, 1, "老板", false},
      {"Weixin.exe", "settings", "Qt51514QWindowIcon", "微信设置", "张三", 0, false, 1, "", false},
      {"WXWork.exe", "main", "WeWorkWindow", "企业微信", "张三", 260, false, 1, "主任", false},
      {"QQ.exe", "main", "Chrome_WidgetWin_1", "QQ", "李四", 280, false, 1, "经理", false},
      {"chrome.exe", "browser", "Chrome_WidgetWin_1", "QQ", "张三", 280, false, 1, "", false},
      {"DingTalk.exe", "main", "StandardFrame_DingTalk", "钉钉", "王五", 300, true, 1, "老板", false},
      {"AliWorkbench.exe", "接待中心", "Qt5152QWindowIcon", "tb_shop-接待中心", "张三", 240, false, 1, "主任", false},
      {"AliWorkbench.exe", "接待中心, bar", "Qt5152QWindowIcon", "tb_shop-接待中心", "李四", 240, false, 1, "经理", true},
      {"AliWorkbench.exe", "bar, dark", "Qt5152QWindowIcon", "tb_shop-接待中心", "王五", 300, true, 1, "老板", true},
      {"AliWorkbench.exe", "bar, 150%", "Qt5152QWindowIcon", "tb_shop-接待中心", "张三", 240, false, 1.5, "主任", true},
  };
  std::printf("%-18s %-11s %-7s %-6s %s\n", "program", "window", "list", "docked", "right name");
  QString lastJob;
  for (const Client &c : clients) {
    SCOPED_TRACE(std::string(c.program) + " " + c.kind + " " + c.title);
    StandInChat chat;
    QStringList arguments{"--title",   QString::fromUtf8(c.title),
                          "--class",   c.className,
                          "--partner", QString::fromUtf8(c.partner),
                          "--pos",     "40,40",
                          "--size",    "1000,640",
                          "--layout",  "header",
                          "--list",    QString::number(c.list)};
    if (c.dark)
      arguments << "--theme"
                << "dark";
    if (c.topBar)
      arguments << "--top-bar";
    if (c.scale != 1)
      arguments[arguments.indexOf("--size") + 1] = "760,480";
    ASSERT_TRUE(startAndFront(chat, c.program, arguments, c.scale)) << chat.error().toStdString();
    const QString expected = QString::fromUtf8(c.job);
    bool docked = false, right = false;
    if (!expected.isEmpty()) {
      // The window manager may settle the chat's frame after the panel first
      // docked; the next pass docks it again.
      const auto dockedNow = [&] { return window->isVisible() && window->frameGeometry().left() == desk.windowRect(chat.window()).right; };
      waitFor([&] { return jobShown() == expected && dockedNow(); }, 120000);
      right = jobShown() == expected;
      docked = dockedNow();
      const desktop::WindowRect r = desk.windowRect(chat.window());
      EXPECT_TRUE(right) << "shown: " << jobShown().toStdString();
      EXPECT_TRUE(docked) << "the panel at " << window->frameGeometry().left() << ", the chat's right edge at " << r.right;
      lastJob = jobShown();
    } else {
      // Never a chat: the panel hides as beside any other program, and the
      // customer stays the one shown before.
      docked = !waitFor([&] { return !window->isVisible(); }, 30000);
      QThread::msleep(1500);
      QCoreApplication::processEvents();
      right = jobShown() == lastJob;
      EXPECT_FALSE(docked) << "a panel beside a window that is no chat";
      EXPECT_TRUE(right) << "the customer changed to " << jobShown().toStdString();
    }
    std::printf("%-18s %-11s %-7d %-6s %s\n", c.program, c.kind, c.list, docked ? "yes" : "no",
                expected.isEmpty() ? (right ? "(none, kept)" : "CHANGED") : (right ? "yes" : "no"));
  }
}

// Qianniu opens its menu over the header, dims the window behind it, and the
// menu's close button comes to lie over the first character of the name: what
// shows of the name (四 of 李四) is no one's, and the customer shown stays,
// through another conversation opened meanwhile, until the menu closes; the
// same under a dimming layer alone.
TEST_F(ClientsEndToEnd, WhileAMenuOrADimmingLayerCoversTheNameTheCustomerShownStays)
{
  if (!localModelBuilt() || !QFileInfo::exists(kModelDir + QStringLiteral("/ch_PP-OCRv4_rec.onnx")))
    GTEST_SKIP() << "the build has no recognition model (no package registry at build time)";
  StandInChat chat;
  ASSERT_TRUE(chat.start(programFile(QStringLiteral("AliWorkbench.exe")),
                         {"--title", "tb_shop-接待中心", "--class", "Qt5152QWindowIcon", "--partner", "张三", "--pos", "40,40", "--size",
                          "1000,640", "--layout", "header", "--list", "240", "--top-bar"}))
      << chat.error().toStdString();
  desk.activateWindow(chat.window());
  ASSERT_TRUE(waitFor([&] { return jobShown() == QStringLiteral("主任"); }, 120000)) << "shown: " << jobShown().toStdString();

  struct Step
  {
    QStringList commands;
    const char *job; // shown after them
    int waitMs;      // how long it must show, or may take to show
  };
  // A pass runs every 0.3 s: ten seconds hold some thirty of them.
  const Step steps[] = {
      {{"menu on", "dim 0.4"}, "主任", 10000},   {{"name 李四"}, "主任", 10000}, {{"dim off", "menu off"}, "经理", 120000},
      {{"dim 0.6", "name 王五"}, "经理", 10000}, {{"dim off"}, "老板", 120000},
  };
  QString lastShown = jobShown();
  for (const Step &step : steps) {
    SCOPED_TRACE(step.commands.join(", ").toStdString());
    for (const QString &command : step.commands) {
      const int from = chat.lines().size();
      chat.command(command);
      ASSERT_FALSE(chat.waitForLine("done " + command, from).isEmpty());
    }
    const QString expected = QString::fromUtf8(step.job);
    if (expected == lastShown) {
      waitFor([&] { return jobShown() != expected; }, step.waitMs);
      EXPECT_EQ(jobShown(), expected) << "the customer shown changed while the name was covered";
    } else {
      EXPECT_TRUE(waitFor([&] { return jobShown() == expected; }, step.waitMs)) << "shown: " << jobShown().toStdString();
    }
    lastShown = jobShown();
  }
}

// What real programs draw over and around their headers: a menu of their own
// with its close button over the name's first character, a dimmed window, a
// search list dropped over the name's start, "正在输入…" under the name, a bar
// across the whole window's top. The panel never adds a customer for any of
// them, and keeps the one it shows while the header is covered.
TEST_F(ClientsEndToEnd, WhatIsDrawnOverTheHeaderNeverAddsACustomer)
{
  if (!localModelBuilt() || !QFileInfo::exists(kModelDir + QStringLiteral("/ch_PP-OCRv4_rec.onnx")))
    GTEST_SKIP() << "the build has no recognition model (no package registry at build time)";
  struct Awkward
  {
    const char *what;
    const char *program;
    const char *title;
    const char *partner;
    QStringList arguments; // how the window is drawn from the start
    QStringList covering;  // commands that then cover the header; none: the name must show as it is
    double scale;
    const char *job; // the 职位 of the customer shown
  };
  const Awkward cases[] = {
      {"a menu over 李四's first character", "wechat", "微信", "李四", {}, {"dim 0.4", "menu on"}, 1, "经理"},
      {"a menu over 欧阳娜娜's first two", "wechat", "微信", "欧阳娜娜", {"--covers", "2"}, {"dim 0.4", "menu on"}, 1, "店主"},
      {"a menu at 150%, dark", "Weixin.exe", "微信", "王五", {"--theme", "dark"}, {"dim 0.5", "menu on"}, 1.5, "老板"},
      {"a dialog dims the window", "WXWork.exe", "企业微信", "张三", {}, {"dim 0.35"}, 1, "主任"},
      {"a search list over the name's start", "DingTalk.exe", "钉钉", "李四", {"--top-bar"}, {"search-list on"}, 1, "经理"},
      {"正在输入… under the name", "QQ.exe", "QQ", "王五", {"--typing"}, {}, 1, "老板"},
      {"a bar across the window's top", "AliWorkbench.exe", "小店-接待中心", "张三", {"--top-bar"}, {}, 1, "主任"},
      {"the same, dark, 150%", "AliWorkbench.exe", "小店-接待中心", "李四", {"--top-bar", "--theme", "dark"}, {}, 1.5, "经理"},
      {"the same at 200%", "AliWorkbench.exe", "小店-接待中心", "欧阳娜娜", {"--top-bar"}, {}, 2, "店主"},
  };
  const QMap<QString, const char *> classes = {{"wechat", "wechat"},
                                               {"Weixin.exe", "Qt51514QWindowIcon"},
                                               {"WXWork.exe", "WeWorkWindow"},
                                               {"DingTalk.exe", "StandardFrame_DingTalk"},
                                               {"QQ.exe", "Chrome_WidgetWin_1"},
                                               {"AliWorkbench.exe", "Qt5152QWindowIcon"}};
  const int rows = panel->workbook().getRow();
  std::printf("%-40s %-14s %-8s %s\n", "header", "shown", "covered", "rows added");
  for (const Awkward &c : cases) {
    SCOPED_TRACE(c.what);
    StandInChat chat;
    QStringList arguments{"--title",   QString::fromUtf8(c.title),
                          "--class",   classes.value(c.program),
                          "--partner", QString::fromUtf8(c.partner),
                          "--pos",     "40,40",
                          "--size",    c.scale == 1 ? "1000,640" : "760,480",
                          "--layout",  "header",
                          "--list",    "260"};
    arguments << c.arguments;
    ASSERT_TRUE(startAndFront(chat, c.program, arguments, c.scale)) << chat.error().toStdString();
    const QString expected = QString::fromUtf8(c.job);
    EXPECT_TRUE(waitFor([&] { return jobShown() == expected; }, 120000)) << "shown: " << jobShown().toStdString();
    bool kept = true;
    for (const QString &command : c.covering)
      chat.command(command);
    if (!c.covering.isEmpty()) {
      // Passes go on every 0.3 s: ten of them see the covered header.
      waitFor([] { return false; }, 3000);
      kept = jobShown() == expected;
      EXPECT_TRUE(kept) << "shown while covered: " << jobShown().toStdString();
      const auto *offer = window->findChild<QWidget *>("w_offer");
      EXPECT_TRUE(!offer || !offer->isVisible()) << "a covered header asks nothing";
      for (const QString &command : c.covering)
        chat.command(command.section(' ', 0, 0) + " off");
      waitFor([] { return false; }, 1000);
      EXPECT_EQ(jobShown(), expected) << "the header clear again";
    }
    EXPECT_EQ(panel->workbook().getRow(), rows) << "no customer added";
    std::printf("%-40s %-14s %-8s %d\n", c.what, jobShown().toUtf8().constData(),
                c.covering.isEmpty() ? "no"
                : kept               ? "kept"
                                     : "CHANGED",
                panel->workbook().getRow() - rows);
  }

  // What is left of the name just shown, drawn as a name is: the panel asks
  // rather than add "四"; the user's Enter adds it.
  StandInChat chat;
  ASSERT_TRUE(chat.start(programFile("wechat"), {"--title", "微信", "--class", "wechat", "--partner", "李四", "--pos", "40,40", "--size",
                                                 "1000,640", "--layout", "header", "--list", "260"}))
      << chat.error().toStdString();
  desk.activateWindow(chat.window());
  ASSERT_TRUE(waitFor([&] { return jobShown() == "经理"; }, 120000)) << "shown: " << jobShown().toStdString();
  chat.command("name 四");
  auto *offer = window->findChild<QLineEdit *>("le_offer");
  EXPECT_TRUE(waitFor([&] { return (offer = window->findChild<QLineEdit *>("le_offer")) && offer->isVisible(); }, 60000));
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->text(), "四");
  EXPECT_EQ(jobShown(), "经理") << "the customer shown stays while the panel asks";
  EXPECT_EQ(panel->workbook().getRow(), rows);
  emit offer->returnPressed();
  EXPECT_TRUE(waitFor([&] { return panel->workbook().getRow() == rows + 1; }, 10000)) << "added on the user's word";
}

int main(int argc, char **argv)
{
  drawWithoutOpenGl(); // as the program does
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
