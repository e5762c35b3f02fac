#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The way to the program while the panel hides: a tray icon where the
// desktop has a tray, else a small menu button on the panel. Both offer the
// same menu; what its actions do is for the owner to connect.
class PanelMenu : public QObject
{
  Q_OBJECT
public:
  // `panel` is the main window; the button (without a tray) goes at the end
  // of `layout`. `useTray` false keeps the button even where there is a tray.
  PanelMenu(QWidget *panel, QVBoxLayout *layout, bool useTray = true);

  // Puts the customer table's 撤销 and 重做 at the top of the menu.
  void addEditActions(QAction *undo, QAction *redo);
  // Puts an action of the panel's after 显示面板: one that shows itself only
  // while it has something to do (被退回的修改…).
  void addPanelAction(QAction *action);
  // The tooltip: which engine reads names, and the last customer shown.
  void setState(const QString &engine, const QString &customer);
  // A serious message, as a notification of the tray icon; nothing without one.
  void notify(const QString &text);

  QMenu *menu() const { return m_menu; }
  bool hasTray() const { return m_tray != nullptr; }
  QString toolTip() const { return m_toolTip; }

signals:
  void showPanel();
  void openSettings();
  void openWorkbook();
  void openDataFolder();
  void showAbout();
  void quit();

private:
  QMenu *m_menu;
  QSystemTrayIcon *m_tray = nullptr;
  QPointer<QToolButton> m_button;
  QString m_toolTip;
};
