#pragma once
#include "codes/settings/settingspage.h"
#include "codes/watch/chatrules.h"
#include "platform/desktop.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class DetailsLine;
class QTimer;
class QWidget;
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

// 聊天程序: what the program sees of a chat window (class, title, program, the
// rule that took it, the name read there), 选择窗口, and 标出名字位置, which
// writes the rule that reads the name where the user marks it on a picture
// of the window. The rule is written into the chat programs file at that
// dialog's 确定, apart from 保存 and 取消, which leave the page alone.
class ChatProgramsPage : public SettingsPage
{
  Q_OBJECT
public:
  // `window` is the settings window, which steps aside for the picture;
  // `desktop` must outlive the page.
  ChatProgramsPage(Ui_Settings &ui, QWidget *window, const QString &chatProgramsPath, desktop::Desktop &desktop, QObject *parent);

  Saved save(IniFile &) override { return {}; }

  // See SettingsWindow.
  void setProbe(ChatProgramsProbe probe);
  desktop::WindowHandle chatWindow() const { return m_chatWindow; }
  void setPickTick(std::chrono::milliseconds tick) { m_pickTick = tick; }
  // The settings window is active again: back from the chat window, the page
  // shows what the panel has read there meanwhile, or the chat it has docked
  // to since.
  void windowActivated();

signals:
  // 标出名字位置 wrote the rule named `rule` into the chat programs file.
  void chatRulesWritten(const QString &rule);

private:
  ChatRules chatRules() const;
  void showChatWindow();
  void pickWindow();
  void pickCountdown();
  void markName();
  void takePicture();
  void writeMarkedRule(const QRect &region);

  Ui_Settings &m_ui;
  QWidget *m_window;
  QString m_chatProgramsPath;
  desktop::Desktop &m_desktop;
  DetailsLine *m_result;
  ChatProgramsProbe m_probe;
  desktop::WindowHandle m_chatWindow = 0;
  bool m_chatWindowPicked = false;          // by 选择窗口, not the panel's last
  WindowFacts m_chatFacts;                  // of m_chatWindow, when last shown
  desktop::WindowHandle m_markedWindow = 0; // the window whose picture is being marked
  WindowFacts m_markedFacts;                // and its facts then
  desktop::WindowHandle m_unseenWindow = 0; // the window last found gone
  QTimer *m_pickTimer;
  int m_pickLeft = 0;
  std::chrono::milliseconds m_pickTick{1000};
};
