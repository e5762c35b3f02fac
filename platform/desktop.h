#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

// The one seam between Velinde and the desktop it runs on. Every desktop
// operation the panel uses goes through Desktop; a backend per platform
// (Windows, X11) implements it, and a scripted fake stands in for tests.
namespace desktop {

// A native window handle: an opaque machine word; 0 means none.
using WindowHandle = quintptr;

// A window's outer rectangle in screen pixels, edges as Windows gives them:
// right and bottom lie just outside the window.
struct WindowRect
{
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const WindowRect &o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

// A desktop call that failed; what() carries the platform's own text.
class DesktopError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// A key of the whole desktop that another program (or another hotkey of this
// one) holds already; what() names the key.
class HotkeyTakenError : public DesktopError
{
public:
  using DesktopError::DesktopError;
};

// One key held for the whole desktop (Desktop::grabHotkey()); destroying it
// releases the key for other programs.
class HotkeyGrab
{
public:
  virtual ~HotkeyGrab() = default;
};

// Windows virtual-key codes of the keys the panel presses.
enum VirtualKey : int {
  VkReturn = 0x0D,
  VkControl = 0x11,
  VkV = 0x56,
};

// What kind of window a window is, beyond its title and class: what tells a
// program's main or conversation window from the windows that are never a
// chat (a hidden helper window, a tool palette, a menu or a notification).
struct WindowTraits
{
  bool visible = true; // shown: mapped and not minimised
  bool tool = false;   // a tool or utility window, toolbar, dock or splash screen
  // A menu, tooltip, drop-down or notification, or a caption-less pop-up
  // owned by another window that the taskbar does not show.
  bool popup = false;
  bool operator==(const WindowTraits &o) const { return visible == o.visible && tool == o.tool && popup == o.popup; }
};

// What ended a wait for a change on the desktop.
enum class WaitResult { Changed, TimedOut, Interrupted };

class Desktop
{
public:
  virtual ~Desktop() = default;

  // The window in front; 0 when there is none. Never fails.
  virtual WindowHandle foregroundWindow() = 0;
  // A window's title; empty for a window without one. Throws DesktopError
  // for a handle that is not a window.
  virtual QString windowTitle(WindowHandle window) = 0;
  // The class name of a window. Throws DesktopError for a handle that is not
  // a window.
  virtual QString windowClass(WindowHandle window) = 0;
  // A window's role, as X11 programs name their kinds of window
  // (WM_WINDOW_ROLE); empty when it has none. This base version, which
  // Windows keeps (its windows have no roles), gives none. Throws
  // DesktopError for a handle that is not a window.
  virtual QString windowRole(WindowHandle window);
  // The file name of the program that owns the window ("WeChat.exe",
  // "wechat"); empty when it cannot be told (a program of another user, an
  // X11 window that gives no process). This base version gives none. Throws
  // DesktopError for a handle that is not a window.
  virtual QString windowProcess(WindowHandle window);
  // Whether the window is shown, and whether it is a tool window or a pop-up
  // (WindowTraits). This base version gives a plain visible window. Throws
  // DesktopError for a handle that is not a window.
  virtual WindowTraits windowTraits(WindowHandle window);
  // The outer rectangle, frame included. Throws DesktopError for 0 or a
  // handle that is not a window.
  virtual WindowRect windowRect(WindowHandle window) = 0;
  // The client area's rectangle in screen pixels (right and bottom just
  // outside). Throws DesktopError for 0 or a handle that is not a window.
  virtual WindowRect clientRect(WindowHandle window) = 0;
  // Brings the window to the front; throws DesktopError when it did not come.
  virtual void activateWindow(WindowHandle window) = 0;
  // Asks for the window to come to the front and returns at once, without
  // waiting for it: foregroundWindow() tells when it has come. Throws
  // DesktopError for a handle that is not a window.
  virtual void requestActivation(WindowHandle window) = 0;
  // Puts Unicode text on the clipboard; throws DesktopError. Some backends
  // need the GUI thread for this (see each backend).
  virtual void setClipboardText(const QString &text) = 0;
  // Presses (down) or releases a key given by its Windows virtual-key code;
  // the event goes to the window in front. Throws DesktopError.
  virtual void sendKey(int virtualKey, bool down) = 0;
  // Captures what the screen shows in a region of the window's client area,
  // given in client coordinates: a window that covers the region is captured
  // with it, and parts off the screen are black. Throws DesktopError.
  virtual QImage captureClient(WindowHandle window, const QRect &region) = 0;
  // The display scale of the monitor that shows the window: 1 at 96 dots per
  // inch (100%), 1.5 at 144 (150%). A chat program lays out its header at
  // that scale, so a region given at 100% is scaled by it before a capture.
  // This base version knows of no scaling and gives 1. Throws DesktopError
  // for a handle that is not a window.
  virtual double displayScale(WindowHandle window);

  // Waits until the window in front changes, or `watched` (0: none) moves,
  // changes size, is retitled or closes, or `timeout` has passed, or
  // interruptWait() is called. Only
  // one thread waits at a time, always the same one. This base version knows
  // of no changes and only times out or is interrupted. Throws DesktopError.
  virtual WaitResult waitForChange(WindowHandle watched, std::chrono::milliseconds timeout);
  // Ends the wait in progress at once, from any thread; when no wait runs, the
  // next one ends at once.
  virtual void interruptWait();

  // Whether the desktop starts Velinde when the user logs in. Never fails: an
  // entry that cannot be read counts as none.
  virtual bool startsWithSystem() = 0;
  // Makes the desktop start `program` at log-in, in `folder` (the folder it
  // keeps datas/ in: the program never changes its working folder), or no
  // longer. Throws DesktopError with the reason when the entry cannot be
  // written or removed.
  virtual void setStartWithSystem(bool on, const QString &program, const QString &folder) = 0;

  // Holds `key` for the whole desktop: a key combination as one key of a
  // QKeySequence holds it (Qt::CTRL | Qt::ALT | Qt::Key_K), with Shift, Ctrl,
  // Alt and Meta (the Windows or Super key) as modifiers. Each press, whichever
  // program is in front and whether or not NumLock or CapsLock is on, calls
  // `pressed` once (not again while the key is held), on this thread from its
  // Qt event loop; it must not destroy the grab. The key stays held until the
  // grab is destroyed, on this thread and before the desktop; then another
  // program may take it at once. Throws HotkeyTakenError when another
  // program holds the key, DesktopError for a key that cannot be a hotkey
  // here or another failure. This base version has no hotkeys and throws
  // DesktopError. GlobalHotkey is the way to use it.
  virtual std::unique_ptr<HotkeyGrab> grabHotkey(int key, std::function<void()> pressed);

protected:
  // Ends the wait in progress (or the next) as Changed; for backends that
  // learn of changes without a wait of their own.
  void reportChange();

private:
  std::mutex m_waitMutex;
  std::condition_variable m_waitWake;
  bool m_interrupted = false;
  bool m_changed = false;
};

// A hotkey of the whole desktop: pressed() each time the user presses it,
// whichever program is in front. Made on a thread with a Qt event loop (the
// GUI thread), through which the presses come, and destroyed before its
// desktop.
class GlobalHotkey : public QObject
{
  Q_OBJECT
public:
  explicit GlobalHotkey(Desktop &desktop, QObject *parent = nullptr);
  ~GlobalHotkey() override;

  // Makes `key` (Qt::CTRL | Qt::ALT | Qt::Key_K, see Desktop::grabHotkey())
  // the hotkey; a key held before is released once the new one is held. The
  // key held already changes nothing. Throws HotkeyTakenError when another
  // program holds the key, DesktopError for a key that cannot be a hotkey or
  // another failure; the key held before then stays.
  void registerHotkey(int key);
  // Releases the key for other programs; a press still on its way is
  // dropped. Without a key, nothing happens.
  void unregisterHotkey();
  // The key held, or 0 for none.
  int key() const { return m_key; }

signals:
  void pressed();

private:
  Desktop &m_desktop;
  std::unique_ptr<HotkeyGrab> m_grab;
  int m_key = 0;
  // Counts the keys held: a press queued for an earlier one is dropped.
  quint64 m_generation = 0;
};

// The backend for the desktop this process runs on: Windows, or X11 when Qt
// runs on xcb; elsewhere (offscreen, Wayland) a desktop with no windows.
// Each thread that works with windows makes its own.
std::unique_ptr<Desktop> createDesktop();

// One thread's desktop, shared by the parts that work with it there and
// connected at its first use: a panel that never sends a phrase never opens
// a second connection to the display.
class Connection
{
public:
  // `given` is used instead of this process's own desktop (tests).
  explicit Connection(std::shared_ptr<Desktop> given = {})
      : m_desktop(std::move(given))
  {
  }

  // The desktop, connected now if it is not yet. Throws DesktopError when
  // there is none to connect to.
  Desktop &get();

private:
  std::shared_ptr<Desktop> m_desktop;
};

} // namespace desktop
