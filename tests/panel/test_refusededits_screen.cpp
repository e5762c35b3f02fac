// The team's lines on the status line and the window 被退回的修改, with the
// shipped style sheet on a real X11 screen framed by a window manager, at
// the size and display scale that ctest gives (XVFB_SCREEN, QT_SCALE_FACTOR;
// see CMakeLists.txt): in the panel's narrow form nothing is cut off, and
// the window is whole on the screen, at its own size and at the panel's
// width. With VELINDE_SCREENSHOTS naming a folder, pictures of the screen
// are left there.
#include "codes/panel/customertable.h"
#include "codes/panel/refusededits.h"
#include "codes/panel/statusline.h"
#include "platform/fake/fakedesktop.h"
#include "tests/harness/fakerows.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

std::string describe(const QRect &r)
{
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Every label and button shown in `top` lies inside it and has the room its
// text asks for: a button its width, a wrapped label the height of its lines.
void expectNothingCutOff(QWidget *top)
{
  for (QWidget *widget : top->findChildren<QWidget *>()) {
    if (!widget->isVisible() || widget->window() != top)
      continue;
    const QRect place(widget->mapTo(top, QPoint()), widget->size());
    const auto *button = qobject_cast<QAbstractButton *>(widget);
    const auto *label = qobject_cast<QLabel *>(widget);
    if (!button && !label)
      continue;
    // Buttons inside a view (its header's corner) belong to the view.
    if (qobject_cast<QAbstractItemView *>(widget->parentWidget()))
      continue;
    SCOPED_TRACE(widget->objectName().toStdString() + " " + (button ? button->text() : label->text()).left(24).toStdString());
    EXPECT_TRUE(top->rect().contains(place)) << describe(place) << " in " << describe(top->rect());
    if (button) {
      EXPECT_GE(button->width(), button->sizeHint().width());
    } else if (label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height());
    } else {
      EXPECT_LE(label->sizeHint().width(), label->width());
    }
  }
}

void shoot(QScreen *screen, const QString &name)
{
  const QString shots = qEnvironmentVariable("VELINDE_SCREENSHOTS");
  if (shots.isEmpty())
    return;
  QDir().mkpath(shots);
  QTest::qWait(300); // drawn
  const QString screenName = qEnvironmentVariable("XVFB_SCREEN").section(QLatin1Char('x'), 0, 1);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  EXPECT_TRUE(screen->grabWindow(0).save(QDir(shots).filePath(QStringLiteral("%1-%2-at-%3.png").arg(name, screenName, scale))));
}

} // namespace

TEST(RefusedEditsOnScreen, ThePanelsLinesAndTheWindowAreWholeInTheNarrowWidth)
{
  testutil::WorkingFolder folder;
  testutil::DiagnosticCapture capture;
  FakeRows rows;
  auto desk = std::make_shared<desktop::FakeDesktop>();
  desktop::Connection connection(desk);

  // The panel's own form, at its own width, as the controller sets it up.
  QMainWindow panel;
  Ui_MainWindow ui;
  ui.setupUi(&panel);
  QFile sheet(QStringLiteral(VELINDE_STYLE_SHEET));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  panel.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  const int panelWidth = panel.width();
  auto *status = new StatusLine(ui.centralwidget, ui.verticalLayout);
  CustomerTable table(ui.tabw_main, rows);
  table.setStatusLine(status);
  table.setUp();
  table.show(QStringLiteral("张三"));
  RefusedEdits keeper(rows, connection, &panel, status);

  const QDateTime now = QDateTime::currentDateTime();
  QVector<RefusedEdit> edits;
  const QStringList values = {QStringLiteral("周五前寄到公司,发票抬头写“北京某某科技有限公司”,税号 91110108MA01ABCD2X"),
                              QStringLiteral("第一行\n第二行 👍🏽"), QStringLiteral("13800000000")};
  for (int i = 0; i < values.size(); ++i) {
    RefusedEdit edit;
    edit.id = i + 1;
    edit.customer = QStringList{"张三", "李四(上海分公司采购部)", "王五"}.at(i);
    edit.position = 2 + i;
    edit.label = QStringList{"留言", "地址", "手机号"}.at(i);
    edit.value = values[i];
    edit.reason = i == 1 ? QStringLiteral("服务器上已没有“地址”这一列") : QStringLiteral("值太长,服务器不收");
    edit.at = now.addSecs(-3600 * (3 - i));
    edits << edit;
  }
  rows.setNotices({{RowsNotice::Kind::CacheDamaged, QStringLiteral("datas/team-3f2a9c1b7e4d5a60.sqlite.damaged-1767400000\n3")},
                   {RowsNotice::Kind::EditsWaitingLong, QStringLiteral("95")},
                   {RowsNotice::Kind::KeptOnThisMachine, QString()},
                   {RowsNotice::Kind::EditsElsewhere, QStringLiteral("4")}});
  rows.setRefused(edits);

  // The panel as it docks, at the screen's top right.
  const QRect area = panel.screen()->availableGeometry();
  panel.setGeometry(area.right() - panelWidth, area.top() + 40, panelWidth, std::min(720, area.height() - 80));
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.windowHandle()->frameMargins().isNull(); }, 20000));
  QTest::qWait(200);
  EXPECT_LE(panel.width(), panelWidth + 1) << "nothing widens the panel";
  {
    SCOPED_TRACE("the panel");
    expectNothingCutOff(&panel);
  }
  const QStringList device = qEnvironmentVariable("XVFB_SCREEN").split(QLatin1Char('x'));
  if (device.size() >= 2) {
    const double scale = panel.devicePixelRatioF();
    EXPECT_NEAR(panel.screen()->geometry().width() * scale, device[0].toInt(), scale);
  }

  shoot(panel.screen(), QStringLiteral("refused-edits-panel"));

  keeper.open();
  RefusedEditsWindow *window = keeper.window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->windowHandle()->frameMargins().isNull(); }, 20000));
  window->select(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }, 20000))
      << describe(window->frameGeometry()) << " on " << describe(area);
  {
    SCOPED_TRACE("the window at its own size");
    expectNothingCutOff(window);
  }
  shoot(panel.screen(), QStringLiteral("refused-edits"));

  // Made as narrow as it goes, it is about as narrow as the panel, and
  // nothing in it is cut off.
  window->resize(panelWidth, window->height());
  const int narrowest = std::max(panelWidth, window->minimumSizeHint().width());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() <= narrowest + 1; }, 20000)) << window->width();
  EXPECT_LE(window->width(), 300);
  QTest::qWait(200);
  {
    SCOPED_TRACE("the window at the panel's width");
    expectNothingCutOff(window);
  }
  shoot(panel.screen(), QStringLiteral("refused-edits-narrow"));

  // In front, the window is another program's to the watcher, which hides
  // the panel: the window stays.
  panel.hide();
  QTest::qWait(500);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowHandle()->isExposed());
  shoot(panel.screen(), QStringLiteral("refused-edits-alone"));
}
