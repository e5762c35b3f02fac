#pragma once
#include "platform/desktop.h"

#include <QVector>

#include <string>
#include <xcb/xcb.h>

struct _XCBKeySymbols;

namespace desktop {

// The X11 desktop through xcb, with XTest for keys. Each instance has its own
// connection, so the watcher thread and the GUI thread never share one. The
// clipboard goes through Qt and must be set on the GUI thread, whose event
// loop then serves the other programs' paste requests.
class X11Desktop : public Desktop
{
public:
  // Connects to `display` (or $DISPLAY); throws DesktopError.
  explicit X11Desktop(const char *display = nullptr);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop &) = delete;
  X11Desktop &operator=(const X11Desktop &) = delete;

  WindowHandle foregroundWindow() override;
  QString windowTitle(WindowHandle window) override;
  QString windowClass(WindowHandle window) override;
  QString windowRole(WindowHandle window) override;
  QString windowProcess(WindowHandle window) override;
  // From the map state and override-redirect flag, _NET_WM_WINDOW_TYPE,
  // _NET_WM_STATE and WM_TRANSIENT_FOR of the window itself (the client
  // window, not the frame a window manager put around it).
  WindowTraits windowTraits(WindowHandle window) override;
  // X11 has no display scale of its own: a Qt program lays itself out at
  // the QT_SCALE_FACTOR of its environment (WeChat for Linux is such a
  // program), read from /proc; any other program, or one whose environment
  // cannot be read, at 1.
  double displayScale(WindowHandle window) override;
  WindowRect windowRect(WindowHandle window) override;
  WindowRect clientRect(WindowHandle window) override;
  void activateWindow(WindowHandle window) override;
  void requestActivation(WindowHandle window) override;
  void setClipboardText(const QString &text) override;
  void sendKey(int virtualKey, bool down) override;
  QImage captureClient(WindowHandle window, const QRect &region) override;
  // Woken by the root window's _NET_ACTIVE_WINDOW changing and by the watched
  // window's ConfigureNotify (moves, resizes).
  WaitResult waitForChange(WindowHandle watched, std::chrono::milliseconds timeout) override;
  void interruptWait() override;
  // The session's autostart entry (xdgStartsWithSystem() below).
  bool startsWithSystem() override;
  void setStartWithSystem(bool on, const QString &program, const QString &folder) override;
  // XGrabKey on the root window, over a connection of the grab's own (see
  // x11desktop.cpp), once for each lock (NumLock, CapsLock) on or off. A
  // key another client grabbed already is BadAccess: HotkeyTakenError.
  std::unique_ptr<HotkeyGrab> grabHotkey(int key, std::function<void()> pressed) override;

private:
  xcb_atom_t atom(const char *name);
  // Several atoms in one round trip, in the order of `names`.
  QVector<xcb_atom_t> atoms(const QVector<const char *> &names);
  // A property's value, or an empty array when the window lacks it; throws
  // DesktopError for a window that does not exist.
  QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t *type = nullptr);
  bool windowManagerActive();
  // The process that made the window (_NET_WM_PID); 0 when it gives none.
  quint32 processOf(xcb_window_t window);

  // The modifier that NumLock turns on (Mod2 on most keyboards); 0 for none.
  uint16_t numLockModifier();

  std::string m_display; // as given; empty for $DISPLAY
  xcb_connection_t *m_connection = nullptr;
  xcb_window_t m_root = 0;
  _XCBKeySymbols *m_keySymbols = nullptr;
  xcb_atom_t m_netActiveWindow = 0;
  xcb_atom_t m_netWmName = 0;
  xcb_atom_t m_wmWindowRole = 0;
  xcb_atom_t m_netWmPid = 0;
  xcb_atom_t m_utf8String = 0;
  xcb_atom_t m_netFrameExtents = 0;
  xcb_atom_t m_netSupportingWmCheck = 0;
  xcb_atom_t m_netWmState = 0;
  xcb_atom_t m_netWmStateHidden = 0;
  xcb_atom_t m_netWmStateSkipTaskbar = 0;
  xcb_atom_t m_netWmWindowType = 0;
  // The _NET_WM_WINDOW_TYPE values that make a tool window or a pop-up, and
  // those that make a plain one.
  QVector<xcb_atom_t> m_toolTypes;
  QVector<xcb_atom_t> m_popupTypes;
  QVector<xcb_atom_t> m_plainTypes;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
  int m_wakeFd = -1;           // an eventfd that interruptWait() signals
  bool m_rootSelected = false; // the root's property changes are selected
  xcb_window_t m_watched = 0;  // the window whose ConfigureNotify is selected
};

// The session's autostart entry: autostart/velinde.desktop in
// $XDG_CONFIG_HOME (~/.config where that is unset or not absolute), which the
// desktop runs at log-in with Exec= in the folder Path=. It belongs to the
// freedesktop session, not to X11, so a desktop without windows (Wayland)
// uses it too. An entry marked Hidden=true, as desktops do to turn one off,
// counts as none.
bool xdgStartsWithSystem();
// Writes the entry (in one step) or removes it; throws DesktopError.
void xdgSetStartWithSystem(bool on, const QString &program, const QString &folder);

} // namespace desktop
