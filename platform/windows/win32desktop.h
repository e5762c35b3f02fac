#pragma once
// The Windows desktop through user32 and gdi32, without Qt, so that it builds
// with any Windows compiler (MSVC, or mingw-w64 for the tests under Wine).
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace win32 {

// A failed call; what() holds the call's name and the system's message (UTF-8).
class Win32Error : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// RegisterHotKey's failure for a key that another program holds.
class HotkeyTakenError : public Win32Error
{
public:
  using Win32Error::Win32Error;
};

struct Rect
{
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};

// Pixels of a captured region, rows top-down, 0xAARRGGBB each.
struct Image
{
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// GetForegroundWindow: 0 when no window is in front.
std::uintptr_t foregroundWindow();
// GetWindowTextW: empty for a window without a title; throws for a handle that is no window.
std::wstring windowTitle(std::uintptr_t window);
// GetClassNameW; throws for a handle that is no window.
std::wstring windowClass(std::uintptr_t window);
// The file name of the program that owns the window ("WeChat.exe"); empty
// when the process cannot be opened (one of another user's, or elevated).
std::wstring windowProcess(std::uintptr_t window);
// What kind of window it is (desktop::WindowTraits, in this layer's terms).
struct Traits
{
  bool visible = true; // IsWindowVisible, and not minimised
  bool tool = false;   // WS_EX_TOOLWINDOW
  // A menu (#32768), a tooltip, or an owned pop-up without a caption that the
  // taskbar does not show (no WS_EX_APPWINDOW).
  bool popup = false;
};
// The window's traits from its styles, class and owner; throws for a handle
// that is no window.
Traits windowTraits(std::uintptr_t window);
// GetWindowRect; throws for 0 or a handle that is no window.
Rect windowRect(std::uintptr_t window);
// GetClientRect, in screen coordinates; throws for 0 or a handle that is no window.
Rect clientRect(std::uintptr_t window);
// SetForegroundWindow, allowed through the foreground thread's input; throws
// when the window did not come to the front.
void activateWindow(std::uintptr_t window);
// The same request, returning at once without waiting for the window to come;
// foregroundWindow() tells when it has. Throws for a handle that is no window.
void requestActivation(std::uintptr_t window);
// The clipboard as CF_UNICODETEXT; a clipboard another program holds is tried
// again a few times, briefly. Throws.
void setClipboardText(const std::wstring &text);
// keybd_event with scan code 0: a press, or a release (KEYEVENTF_KEYUP).
void sendKey(unsigned short virtualKey, bool down);
// What the screen shows in a region of the client area (client coordinates):
// copied from the screen's device context, so windows over it are captured
// with it and parts off the screen are black. Throws.
Image captureClient(std::uintptr_t window, int x, int y, int width, int height);

// The dots per inch of the monitor that shows the window (96 at 100%), from
// GetDpiForMonitor where the system has it, else the screen's. Throws for a
// handle that is no window.
unsigned dpiForWindow(std::uintptr_t window);

// Waits for the window in front to change, or a watched window to move or
// change size, through SetWinEventHook. The hooks belong to the thread that
// waits first; that thread must make every wait, and its waits pump its
// message queue, which is how the hooks' events arrive.
class ChangeWaiter
{
public:
  enum class Result { Changed, TimedOut, Interrupted };
  ChangeWaiter();
  ~ChangeWaiter();
  ChangeWaiter(const ChangeWaiter &) = delete;
  ChangeWaiter &operator=(const ChangeWaiter &) = delete;
  // `watched`: 0 for none. Throws when the hooks cannot be set.
  Result wait(std::uintptr_t watched, unsigned long milliseconds);
  // Ends the wait in progress, or the next one, at once; any thread.
  void interrupt();

  struct State; // what the hooks' callback sees of the waiter

private:
  State *m_state;
};

// The modifiers of a hotkey, as RegisterHotKey takes them (MOD_ALT, ...).
enum HotkeyModifier : unsigned {
  HotkeyAlt = 0x1,
  HotkeyControl = 0x2,
  HotkeyShift = 0x4,
  HotkeyWin = 0x8,
};

// A key held for the whole desktop while this lives (RegisterHotKey). Each
// press, whichever program is in front, calls `pressed` once, not again while
// the key is held. The presses come as WM_HOTKEY to a message-only window of
// the thread that made the hotkey, so `pressed` is called from that thread's
// message loop (Qt's, on the GUI thread), which must run; it must not destroy
// the hotkey. Destroyed on the same thread, which releases the key at once.
class Hotkey
{
public:
  // `modifiers`: HotkeyModifier values or'ed. Throws HotkeyTakenError when
  // another program holds the key, Win32Error otherwise.
  Hotkey(unsigned modifiers, unsigned virtualKey, std::function<void()> pressed);
  ~Hotkey();
  Hotkey(const Hotkey &) = delete;
  Hotkey &operator=(const Hotkey &) = delete;

private:
  std::uintptr_t m_window = 0;
  std::function<void()> m_pressed;
};

// The virtual key that types `character` on the keyboard layout of this
// thread (VkKeyScanW, the Shift it may need left out); 0 for none.
unsigned virtualKeyForCharacter(wchar_t character);

// The command that Windows runs at log-in under `name` (the current user's
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run); empty when there is
// none, or when the user turned it off in Task Manager (Explorer's
// StartupApproved entry of the same name). Never fails.
std::wstring runAtLogon(const std::wstring &name);
// Sets that command, turned on. Throws.
void setRunAtLogon(const std::wstring &name, const std::wstring &command);
// Removes it; one that is not there is no failure. Throws.
void removeRunAtLogon(const std::wstring &name);
// A command line for the Run entry that starts `program` with `folder` as its
// working folder, which a Run entry cannot name: cmd's start does it. Throws
// for a path that cmd would change ('%', '"').
std::wstring startInFolderCommand(const std::wstring &program, const std::wstring &folder);

// UTF-16 to UTF-8, for messages.
std::string toUtf8(const std::wstring &text);

} // namespace win32
