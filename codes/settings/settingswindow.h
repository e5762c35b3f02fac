#pragma once
#include "codes/baiduOrz.h"
#include "codes/settings/chatprogramspage.h"
#include "codes/support/datafiles.h"
#if VELINDE_TEAM
#include "codes/team/teamsettings.h"
#endif
#include "platform/desktop.h"

#include <QDialog>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QLineEdit;
class CloudPage;
class PhrasesPage;
class ProgramPage;
class RecognitionPage;
class SecretStore;
class SettingsPage;
class TeamPage;
class Ui_Settings;

// The settings window, "设置" (form ui_settings.ui): a list of its parts on
// the left, and the part chosen beside it, each on a page that scrolls when
// the screen is too small for it, with 保存 and 取消 below, always in view.
// The parts (codes/settings/*page.h): 识别, the engine that reads names and
// its gate; 云端服务, the cloud recognition service with a connection test;
// 聊天程序, what the program sees of a chat window, and the rule that reads
// the name where the user marks it on a picture of the window; 快捷语, the
// phrase panel's send mode; 团队, the team's server with a connection test of
// its own; 程序, starting with the system, the panel's hotkey and the data
// folder. The window is never larger than the screen's free area.
//
// A value the program would not understand is refused where it is typed: the
// reason shows in Chinese beside the field, the part's name in the list turns
// red, and 保存 stays disabled. Saving writes only what changed, each in its
// own place: the settings file edited in place (its comments, order and
// unknown keys kept), the secret key in the credential store (in the settings
// file only where no store takes it, which the window then says beside the
// field), the team's password in the credential store only (where no store
// takes it, it is not saved, and the window says so beside the field), the
// send mode through its SendModeSetting, and the autostart entry through the
// desktop. 取消 closes without writing. A rule from 标出名字位置 is written
// into the chat programs file at that dialog's 确定, apart from 保存 and 取消.
// The team's settings take effect when the panel next starts.
class SettingsWindow : public QDialog
{
  Q_OBJECT
public:
  // The files the window reads and writes, relative to the working folder or
  // absolute.
  struct Files
  {
    QString settings = datafiles::kSettings; // [recognition], [ocr], [team] and [panel]
    QString sendMode = datafiles::kSendMode; // the phrase panel's send mode
    QString dataFolder = QStringLiteral("datas");
    QString chatPrograms = datafiles::kChatPrograms; // the rules 标出名字位置 writes
  };

  // The parts, in the list's order.
  enum class Part { Recognition, Cloud, ChatPrograms, Phrases, Team, Program };

  // Reads the files, the secret key and the team's password from `store`, and
  // the autostart entry from `desktop` into the fields. Both must outlive the
  // window. Starting with the system starts this program in the current
  // working folder.
  SettingsWindow(const Files &files, desktop::Desktop &desktop, SecretStore &store, QWidget *parent = nullptr);
  ~SettingsWindow() override;

  // What 保存 does. False, with the reasons beside the fields, when a value is
  // refused (nothing is written then) or a part could not be written (the
  // other parts are). The window closes after a save unless it has something
  // to say beside a field; it then shows the part that says it.
  bool save();

  // Shows `part` beside the list.
  void showPart(Part part);
  Part currentPart() const;

  // How long 测试连接 waits to connect, and in all. Longer than at start-up,
  // which must not hold the panel up: here the user waits for the answer,
  // and a slow one is still an answer.
  void setTestTimeouts(int connectMs, int requestMs);

  // Connects the 聊天程序 part to the panel and shows the chat window the
  // panel last docked to. Without a probe the part takes the rules from
  // Files::chatPrograms, knows no last window, and reads names from titles only.
  void setChatProgramsProbe(ChatProgramsProbe probe);
  // The window the 聊天程序 part shows; 0 when none.
  desktop::WindowHandle chatWindow() const;
  // The step of 选择窗口's countdown of three (a second; tests take less).
  void setPickTick(std::chrono::milliseconds tick);

  // Says in red below the 程序 part's hotkey field what the panel found wrong
  // with the hotkey, such as "这个快捷键已被其他程序占用,请换一个。", and marks
  // 程序 in the list; an empty text takes it away. The line goes too when the
  // user gives another hotkey. The panel reads the hotkey anew after saved().
  void setHotkeyProblem(const QString &text);

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

signals:
  // A save changed a file, the credential store or the autostart entry.
  void saved();
  // A connection test has ended; lb_testResult says how.
  void connectionTested(TokenCheck outcome);
#if VELINDE_TEAM
  // The team's connection test has ended; lb_teamTestResult says how.
  void teamConnectionTested(TeamCheck outcome);
#endif
  // 标出名字位置 wrote the rule named `rule` into Files::chatPrograms: the
  // panel takes the file's rules anew. The part shows the window again once
  // the receivers have returned.
  void chatRulesWritten(const QString &rule);

private:
  // Runs every part's check, marks the parts that need a look in the list and
  // enables 保存; true when every value is one the program understands.
  bool validate();
  // Reads the settings file for the parts' saves into `bytes`; false, said
  // below the parts, when it cannot be read.
  bool readSettingsFile(QByteArray *bytes);
  // Writes the settings file with what the parts put into it; false, said
  // below the parts, when it cannot be written.
  bool writeSettingsFile(const QByteArray &bytes);
  void markPart(Part part, bool needsLook);
  void greyPlaceholder(QLineEdit *field);
  // Keeps the window, frame and all, inside the free area of its screen, no
  // larger than the area, and at first as large as its parts would like.
  void fitToScreen();
  // The size at which the widest and the tallest part need no scrolling.
  QSize wantedSize();

  std::unique_ptr<Ui_Settings> m_ui;
  Files m_files;
  RecognitionPage *m_recognition;
  CloudPage *m_cloud;
  ChatProgramsPage *m_chatPrograms;
  PhrasesPage *m_phrases;
  SettingsPage *m_team; // a part that keeps nothing where team mode is not built
  ProgramPage *m_program;
  std::vector<SettingsPage *> m_pages; // in Part's order
  bool m_sized = false;                // given its first size
  bool m_frameKnown = false;           // the window manager's frame has been measured
};
