/*
 * Builds one menu and hangs it on a tray icon or, failing that, on a button in the panel's layout.
 * The constructor makes that choice once, and the other pointer stays null, which the later
 * methods test. Triggered entries are passed on as this object's signals, and Alt+M opens the menu
 * either way.
 */
#include "codes/app/panelmenu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

PanelMenu::PanelMenu(QWidget *panel, QVBoxLayout *layout, bool useTray)
    : QObject(panel)
    , m_menu(new QMenu(panel))
{
  // Connects the action straight to a signal, with no slot between. The object name matters as
  // well: addPanelAction() finds its place by "act_show".
  const auto add = [this](const char *name, const QString &text, void (PanelMenu::*signal)()) {
    QAction *action = m_menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, signal);
  };
  // Each entry has its letter, so that the menu works from the keyboard
  // (Alt+M, then the letter).
  add("act_show", QStringLiteral("显示面板(&P)"), &PanelMenu::showPanel);
  add("act_settings", QStringLiteral("设置(&S)"), &PanelMenu::openSettings);
  add("act_workbook", QStringLiteral("打开客户表格(&E)"), &PanelMenu::openWorkbook);
  add("act_dataFolder", QStringLiteral("打开数据文件夹(&D)"), &PanelMenu::openDataFolder);
  add("act_about", QStringLiteral("关于(&A)"), &PanelMenu::showAbout);
  m_menu->addSeparator();
  add("act_quit", QStringLiteral("退出(&Q)"), &PanelMenu::quit);

  if (useTray && QSystemTrayIcon::isSystemTrayAvailable()) {
    // The panel's own icon goes first; the application's stands in when the panel has none.
    m_tray = new QSystemTrayIcon(panel->windowIcon().isNull() ? QApplication::windowIcon() : panel->windowIcon(), this);
    m_tray->setContextMenu(m_menu);
    // A click on the icon itself brings the panel back, as users expect.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Trigger is a plain click. Other reasons, such as the right click that opens the context
      // menu, must not bring up the panel.
      if (reason == QSystemTrayIcon::Trigger)
        emit showPanel();
    });
    m_tray->show();
    // The tray's menu is out of the keyboard's way; Alt+M in the panel
    // opens the same menu there.
    auto *key = new QShortcut(QKeySequence(QStringLiteral("Alt+M")), panel);
    key->setObjectName(QStringLiteral("sc_menu"));
    // The menu opens at the panel's left edge, halfway down: for a panel 600 high, at (0, 300)
    // mapped to the screen.
    connect(key, &QShortcut::activated, this, [this, panel] { m_menu->popup(panel->mapToGlobal(QPoint(0, panel->height() / 2))); });
    return;
  }
  m_button = new QToolButton(panel);
  m_button->setObjectName(QStringLiteral("bt_menu"));
  m_button->setText(QStringLiteral("菜单"));
  m_button->setMenu(m_menu);
  m_button->setPopupMode(QToolButton::InstantPopup);
  m_button->setShortcut(QKeySequence(QStringLiteral("Alt+M")));
  m_button->setAccessibleDescription(QStringLiteral("快捷键 Alt+M"));
  m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(m_button);
}

void PanelMenu::addEditActions(QAction *undo, QAction *redo)
{
  // Taken before anything is inserted, so that all three calls insert before the same entry and
  // the order becomes undo, redo, separator, then the old first entry. In an empty menu it is
  // null, and insertAction() appends.
  QAction *first = m_menu->actions().value(0);
  m_menu->insertAction(first, undo);
  m_menu->insertAction(first, redo);
  m_menu->insertSeparator(first);
}

void PanelMenu::addPanelAction(QAction *action)
{
  const QList<QAction *> actions = m_menu->actions();
  const auto show = std::find_if(actions.begin(), actions.end(),
                                 [](const QAction *a) { return a->objectName() == QLatin1String("act_show"); });
  // insertAction() places an action before another, so the entry after act_show is the anchor;
  // null appends when act_show is missing or last. Of two actions added in turn, the later one
  // stands directly below act_show.
  m_menu->insertAction(show != actions.end() && show + 1 != actions.end() ? *(show + 1) : nullptr, action);
}

void PanelMenu::setState(const QString &engine, const QString &customer)
{
  // Kept in m_toolTip too, so that toolTip() gives the same text whichever of the two shows it.
  m_toolTip = QStringLiteral("Velinde · 识别:%1").arg(engine);
  if (!customer.isEmpty())
    m_toolTip += QStringLiteral("\n当前客户:%1").arg(customer);
  if (m_tray)
    m_tray->setToolTip(m_toolTip);
  if (m_button)
    m_button->setToolTip(m_toolTip);
}

void PanelMenu::notify(const QString &text)
{
  if (m_tray && QSystemTrayIcon::supportsMessages())
    m_tray->showMessage(QStringLiteral("Velinde"), text, QSystemTrayIcon::Warning);
}
