#pragma once
#include "codes/baiduOrz.h"
#include "codes/settings/settingspage.h"

class DetailsLine;
class SecretStore;
class Ui_Settings;

// 云端服务: the cloud recognition service's address (服务地址), API key and
// secret key, with 测试连接. The address and the API key are kept in [ocr] of
// the settings file, the secret key in the credential store (in the file only
// where no store takes it, which the page then says).
class CloudPage : public SettingsPage
{
  Q_OBJECT
public:
  // `store` must outlive the page.
  CloudPage(Ui_Settings &ui, const QString &settingsPath, SecretStore &store, QObject *parent);

  bool check() override;
  Saved save(IniFile &settings) override;
  void settingsWritten() override;

  // How long 测试连接 waits to connect, and in all.
  void setTestTimeouts(int connectMs, int requestMs)
  {
    m_testConnectMs = connectMs;
    m_testRequestMs = requestMs;
  }

signals:
  // A connection test has ended; lb_testResult says how.
  void connectionTested(TokenCheck outcome);

private:
  struct Values
  {
    QString host;
    QString apiKey;
    QString secretKey;
    bool secretKeyInFile = false;
  };
  Values shown() const;
  void testConnection();
  void showTestResult(const TokenCheckResult &result);

  Ui_Settings &m_ui;
  SecretStore &m_store;
  QString m_settingsPath;
  DetailsLine *m_testResult;
  QString m_caFile; // the settings file's extra CA, which the connection test trusts too
  Values m_loaded;  // as read or last saved
  Values m_saved;   // put into the file by the last save
  bool m_testing = false;
  int m_testConnectMs = 15000;
  int m_testRequestMs = 30000;
};
