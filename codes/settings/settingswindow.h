#pragma once
#include "codes/baiduOrz.h"
#include "codes/keysequence.h"
#include "codes/support/datafiles.h"
#include "codes/team/teamsettings.h"
#include "codes/watch/chatrules.h"
#include "platform/desktop.h"

#include <QDialog>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class SecretStore;
class Ui_Settings;

// What the 聊天程序 part of 设置 asks the panel.
struct ChatProgramsProbe
{
  // The chat window the panel last docked to; 0 before the first.
  std::function<desktop::WindowHandle()> lastChat;
  // The partner's name the panel reads in a chat window, as far as it knows:
  // from its title, or what it last read for its pixels; nothing when it
  // cannot tell. May throw DesktopError.
  std::function<std::optional<QString>(desktop::WindowHandle)> nameShownIn;
  // The rules the panel docks by now.
  std::function<ChatRules()> rules;
};

// The settings window, "设置" (form ui_settings.ui): the engine that reads
// names and its gate, the cloud recognition service (host, API key, secret
// key) with a connection test, the team's server (address, login, password,
// team) with a connection test of its own, the phrase panel's send mode,
// starting with the system, and the data folder. Its 聊天程序 part shows what
// the program sees of a chat window (class, title, program, the rule that
// took it, the name read there), and writes the rule that reads the name
// where the user marks it on a picture of the window (标出名字位置).
//
// A value the program would not understand is refused where it is typed: the
// reason shows in Chinese beside the field and 保存 stays disabled. Saving
// writes only what changed, each in its own place: the settings file edited
// in place (its comments, order and unknown keys kept), the secret key in the
// credential store (in the settings file only where no store takes it, which
// the window then says beside the field), the team's password in the
// credential store only (where no store takes it, it is not saved, and the
// window says so beside the field), the send mode in its file, and the
// autostart entry through the desktop. 取消 closes without writing. A rule
// from 标出名字位置 is written into the chat programs file at that dialog's
// 确定, apart from 保存 and 取消. The team's settings take effect when the
// panel next starts.
class SettingsWindow : public QDialog
{
  Q_OBJECT
public:
  // The files the window reads and writes, relative to the working folder or
  // absolute.
  struct Files
  {
    QString settings = datafiles::kSettings; // [recognition], [ocr] and [team]
    QString sendMode = datafiles::kSendMode; // the phrase panel's send mode
    QString dataFolder = QStringLiteral("datas");
    QString chatPrograms = datafiles::kChatPrograms; // the rules 标出名字位置 writes
  };

  // Reads the files, the secret key and the team's password from `store`, and
  // the autostart entry from `desktop` into the fields. Both must outlive the
  // window. Starting with the system starts this program in the current
  // working folder.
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

  // Connects the 聊天程序 part to the panel and shows the chat window the
  // panel last docked to. Without a probe the part takes the rules from
  // Files::chatPrograms, knows no last window, and reads names from titles only.
  void setChatProgramsProbe(ChatProgramsProbe probe);
  // The window the 聊天程序 part shows; 0 when none.
  desktop::WindowHandle chatWindow() const { return m_chatWindow; }
  // The step of 选择窗口's countdown of three (a second; tests take less).
  void setPickTick(std::chrono::milliseconds tick) { m_pickTick = tick; }

protected:
  bool event(QEvent *event) override;

signals:
  // A save changed a file, the credential store or the autostart entry.
  void saved();
  // A connection test has ended; lb_testResult says how.
  void connectionTested(TokenCheck outcome);
  // The team's connection test has ended; lb_teamTestResult says how.
  void teamConnectionTested(TeamCheck outcome);
  // 标出名字位置 wrote the rule named `rule` into Files::chatPrograms: the
  // panel takes the file's rules anew. The part shows the window again once
  // the receivers have returned.
  void chatRulesWritten(const QString &rule);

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
    QString teamServer; // as the fields show it: without its login
    QString teamLogin;
    QString teamPassword;
    QString team;
    std::optional<moni::SendKey> sendMode;
    bool startsWithSystem = false;
  };

  void load();
  // Shows each field's reason and enables 保存 and 测试连接; true when every
  // value is one the program understands.
  bool validate();
  void testConnection();
  void showTestResult(const TokenCheckResult &result);
  void testTeamConnection();
  void showTeamTestResult(const TeamCheckResult &result);
  // The connection URI the team's fields make: the address with the login
  // put in; empty in workbook mode.
  QString teamUri() const;
  void openDataFolder();
  bool saveSettingsFile();
  bool saveTeamPassword();
  bool saveSendMode();
  bool saveAutostart();
  void fitHeight();
  QString engineText() const;
  moni::SendKey sendModeChosen() const;
  // The 聊天程序 part.
  ChatRules chatRules() const;
  void showChatWindow();
  void pickWindow();
  void pickCountdown();
  void markName();
  void takePicture();
  void writeMarkedRule(const QRect &region);

  std::unique_ptr<Ui_Settings> m_ui;
  Files m_files;
  desktop::Desktop &m_desktop;
  SecretStore &m_store;
  QString m_caFile; // the settings file's extra CA, which the connection test trusts too
  Loaded m_loaded;
  bool m_testing = false;
  bool m_teamTesting = false;
  bool m_wrote = false;    // this save changed something
  bool m_keepOpen = false; // this save has something to say beside a field
  int m_testConnectMs = 15000;
  int m_testRequestMs = 30000;

  ChatProgramsProbe m_probe;
  desktop::WindowHandle m_chatWindow = 0;
  bool m_chatWindowPicked = false; // by 选择窗口, not the panel's last
  WindowFacts m_chatFacts;         // of m_chatWindow, when last shown
  desktop::WindowHandle m_markedWindow = 0; // the window whose picture is being marked
  WindowFacts m_markedFacts;                // and its facts then
  desktop::WindowHandle m_unseenWindow = 0; // the window last found gone
  QTimer *m_pickTimer = nullptr;
  int m_pickLeft = 0;
  std::chrono::milliseconds m_pickTick{1000};
};
