#pragma once
#include "codes/settings/settingspage.h"
#include "platform/desktop.h"

#include <QKeySequence>

class DetailsLine;
class Ui_Settings;

// 程序: starting with the system (开机时自动启动, the desktop's autostart
// entry), the hotkey that shows the panel from any program (显示面板的快捷键,
// [panel] hotkey of the settings file, read by HotkeySetting), and the data
// folder with a button that opens it.
class ProgramPage : public SettingsPage
{
  Q_OBJECT
public:
  // `desktop` must outlive the page.
  ProgramPage(Ui_Settings &ui, const QString &settingsPath, const QString &dataFolder, desktop::Desktop &desktop, QObject *parent);

  bool check() override;
  Saved save(IniFile &settings) override;
  void settingsWritten() override;

  // Shows what the panel found wrong with the hotkey (such as another program
  // holding it) in red below the field; an empty text takes the line away.
  // The line goes too once the user gives another hotkey.
  void setHotkeyProblem(const QString &text);
  bool hasHotkeyProblem() const;

private:
  QKeySequence hotkeyChosen() const;
  void openDataFolder();

  Ui_Settings &m_ui;
  desktop::Desktop &m_desktop;
  QString m_dataFolder;
  DetailsLine *m_autostartError;
  bool m_startsWithSystem = false;
  QKeySequence m_hotkey;      // as read or last saved
  QKeySequence m_savedHotkey; // put into the file by the last save
};
