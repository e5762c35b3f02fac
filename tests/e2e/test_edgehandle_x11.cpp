// The panel on a desktop without a tray, on a real X11 desktop (Xvfb and
// openbox, which has no tray): the first start shows it whole at the primary
// screen's right edge, waiting for a chat; once it has docked and hides, a
// handle at the screen's edge stays, takes the focus from nobody, is never
// taken for a chat or another program, and a real click on it brings the
// panel back. Run at 100% on 1920×1080 and at 150% on 1366×768.
#include "codes/app/edgehandle.h"
#include "codes/code_ui_main.h"
#include "platform/x11/x11desktop.h"
#include "tests/harness/panelharness.h"
#include "tests/harness/standinprocess.h"
#include "tests/harness/testutil.h"
#include "tests/harness/xclick.h"
#include "ui_ui_main.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace testutil;

namespace {

double displayScale()
{
  bool scaled = false;
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaled);
  return scaled ? scale : 1.0;
}

std::string describe(const desktop::WindowRect &r)
{
  return QStringLiteral("%1,%2 to %3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom).toStdString();
}

xcb_connection_t *display()
{
  static xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
  return connection;
}

// The screen in device pixels, as the desktop gives other programs' windows.
desktop::WindowRect screenRect()
{
  const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(display())).data;
  return {0, 0, root->width_in_pixels, root->height_in_pixels};
}

class EdgeHandleX11 : public PanelHarness
{
protected:
  desktop::X11Desktop desk;
  const desktop::WindowRect screen = screenRect();
  // How far Qt may place a window from where it was asked to, in device
  // pixels: it places windows in its own pixels, and rounds the window
  // manager's frame to them, so once they are larger than a device pixel an
  // edge may land one device pixel off.
  const int slack = displayScale() == 1 ? 0 : 1;

  void SetUp() override
  {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    runPythonCode(QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.append(['微信', '姓', '职位'])\n"
                                 "wb.save(sys.argv[1])\n"),
                  {QStringLiteral("datas/客户信息.xlsx")});
    PanelOptions options;
    // A short wait while another program is in front: a pass that wrongly
    // hid or showed the panel would come within the test's patience.
    options.idleInterval = std::chrono::milliseconds(300);
    openPanel(options);
    // As the program starts on a desktop without a tray.
    panel->useEdgeHandle(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }

  // A stand-in program's window at `rect` (device pixels), unscaled whatever
  // this process's scale.
  void start(StandInChat &program, const QString &title, const QString &className, const QRect &rect)
  {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR");
    const bool started = program.start(QStringLiteral(VELINDE_STANDIN),
                                       {"--title", title, "--class", className, "--partner", "张三", "--pos",
                                        QStringLiteral("%1,%2").arg(rect.x()).arg(rect.y()), "--size",
                                        QStringLiteral("%1,%2").arg(rect.width()).arg(rect.height())});
    if (!scale.isEmpty())
      qputenv("QT_SCALE_FACTOR", scale);
    ASSERT_TRUE(started) << program.error().toStdString();
  }

  // Runs the event loop until `done` holds, for at most `milliseconds`.
  static bool waitFor(const std::function<bool()> &done, int milliseconds = 20000)
  {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  // Runs the event loop for `milliseconds` and tells whether `kept` held
  // all along.
  static bool holds(const std::function<bool()> &kept, int milliseconds)
  {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
      if (!kept())
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return kept();
  }

  desktop::WindowRect frame() { return desk.windowRect(window->winId()); }
  bool inside(const desktop::WindowRect &r) const
  {
    return r.left >= screen.left - slack && r.top >= screen.top - slack && r.right <= screen.right + slack &&
           r.bottom <= screen.bottom + slack;
  }
  bool near(int a, int b) const { return std::abs(a - b) <= slack; }
  // Docked: the panel's frame at the chat's right edge, its client area 30
  // pixels shorter than the chat, and Qt of the same mind. A pass or two may
  // pass before the window manager has the panel's last size, and before Qt
  // has heard the last of it.
  bool dockedTo(const StandInChat &chat)
  {
    const desktop::WindowRect r = desk.windowRect(chat.window());
    const desktop::WindowRect client = desk.clientRect(window->winId());
    const int height = client.bottom - client.top;
    return window->isVisible() && near(frame().left, r.right) && std::abs(height - (r.bottom - r.top - 30)) <= 2 * slack &&
           std::abs(height - qRound(window->height() * displayScale())) <= slack;
  }
  QLabel *waitingLine() const { return window->findChild<QLabel *>(QStringLiteral("lb_waiting")); }
};

} // namespace

TEST_F(EdgeHandleX11, TheFirstStartShowsThePanelWholeAtTheRightEdgeUntilAChatDocksIt)
{
  // The window manager's frame comes after the window; the panel is placed
  // by it once it is known.
  EXPECT_TRUE(waitFor([&] { return near(frame().right, screen.right) && inside(frame()); }))
      << "the panel's frame at " << describe(frame()) << " on a screen of " << describe(screen);
  ASSERT_NE(waitingLine(), nullptr);
  EXPECT_TRUE(waitingLine()->isVisible());
  EXPECT_TRUE(waitingLine()->text().startsWith(QStringLiteral("正在等待聊天窗口")));
  EXPECT_TRUE(window->isVisible()) << "nothing hides it before a chat was seen";
  EXPECT_FALSE(panel->edgeHandle()->isVisible());

  StandInChat chat;
  start(chat, QStringLiteral("微信"), QStringLiteral("WeChatMainWndForPC"), {40, 40, 700, 500});
  desk.activateWindow(chat.window());
  EXPECT_TRUE(waitFor([&] { return dockedTo(chat); })) << describe(frame());
  EXPECT_EQ(waitingLine(), nullptr) << "the line goes with the first chat";
}

TEST_F(EdgeHandleX11, WithoutATrayTheHandleBringsTheHiddenPanelBackAndTakesNoFocus)
{
  // As at a real start, the panel has found its place before a chat comes.
  ASSERT_TRUE(waitFor([&] { return near(frame().right, screen.right) && inside(frame()); })) << describe(frame());
  StandInChat other;
  start(other, QStringLiteral("记事本"), QStringLiteral("Notepad"), {80, 300, 500, 400});
  EdgeHandle *handle = panel->edgeHandle();
  ASSERT_NE(handle, nullptr);

  struct Round
  {
    const char *name;
    QRect chat; // device pixels
  };
  const std::vector<Round> rounds = {
      {"a chat at the top left", {40, 40, 700, 500}},
      {"a chat reaching below the screen", {200, screen.bottom - 200, 700, 500}},
  };
  for (const Round &round : rounds) {
    SCOPED_TRACE(round.name);
    StandInChat chat;
    start(chat, QStringLiteral("微信"), QStringLiteral("WeChatMainWndForPC"), round.chat);
    desk.activateWindow(chat.window());
    ASSERT_TRUE(waitFor([&] { return dockedTo(chat); })) << describe(frame());
    EXPECT_FALSE(handle->isVisible()) << "no handle beside a docked panel";
    const desktop::WindowRect docked = frame();

    // Another program in front: the panel hides, and the handle stays at the
    // screen's right edge, level with the panel, wholly on the screen.
    desk.activateWindow(other.window());
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    const int height = qRound(EdgeHandle::kHeight * displayScale());
    const int level = std::clamp((docked.top + docked.bottom) / 2, screen.top + height / 2, screen.bottom - height / 2);
    // The window manager shows it there a moment after Qt has, and on the
    // way it passes through the origin: each time the handle maps again, the
    // window manager takes it into a new frame, made at 0,0, and moves that
    // frame where the handle asked to be before it maps it. Until then the
    // handle is on no screen, and only where the screen shows it counts: its
    // rectangle is read once it is mapped, and the click goes where it was
    // seen.
    desktop::WindowRect at;
    bool onScreen = false;
    const auto placed = [&] {
      onScreen = handle->isVisible() && desk.windowTraits(handle->winId()).visible;
      // Read after the map state: once the handle is on the screen, the
      // window manager is done with it.
      at = desk.windowRect(handle->winId());
      return onScreen && near(at.right, screen.right) && std::abs((at.top + at.bottom) / 2 - level) <= 2;
    };
    EXPECT_TRUE(waitFor(placed)) << "the handle at " << describe(at) << (onScreen ? "" : ", not on the screen")
                                 << ", level with the panel's middle within the screen: " << level;
    EXPECT_TRUE(inside(at)) << describe(at);
    EXPECT_NEAR(at.right - at.left, EdgeHandle::kWidth * displayScale(), 1);
    EXPECT_NEAR(at.bottom - at.top, height, 1);
    // Shown, it took the focus from nobody, and the watcher takes it neither
    // for a chat nor for the program that hides the panel.
    EXPECT_TRUE(holds([&] { return desk.foregroundWindow() == other.window() && handle->isVisible() && !window->isVisible(); }, 1500))
        << "in front: " << std::hex << desk.foregroundWindow();

    // A real click: the panel comes back where it was, in front, and stays
    // while the user works in it.
    clickAt(QPoint((at.left + at.right) / 2, (at.top + at.bottom) / 2));
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); })) << "the click brought no panel";
    EXPECT_TRUE(waitFor([&] { return desk.foregroundWindow() == window->winId(); })) << "in front: " << std::hex << desk.foregroundWindow();
    EXPECT_FALSE(handle->isVisible());
    EXPECT_EQ(frame(), docked) << describe(frame());
    EXPECT_TRUE(holds([&] { return window->isVisible() && !handle->isVisible(); }, 1500));
  }
}
