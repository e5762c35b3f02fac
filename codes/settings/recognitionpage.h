#pragma once
#include "codes/settings/settingspage.h"

class Ui_Settings;

// 识别: the engine that reads names (识别方式) and how sure a local read must
// be (本机识别把握), in [recognition] of the settings file.
class RecognitionPage : public SettingsPage
{
  Q_OBJECT
public:
  RecognitionPage(Ui_Settings &ui, const QString &settingsPath, QObject *parent);

  bool check() override;
  Saved save(IniFile &settings) override;
  void settingsWritten() override;

private:
  QString engineChosen() const;

  Ui_Settings &m_ui;
  QString m_engine; // as read or last saved
  QString m_gate;
  QString m_savedEngine; // put into the file by the last save
  QString m_savedGate;
};
