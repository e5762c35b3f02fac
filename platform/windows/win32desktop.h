#pragma once
// The Windows desktop through user32 and gdi32, without Qt, so that it builds
// with any Windows compiler (MSVC, or mingw-w64 for the tests under Wine).
#include <cstdint>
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
