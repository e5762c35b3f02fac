// The way to the program while the panel hides: the menu's actions, the
// button that stands in where the desktop has no tray, and the About box.
#include "codes/app/aboutbox.h"
#include "codes/app/panelmenu.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

// Builds the menu on a bare widget without a tray, so that its button stands in, and drives it as
// a user would: actions are found by object name, triggered, and their signals counted. The About
// text is checked as plain HTML source, and an action supplied by the panel is followed through
// its hidden and visible states.
TEST(PanelMenu, EveryActionIsReachableFromTheButtonWhereThereIsNoTray)
{
  QWidget panel;
  auto *layout = new QVBoxLayout(&panel);
  PanelMenu menu(&panel, layout, /*useTray=*/false);
  EXPECT_FALSE(menu.hasTray());
  auto *button = panel.findChild<QToolButton *>(QStringLiteral("bt_menu"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->menu(), menu.menu());

  struct Case
  {
    const char *action;
    void (PanelMenu::*signal)();
  };
  const Case cases[] = {
      {"act_show", &PanelMenu::showPanel},        {"act_settings", &PanelMenu::openSettings},
      {"act_workbook", &PanelMenu::openWorkbook}, {"act_dataFolder", &PanelMenu::openDataFolder},
      {"act_about", &PanelMenu::showAbout},       {"act_quit", &PanelMenu::quit},
  };
  QStringList texts;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    auto *action = button->menu()->findChild<QAction *>(QLatin1String(c.action));
    ASSERT_NE(action, nullptr);
    texts << action->text();
    // The spy must be connected before the trigger, or the signal would be missed; a size of 1
    // also rules out a signal sent twice.
    QSignalSpy spy(&menu, c.signal);
    action->trigger();
    EXPECT_EQ(spy.size(), 1);
  }
  // The texts were gathered in the order of the cases, not of the menu; the menu's own order is
  // checked in the last test.
  EXPECT_EQ(texts, (QStringList{"显示面板(&P)", "设置(&S)", "打开客户表格(&E)", "打开数据文件夹(&D)", "关于(&A)", "退出(&Q)"}));

  menu.setState(QStringLiteral("本机识别"), QStringLiteral("张三"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Velinde · 识别:本机识别\n当前客户:张三"));
  menu.notify(QStringLiteral("客户表格暂时保存不了")); // no tray: the status line alone says it
}

TEST(PanelMenu, AboutNamesTheLicenceAndEveryShippedComponentWithItsOwn)
{
  const QString text = aboutText();
  EXPECT_TRUE(text.contains(QStringLiteral("MIT 许可证")));
  const char *components[][2] = {{"Qt 5", "LGPL-3.0"}, {"OpenCV", "Apache-2.0"},      {"PP-OCRv4", "Apache-2.0"},
                                 {"libcurl", "curl"},  {"libzip", "BSD-3-Clause"},    {"pugixml", "MIT"},
                                 {"zlib", "Zlib"},     {"QtKeychain", "BSD-3-Clause"}};
  for (const auto &component : components) {
    SCOPED_TRACE(component[0]);
    // Takes the first place the name occurs and reads from there to the end of that table row, so
    // a licence standing in another component's row does not count. The search minds case: "zlib"
    // does not match the licence name "Zlib".
    const int row = text.indexOf(QLatin1String(component[0]));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(text.mid(row, text.indexOf(QLatin1String("</tr>"), row) - row).contains(QLatin1String(component[1])));
  }
}

TEST(PanelMenu, APanelsActionComesAfterShowingThePanelAndOnlyWhileItIsVisible)
{
  QWidget panel;
  auto *layout = new QVBoxLayout(&panel);
  PanelMenu menu(&panel, layout, /*useTray=*/false);
  QAction refused(QStringLiteral("被退回的修改(&R)…"));
  refused.setObjectName(QStringLiteral("act_refusedEdits"));
  // Hidden before it is added, so the menu first meets it in that state; it is listed among the
  // actions all the same, right after act_show.
  refused.setVisible(false);
  menu.addPanelAction(&refused);
  QStringList names;
  for (const QAction *action : menu.menu()->actions())
    if (!action->isSeparator())
      names << action->objectName();
  EXPECT_EQ(names,
            (QStringList{"act_show", "act_refusedEdits", "act_settings", "act_workbook", "act_dataFolder", "act_about", "act_quit"}));
  // A hidden action takes no place in the menu shown.
  menu.menu()->popup(QPoint(0, 0));
  // A menu gives an empty rectangle to an action it does not lay out. Turning the action visible
  // while the menu is open must give it a place at once.
  EXPECT_TRUE(menu.menu()->actionGeometry(&refused).isEmpty());
  refused.setVisible(true);
  EXPECT_FALSE(menu.menu()->actionGeometry(&refused).isEmpty());
  menu.menu()->hide();
}
