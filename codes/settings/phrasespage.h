#pragma once
#include "codes/keysequence.h"
#include "codes/settings/settingspage.h"

class SendModeSetting;
class Ui_Settings;

// 快捷语: how a pasted phrase is sent (发送方式), the same choice as the
// phrase panel's two boxes, through the one SendModeSetting of the file.
class PhrasesPage : public SettingsPage
{
  Q_OBJECT
public:
  PhrasesPage(Ui_Settings &ui, const QString &sendModePath, QObject *parent);

  Saved save(IniFile &settings) override;

private:
  moni::SendKey chosen() const;
  void show(moni::SendKey mode);
  // The phrase panel chose `mode`: shown, unless the user has chosen here.
  void followPanel(moni::SendKey mode);

  Ui_Settings &m_ui;
  SendModeSetting &m_setting;
  moni::SendKey m_loaded; // as read, last saved, or last followed
};
