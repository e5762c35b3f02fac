// The foreground watch and the docking, on a scripted desktop: which windows
// the panel docks to, where it goes, when it hides, and how passes fail.
#include "platform/fake/fakedesktop.h"
#include "codes/app/edgehandle.h"
#include "codes/code_ui_main.h"
#include "codes/panel/statusline.h"
#include "tests/harness/panelharness.h"
#include "codes/qjbl.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using desktop::FakeDesktop;
using namespace testutil;
using desktop::WindowRect;

namespace {

class WatchTest : public PanelHarness
{
protected:
  std::shared_ptr<FakeDesktop> desk = std::make_shared<FakeDesktop>();
  std::unique_ptr<QSignalSpy> notifications;

  void SetUp() override { qjbl::set_hwnd(0); }
  void start(bool thread = false)
  {
    PanelOptions options;
    options.watchDesktop = desk;
    options.startWatcher = thread;
    openPanel(options);
    diagnostics.clear(); // start-up's own lines (no recognition settings here)
    // A spy records on the emitting thread, so only passes on this thread use one.
    if (!thread)
      notifications = std::make_unique<QSignalSpy>(panel->watcherSignals(), &MySignal::move_sg);
  }
  // One pass, then the GUI thread's share of it.
  void pass()
  {
    panel->watchOnce();
    QCoreApplication::processEvents();
  }
  QList<QVariant> lastNotification() const { return notifications->isEmpty() ? QList<QVariant>() : notifications->last(); }
  static QList<QVariant> notification(int x, int y, int w, int h, bool visible) { return {x, y, w, h, visible}; }
};

} // namespace

TEST_F(WatchTest, EachChatProgramIsRecognisedByTitleAndClass)
{
  struct Case
  {
    const char *title;
    const char *className;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"微信", "WeChatMainWndForPC", true},
      {"微信 ", "WeChatMainWndForPC", false},
      {"微信", "wechatmainwndforpc", false},
      {"企业微信", "WeWorkWindow", true},
      {"张三 - 阿里旺旺", "StandardFrame", true},
      {"阿里旺旺", "StandardFrame_DingTalk", false},
      {"李四", "TXGuiFoundation", true},
      // A title that names nobody: no customer to show, nor a row to add.
      {"", "TXGuiFoundation", false},
      {"等3人", "TXGuiFoundation", false},
      {"QQ", "TXGuiFoundation", false},
      {"qq", "TXGuiFoundation", true},
      {"钉钉", "StandardFrame_DingTalk", true},
      {"钉钉", "StandardFrame", false},
      {"记事本", "Notepad", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    // A panel of its own for each case, which has seen no chat window yet.
    notifications.reset();
    panel.reset();
    delete window.data();
    qjbl::set_hwnd(0);
    start();
    desk->addWindow(0x100, {QString::fromUtf8(c.title), QString::fromUtf8(c.className), {10, 20, 610, 520}});
    desk->setForeground(0x100);
    notifications->clear();
    diagnostics.clear();
    pass();
    EXPECT_EQ(qjbl::get_hwnd(), c.accepted ? 0x100u : 0u);
    EXPECT_EQ(panel->chatWindow(), c.accepted ? 0x100u : 0u);
    if (c.accepted)
      ASSERT_EQ(notifications->size(), 1);
    else
      EXPECT_EQ(notifications->size(), 0) << "another program, with no chat window seen yet";
  }
}

TEST_F(WatchTest, PanelDocksToTheRightEdgeOfTheChatWindow)
{
  struct Case
  {
    const char *title;
    const char *className;
    WindowRect rect;
    QList<QVariant> expected;
    QPoint panelAt;
    int clientHeight;
  };
  const std::vector<Case> cases = {
      {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}, notification(0, 0, 700, 500, true), {700, 0}, 470},
      {"张三", "TXGuiFoundation", {100, 50, 900, 650}, notification(100, 56, 792, 586, true), {892, 56}, 556},
  };
  start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    desk->addWindow(0x200, {QString::fromUtf8(c.title), QString::fromUtf8(c.className), c.rect});
    desk->setForeground(0x200);
    pass();
    EXPECT_EQ(lastNotification(), c.expected);
    EXPECT_EQ(window->pos(), c.panelAt);
    EXPECT_EQ(window->height(), c.clientHeight);
    EXPECT_TRUE(window->isVisible());
  }
}

TEST_F(WatchTest, TheNameAreaIsCapturedAtTheChatWindowsDisplayScaleAndTheDockingIsNot)
{
  struct Case
  {
    double scale;
    const char *capture;
  };
  // WeChat's name area is 329,23 350x30 at 100%; a header laid out larger
  // is captured whole, its edges rounded outwards, but never past the
  // window's right edge (1200 px), where the screen shows the panel.
  const std::vector<Case> cases = {
      {1.0, "capture 0x300 329,23 350x30"},
      {1.25, "capture 0x300 411,28 438x39"},
      {1.5, "capture 0x300 493,34 526x46"},
      {2.0, "capture 0x300 658,46 542x60"},
  };
  start();
  desk->addWindow(0x300, {"微信", "WeChatMainWndForPC", {100, 0, 1300, 900}});
  desk->setForeground(0x300);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    desk->setDisplayScale(c.scale);
    desk->clearActions();
    pass();
    EXPECT_TRUE(desk->actions().contains(c.capture)) << desk->actions().join('\n').toStdString();
    EXPECT_EQ(lastNotification(), notification(100, 0, 1200, 900, true)) << "docking stays in device pixels";
  }
}

TEST_F(WatchTest, AChatWindowTooSmallForItsNameAreaIsDockedButNotCaptured)
{
  start();
  desk->addWindow(0x300, {"微信", "WeChatMainWndForPC", {0, 0, 300, 500}}); // the name starts at x 329
  desk->setForeground(0x300);
  pass();
  pass();
  EXPECT_FALSE(desk->actions().join('\n').contains("capture")) << desk->actions().join('\n').toStdString();
  EXPECT_EQ(lastNotification(), notification(0, 0, 300, 500, true));
  ASSERT_EQ(diagnostics.size(), 1) << "said once, not on every pass";
  EXPECT_TRUE(diagnostics.first().contains("too small")) << diagnostics.first().toStdString();

  desk->addWindow(0x300, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}}); // the user enlarges it
  pass();
  EXPECT_TRUE(desk->actions().contains("capture 0x300 329,23 350x30")) << desk->actions().join('\n').toStdString();
}

TEST_F(WatchTest, AnotherProgramHidesThePanelAndThePanelItselfChangesNothing)
{
  start();
  panel->useEdgeHandle(true);
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->addWindow(0x20, {"QQ", "TXGuiFoundation", {5, 5, 300, 600}});
  desk->setForeground(0x10);
  pass();
  ASSERT_TRUE(window->isVisible());

  // The user clicks into the panel, or its handle is in front (a window
  // manager that gives it the focus after all): no notification, nothing
  // moves. Even under a title and class that a chat program's rule knows.
  struct Own
  {
    const char *name;
    desktop::WindowHandle window;
    FakeDesktop::Window facts;
  };
  const desktop::WindowHandle handle = panel->edgeHandle()->winId();
  const std::vector<Own> own = {
      {"the panel", panel->ownWindow(), {"Velinde", "Qt5QWindowIcon", {700, 0, 932, 500}}},
      {"the handle", handle, {"Velinde", "Qt5QWindowToolSaveBits", {1266, 200, 1280, 264}}},
      {"the handle, as a chat", handle, {"微信", "WeChatMainWndForPC", {1266, 200, 1280, 264}}},
  };
  for (const Own &o : own) {
    SCOPED_TRACE(o.name);
    desk->addWindow(o.window, o.facts);
    desk->setForeground(o.window);
    notifications->clear();
    pass();
    EXPECT_EQ(notifications->size(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(panel->chatWindow(), 0x10u);
  }

  // QQ's main window counts as another program; the notification carries the
  // remembered chat window's rectangle.
  desk->setForeground(0x20);
  pass();
  EXPECT_EQ(lastNotification(), notification(0, 0, 700, 500, false));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(qjbl::get_hwnd(), 0x10u) << "the published handle stays the last chat window";
}

TEST_F(WatchTest, UnmovedChatWindowNeitherMovesNorResizesThePanel)
{
  start();
  desk->addWindow(0x10, {"钉钉", "StandardFrame_DingTalk", {200, 100, 900, 700}});
  desk->setForeground(0x10);
  pass();
  struct Counter : QObject
  {
    int moves = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
      moves += event->type() == QEvent::Move || event->type() == QEvent::Resize;
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  notifications->clear();
  for (int i = 0; i < 5; ++i)
    pass();
  EXPECT_EQ(notifications->size(), 5) << "a notification every pass";
  EXPECT_EQ(counter.moves, 0);
  EXPECT_EQ(window->pos(), QPoint(900, 100));
}

TEST_F(WatchTest, FailuresEndThePassWithTheirText)
{
  start();
  // No chat window seen yet, another program in front: the failed rectangle
  // read is reported once however many passes meet it, and the panel stays
  // at the desktop's edge.
  const QPoint startedAt = window->pos();
  desk->addWindow(0x30, {"记事本", "Notepad", {0, 0, 100, 100}});
  desk->setForeground(0x30);
  pass();
  pass();
  pass();
  EXPECT_EQ(notifications->size(), 0);
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("GetWindowRect")) << diagnostics.first().toStdString();
  EXPECT_EQ(window->pos(), startedAt);
  // A pass that goes well ends that state: the same failure is news again.
  desk->setForeground(0);
  pass();
  desk->setForeground(0x30);
  pass();
  EXPECT_EQ(diagnostics.size(), 2);

  // A call that fails mid-pass.
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->setForeground(0x10);
  desk->failNext("class", "GetClassName failed: the window went away");
  diagnostics.clear();
  pass();
  EXPECT_EQ(diagnostics, QStringList{"GetClassName failed: the window went away"});
  EXPECT_EQ(notifications->size(), 0);
  EXPECT_EQ(panel->chatWindow(), 0u);

  // The remembered chat window has closed: hiding is no longer possible.
  pass();
  ASSERT_TRUE(window->isVisible());
  desk->removeWindow(0x10);
  desk->setForeground(0x30);
  diagnostics.clear();
  pass();
  EXPECT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(window->isVisible());

  // Nothing in front: the pass ends quietly.
  desk->setForeground(0);
  diagnostics.clear();
  pass();
  EXPECT_TRUE(diagnostics.isEmpty());
}

TEST_F(WatchTest, HidingLeavesADisabledPanelAlone)
{
  start();
  window->show();
  window->setEnabled(false);
  panel->move_window(0, 0, 700, 500, false);
  EXPECT_TRUE(window->isVisible());
  window->setEnabled(true);
  panel->move_window(0, 0, 700, 500, false);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WatchTest, WatcherThreadPausesBetweenPassesAndStopsPromptly)
{
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->setForeground(0x10);
  QObject receiver;
  int delivered = 0;
  QElapsedTimer clock;
  clock.start();
  start(true);
  QObject::connect(
      panel->watcherSignals(), &MySignal::move_sg, &receiver, [&] { ++delivered; }, Qt::QueuedConnection);
  // However busy the machine, passes keep coming, and never faster than one
  // per pause.
  while (delivered < 3 && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GE(delivered, 3);
  EXPECT_LE(delivered, clock.elapsed() / 300 + 2);
  EXPECT_EQ(qjbl::get_hwnd(), 0x10u);
  EXPECT_EQ(window->pos(), QPoint(700, 0)) << "docked from the GUI thread";
  EXPECT_TRUE(panel->stopWatcher(30000));
}

TEST_F(WatchTest, ADesktopChangeCutsThePauseShortAndSoDoesAStopRequest)
{
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->setForeground(0x10);
  PanelOptions options;
  options.watchDesktop = desk;
  options.passInterval = std::chrono::hours(1); // only a change or a stop ends it
  openPanel(options);
  // The first pass may come before anything here could listen: its docking
  // shows it.
  QElapsedTimer clock;
  clock.start();
  while (window->pos() != QPoint(700, 0) && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(window->pos(), QPoint(700, 0));

  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {50, 0, 750, 500}});
  desk->signalChange(); // the chat window moved
  while (window->pos() != QPoint(750, 0) && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(window->pos(), QPoint(750, 0)) << "the panel followed the move at once, not after the hour";
  EXPECT_TRUE(panel->stopWatcher(30000)) << "the stop request ended the hour's pause";
}

TEST_F(WatchTest, WithNoChatInFrontTheWatcherWaitsForTheDesktopInsteadOfLooking)
{
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->addWindow(0x20, {"QQ", "TXGuiFoundation", {100, 50, 600, 400}}); // QQ's main window: no partner
  desk->setForeground(0x10);
  PanelOptions options;
  options.watchDesktop = desk;
  options.passInterval = std::chrono::milliseconds(10);
  options.idleInterval = std::chrono::hours(1); // only a change or a stop ends it
  openPanel(options);
  QObject receiver;
  QList<bool> shown; // per pass: the panel shown beside a chat, or hidden
  QObject::connect(
      panel->watcherSignals(), &MySignal::move_sg, &receiver, [&](int, int, int, int, bool visible) { shown.append(visible); },
      Qt::QueuedConnection);
  const auto processUntil = [&](const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  processUntil([&] { return shown.size() >= 3; });
  ASSERT_GE(shown.size(), 3) << "a chat in front is looked at every pause";

  desk->setForeground(0x20);
  processUntil([&] { return !shown.isEmpty() && !shown.last(); });
  ASSERT_FALSE(shown.last()) << "hidden for the program in front";
  const int hiddenPasses = static_cast<int>(shown.size());
  QElapsedTimer quiet;
  quiet.start();
  while (quiet.elapsed() < 1000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // A pass that had begun as the window changed may follow; no more.
  EXPECT_LE(shown.size(), hiddenPasses + 1) << "no passes at the pause's pace with nothing changing";

  // The window in front is retitled with a partner's name: a chat now.
  desk->addWindow(0x20, {"李四", "TXGuiFoundation", {100, 50, 600, 400}});
  processUntil([&] { return shown.last(); });
  EXPECT_TRUE(shown.last()) << "the retitled window was looked at at once, not after the hour";
  EXPECT_EQ(qjbl::get_hwnd(), 0x20u);
  EXPECT_TRUE(panel->stopWatcher(30000));
}

TEST_F(WatchTest, SavedRecognitionSettingsAreTakenWithoutARestartAndTheWatcherGoesOn)
{
  desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 700, 500}});
  desk->setForeground(0x10);
  start(true);
  QObject receiver;
  int delivered = 0;
  QObject::connect(
      panel->watcherSignals(), &MySignal::move_sg, &receiver, [&] { ++delivered; }, Qt::QueuedConnection);
  EXPECT_EQ(panel->readingEngine(), QStringLiteral("本机识别"));
  EXPECT_FALSE(panel->statusLine()->isShown(StatusCause::RecognitionNotSetUp));

  writeFile("datas/settings.ini", "[recognition]\nengine=cloud\n");
  panel->reloadRecognitionSettings();
  EXPECT_EQ(panel->readingEngine(), QStringLiteral("云识别(未设置)"));
  EXPECT_TRUE(panel->statusLine()->isShown(StatusCause::RecognitionNotSetUp));
  // Passes go on after the change.
  QCoreApplication::processEvents();
  delivered = 0;
  EXPECT_TRUE(QTest::qWaitFor([&] { return delivered >= 2; }, 30000));

  writeFile("datas/settings.ini", "[recognition]\nengine=local\n");
  panel->reloadRecognitionSettings();
  EXPECT_FALSE(panel->statusLine()->isShown(StatusCause::RecognitionNotSetUp));
  EXPECT_TRUE(panel->stopWatcher(30000));
}
