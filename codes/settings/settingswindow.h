#pragma once
#include "codes/baiduOrz.h"
#include "codes/sending/keysequence.h"
#include "codes/support/datafiles.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class QLabel;
class SecretStore;
class Ui_Settings;

namespace desktop {
class Desktop;
}

// The settings window, "设置" (form ui_settings.ui): the engine that reads
// names and its gate, the cloud recognition service (host, API key, secret
// key) with a connection test, the phrase panel's send mode, starting with the
// system, and the data folder.
//
// A value the program would not understand is refused where it is typed: the
// reason shows in Chinese beside the field and 保存 stays disabled. Saving
// writes only what changed, each in its own place: the settings file edited
// in place (its comments, order and unknown keys kept), the secret key in the
// credential store (in the settings file only where no store takes it, which
// the window then says beside the field), the send mode in its file, and the
// autostart entry through the desktop. 取消 closes without writing.
class SettingsWindow : public QDialog
{
  Q_OBJECT
public:
  // The files the window reads and writes, relative to the working folder or
  // absolute.
  struct Files
  {
    QString settings = datafiles::kSettings; // [recognition] and [ocr]
    QString sendMode = datafiles::kSendMode; // the phrase panel's send mode
    QString dataFolder = QStringLiteral("datas");
  };

  // Reads the files, the secret key from `store` and the autostart entry from
  // `desktop` into the fields. Both must outlive the window. Starting with the
  // system starts this program in the current working folder.
  SettingsWindow(const Files &files, desktop::Desktop &desktop, SecretStore &store, QWidget *parent = nullptr);
  ~SettingsWindow() override;

  // What 保存 does. False, with the reasons beside the fields, when a value is
  // refused (nothing is written then) or a part could not be written (the
  // other parts are). The window closes after a save unless it has something
  // to say beside a field.
  bool save();

  // How long 测试连接 waits to connect, and in all. Longer than at start-up,
  // which must not hold the panel up: here the user waits for the answer,
  // and a slow one is still an answer.
  void setTestTimeouts(int connectMs, int requestMs)
  {
    m_testConnectMs = connectMs;
    m_testRequestMs = requestMs;
  }

protected:
  bool event(QEvent *event) override;

signals:
  // A save changed a file, the credential store or the autostart entry.
  void saved();
  // A connection test has ended; lb_testResult says how.
  void connectionTested(TokenCheck outcome);

private:
  // What the window read, to tell what changed.
  struct Loaded
  {
    QString engine;
    QString gate;
    QString host;
    QString apiKey;
    QString secretKey;
    bool secretKeyInFile = false;
    std::optional<moni::SendKey> sendMode;
    bool startsWithSystem = false;
  };

  void load();
  // Shows each field's reason and enables 保存 and 测试连接; true when every
  // value is one the program understands.
  bool validate();
  void testConnection();
  void showTestResult(const TokenCheckResult &result);
  void openDataFolder();
  bool saveSettingsFile();
  bool saveSendMode();
  bool saveAutostart();
  void fitHeight();
  QString engineText() const;
  moni::SendKey sendModeChosen() const;

  std::unique_ptr<Ui_Settings> m_ui;
  Files m_files;
  desktop::Desktop &m_desktop;
  SecretStore &m_store;
  QString m_caFile; // the settings file's extra CA, which the connection test trusts too
  Loaded m_loaded;
  bool m_testing = false;
  bool m_wrote = false;    // this save changed something
  bool m_keepOpen = false; // this save has something to say beside a field
  int m_testConnectMs = 15000;
  int m_testRequestMs = 30000;
};
