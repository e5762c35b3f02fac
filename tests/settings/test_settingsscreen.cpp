// 设置 with the shipped style sheet on a real X11 screen with a window
// manager's frame, at the size and display scale that ctest gives
// (XVFB_SCREEN, QT_SCALE_FACTOR; see CMakeLists.txt): the whole frame fits
// the screen's free area and 保存 and 取消 are in view on every part, with
// every reason shown. With VELINDE_SCREENSHOTS naming a folder, a picture of
// the screen is left there for each part.
#include "codes/settings/settingswindow.h"
#include "tests/settings/everyreason.h"

#include "platform/fake/fakedesktop.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/testutil.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

std::string describe(const QRect &r)
{
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(SettingsOnScreen, TheFrameFitsTheFreeAreaAndSaveAndCancelAreInViewOnEveryPart)
{
  WorkingFolder folder;
  desktop::FakeDesktop desk;
  MemoryStore store;
  writeFile(QStringLiteral("datas/settings.ini"), "[recognition]\nengine=fast\n");
  SettingsWindow window({}, desk, store);
  // With the shipped style sheet, as the panel has it, whose child the window is.
  QFile sheet(QStringLiteral(VELINDE_STYLE_SHEET));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  window.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  showEveryReason(window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Framed once the window manager has reparented the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.windowHandle()->frameMargins().isNull(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.screen()->availableGeometry().contains(window.frameGeometry()); }, 20000))
      << describe(window.frameGeometry()) << " on " << describe(window.screen()->availableGeometry());

  const QRect area = window.screen()->availableGeometry();
  // The screen the test means: its device pixels at the display scale.
  const QStringList device = qEnvironmentVariable("XVFB_SCREEN").split(QLatin1Char('x'));
  if (device.size() >= 2) {
    const double scale = window.devicePixelRatioF();
    EXPECT_NEAR(window.screen()->geometry().width() * scale, device[0].toInt(), scale);
    EXPECT_NEAR(window.screen()->geometry().height() * scale, device[1].toInt(), scale);
  }
  const auto *pages = window.findChild<QStackedWidget *>("sw_parts");
  const QString shots = qEnvironmentVariable("VELINDE_SCREENSHOTS");
  int tallest = 0; // of the parts' pages, at the width they have
  for (int part = 0; part < pages->count(); ++part) {
    window.showPart(static_cast<SettingsWindow::Part>(part));
    QCoreApplication::processEvents();
    const auto *page = qobject_cast<const QScrollArea *>(pages->currentWidget());
    SCOPED_TRACE(page->objectName().toStdString());
    EXPECT_TRUE(area.contains(window.frameGeometry())) << describe(window.frameGeometry()) << " on " << describe(area);
    for (const char *name : {"bt_save", "bt_cancel"}) {
      SCOPED_TRACE(name);
      const auto *button = window.findChild<QPushButton *>(name);
      EXPECT_TRUE(button->isVisible());
      const QRect onWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
      EXPECT_TRUE(window.rect().contains(onWindow)) << describe(onWindow) << " in " << describe(window.rect());
      EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << "nothing lies over it";
    }
    const QWidget *content = page->widget();
    tallest = std::max(tallest, content->layout()->totalHeightForWidth(page->viewport()->width()));
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      QTest::qWait(200); // drawn
      const QPixmap screen = window.screen()->grabWindow(0);
      EXPECT_TRUE(screen.save(QDir(shots).filePath(QStringLiteral("%1.png").arg(page->objectName().mid(3)))));
    }
  }
  // No large empty area: where the screen has room, the window is as tall as
  // its tallest part and no taller.
  const int viewport = qobject_cast<const QScrollArea *>(pages->currentWidget())->viewport()->height();
  if (window.maximumHeight() > window.height()) {
    EXPECT_LE(viewport, tallest + window.fontMetrics().height() * 2) << "room for " << viewport << ", the tallest part " << tallest;
  }
  EXPECT_GE(viewport, std::min(tallest, window.fontMetrics().height() * 8)) << "a part shows more than a few lines at once";
}
