// The handle at the screen's edge that brings the hidden panel back where the
// desktop has no tray: where it goes, when it shows, what a click does, and
// that it never asks for the focus. On a real window manager:
// tests/e2e/test_edgehandle_x11.cpp.
#include "codes/app/edgehandle.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

std::string describe(const QRect &r)
{
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(EdgeHandle, GoesToTheRightEdgeLevelWithThePanelAndStaysOnTheScreen)
{
  struct Case
  {
    const char *name;
    QRect available;
    QRect panel;
    QRect expected;
  };
  const QSize size(EdgeHandle::kWidth, EdgeHandle::kHeight);
  const std::vector<Case> cases = {
      {"docked mid-screen", {0, 0, 1920, 1040}, {700, 100, 234, 500}, {1906, 318, 14, 64}},
      {"docked at the screen's top", {0, 0, 1920, 1040}, {700, -20, 234, 100}, {1906, 0, 14, 64}},
      {"reaching below the screen", {0, 0, 1366, 728}, {1000, 600, 234, 500}, {1352, 664, 14, 64}},
      {"a panel shorter than the handle", {0, 0, 1366, 728}, {1000, 300, 234, 20}, {1352, 278, 14, 64}},
      {"past the screen's right edge", {0, 0, 1366, 728}, {1400, 100, 234, 400}, {1352, 268, 14, 64}},
      {"a taskbar above, a second screen", {1920, 40, 1280, 984}, {2500, -100, 234, 300}, {3186, 40, 14, 64}},
      {"a screen lower than the handle", {0, 0, 800, 50}, {300, 0, 234, 50}, {786, 0, 14, 64}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QRect placed = EdgeHandle::placeFor(c.available, c.panel, size);
    EXPECT_EQ(placed, c.expected) << describe(placed);
    EXPECT_EQ(placed.right(), c.available.right()) << "flush with the screen's right edge";
  }
}

TEST(EdgeHandle, ShowsWhileThePanelHidesAndAClickAsksForItWithoutTakingTheFocus)
{
  QWidget panel;
  panel.setGeometry(300, 100, 232, 400);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EdgeHandle handle(&panel);
  EXPECT_FALSE(handle.isVisible()) << "not while the panel shows";

  // What keeps the chat in front: shown without activation, never focused,
  // and a tool window above the others, without a frame.
  EXPECT_TRUE(handle.isWindow());
  EXPECT_TRUE(handle.testAttribute(Qt::WA_ShowWithoutActivating));
  const Qt::WindowFlags flags = handle.windowFlags();
  for (const Qt::WindowType flag : {Qt::WindowDoesNotAcceptFocus, Qt::WindowStaysOnTopHint, Qt::FramelessWindowHint, Qt::Tool})
    EXPECT_TRUE(flags.testFlag(flag)) << std::hex << flag;
  EXPECT_EQ(handle.toolTip(), QStringLiteral("Velinde:点击显示面板"));
  EXPECT_EQ(handle.size(), QSize(EdgeHandle::kWidth, EdgeHandle::kHeight));

  struct Step
  {
    const char *name;
    std::function<void()> act;
    bool handleShown;
  };
  const std::vector<Step> steps = {
      {"the panel hides", [&] { panel.hide(); }, true},
      {"the panel shows", [&] { panel.show(); }, false},
      {"the panel hides again", [&] { panel.hide(); }, true},
  };
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(handle.isVisible(), step.handleShown);
    if (step.handleShown) {
      EXPECT_EQ(handle.geometry(), EdgeHandle::placeFor(available, panel.frameGeometry(), handle.size())) << describe(handle.geometry());
      EXPECT_TRUE(available.contains(handle.frameGeometry()));
    }
  }

  QSignalSpy clicks(&handle, &EdgeHandle::clicked);
  QTest::mouseClick(&handle, Qt::RightButton);
  EXPECT_EQ(clicks.size(), 0) << "the context button is no click";
  QTest::mouseClick(&handle, Qt::LeftButton);
  EXPECT_EQ(clicks.size(), 1);
  EXPECT_FALSE(handle.hasFocus());
  EXPECT_NE(QGuiApplication::focusWindow(), handle.windowHandle());

  // The panel closes with the program: no handle on the way out.
  panel.show();
  panel.close();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(handle.isVisible());
}
