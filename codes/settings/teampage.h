#pragma once
#include "codes/settings/settingspage.h"
#include "codes/team/teamsettings.h"

class DetailsLine;
class SecretStore;
class Ui_Settings;

// 团队: the team's server (服务器地址, 登录名, 密码, 团队) with 测试连接. The
// address with the login put in and the team are kept in [team] of the
// settings file, the password in the credential store only (where no store
// takes it, it is not saved, and the page says so). They take effect when the
// panel next starts.
class TeamPage : public SettingsPage
{
  Q_OBJECT
public:
  // `store` must outlive the page.
  TeamPage(Ui_Settings &ui, const QString &settingsPath, SecretStore &store, QObject *parent);

  bool check() override;
  Saved save(IniFile &settings) override;
  void settingsWritten() override;

signals:
  // The team's connection test has ended; lb_teamTestResult says how.
  void teamConnectionTested(TeamCheck outcome);

private:
  struct Values
  {
    QString server; // as the fields show it: without its login
    QString login;
    QString team;
  };
  Values shown() const;
  // The connection URI the fields make: the address with the login put in;
  // empty in workbook mode.
  QString uri() const;
  void testConnection();
  void showTestResult(const TeamCheckResult &result);

  Ui_Settings &m_ui;
  SecretStore &m_store;
  DetailsLine *m_testResult;
  Values m_loaded;    // as read or last saved
  Values m_saved;     // put into the file by the last save
  QString m_password; // in the store, as read or last saved
  bool m_testing = false;
};
