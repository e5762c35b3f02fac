#pragma once
#include "codes/watch/headerdimming.h"
#include "platform/desktop.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ChatRecognizer;
class ChatRules;
struct ChatRule;

// The watcher thread: follows the window in front, says where the panel goes,
// and hands the chat window's name area or title to recognition. While a chat
// window or the panel is in front, passes run about every 0.3 s, since the
// chat's name area changes without telling anyone. While another program is
// in front, the watcher only waits for the desktop. Either way a change of the
// window in front, or a move, retitling or end of the window it watches (the
// chat, or that program's window), starts the next pass at once.
class ChatWatcher
{
public:
  struct Options
  {
    // The desktop looked at; none: this process's own, connected from the
    // watcher thread itself.
    std::shared_ptr<desktop::Desktop> desktop;
    std::chrono::milliseconds passInterval = std::chrono::milliseconds(300);
    // The longest wait while another program is in front: a pass now and
    // then for a desktop that tells of no changes (no window manager on X11).
    std::chrono::milliseconds idleInterval = std::chrono::seconds(5);
    // Whether a change on the desktop starts a pass at once; without it
    // passes only follow the pause.
    bool wakeOnChange = true;
  };

  // Where the panel goes: the chat window's rectangle with the rule's
  // offsets, and whether the panel is shown. Called on the watcher thread.
  using Dock = std::function<void(int x, int y, int width, int height, bool visible)>;

  // `rules`, `chat` (the last accepted chat window, the watcher's own) and
  // `panel` (the panel's own window) belong to the caller and outlive this.
  ChatWatcher(Options options, const ChatRules &rules, desktop::WindowHandle &chat, const desktop::WindowHandle &panel, Dock dock);
  // Stops the thread, waiting for the pass in progress.
  ~ChatWatcher();

  // The recognition step that passes hand chat windows to.
  void setRecognizer(ChatRecognizer *recognizer) { m_recognizer = recognizer; }
  // The panel's other window, the handle at the screen's edge that brings it
  // back (0: none). In front, it counts as the panel itself: never a chat,
  // nor another program. Any thread.
  void setHandleWindow(desktop::WindowHandle handle) { m_handle = handle; }

  // Starts the thread, which runs run().
  void start();
  // Passes and pauses until asked to stop.
  void run();
  // One pass. A failure ends the pass and goes to the diagnostic output,
  // once for as long as passes keep failing with the same text.
  void watchOnce();
  // Asks the thread to stop and waits up to `milliseconds` (forever when
  // negative); false when a pass is still running then.
  bool stop(int milliseconds);
  // Whether a stop was asked for: from then on nothing is handed on.
  bool stopRequested() const { return m_stopRequested; }

private:
  // The pass itself; throws what fails.
  void look();
  // Reads the partner's name in the chat window m_chat, a window of `rule`'s
  // program titled `title`.
  void readName(const ChatRule &rule, const QString &title);

  std::shared_ptr<desktop::Desktop> m_desktop;
  std::chrono::milliseconds m_passInterval;
  std::chrono::milliseconds m_idleInterval;
  bool m_wakeOnChange;
  const ChatRules &m_rules;
  desktop::WindowHandle &m_chat;
  const desktop::WindowHandle &m_panel;
  std::atomic<desktop::WindowHandle> m_handle{0};
  Dock m_dock;
  ChatRecognizer *m_recognizer = nullptr;

  std::thread m_thread;
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_finished = false;
  desktop::WindowHandle m_nameMissing = 0; // the chat last reported to show no name
  HeaderDimming m_dimming;
  // Whether the last pass found another program in front, and its window.
  bool m_elsewhere = false;
  QString m_lastFailure; // the text of the failure that ended the last pass
  desktop::WindowHandle m_front = 0;
};
