#include "platform/windows/win32desktop.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <thread>

namespace win32 {

namespace {

HWND toHwnd(std::uintptr_t window)
{
  return reinterpret_cast<HWND>(window);
}

[[noreturn]] void fail(const char *call, DWORD code = GetLastError())
{
  wchar_t *message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 reinterpret_cast<wchar_t *>(&message), 0, nullptr);
  std::wstring text = message ? message : L"";
  if (message)
    LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  throw Win32Error(std::string(call) + " failed: " + (text.empty() ? "error " + std::to_string(code) : toUtf8(text)));
}

void requireWindow(const char *call, std::uintptr_t window)
{
  if (!IsWindow(toHwnd(window)))
    fail(call, ERROR_INVALID_WINDOW_HANDLE);
}

} // namespace

std::string toUtf8(const std::wstring &text)
{
  if (text.empty())
    return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::uintptr_t foregroundWindow()
{
  return reinterpret_cast<std::uintptr_t>(GetForegroundWindow());
}

std::wstring windowTitle(std::uintptr_t window)
{
  requireWindow("GetWindowTextW", window);
  const int length = GetWindowTextLengthW(toHwnd(window));
  std::wstring title(static_cast<size_t>(length) + 1, L'\0');
  SetLastError(ERROR_SUCCESS);
  const int got = GetWindowTextW(toHwnd(window), title.data(), length + 1);
  if (got == 0 && GetLastError() != ERROR_SUCCESS)
    fail("GetWindowTextW");
  title.resize(static_cast<size_t>(got));
  return title;
}

std::wstring windowClass(std::uintptr_t window)
{
  wchar_t name[257];
  const int got = GetClassNameW(toHwnd(window), name, 257);
  if (got == 0)
    fail("GetClassNameW");
  return std::wstring(name, static_cast<size_t>(got));
}

std::wstring windowProcess(std::uintptr_t window)
{
  DWORD processId = 0;
  if (!GetWindowThreadProcessId(toHwnd(window), &processId))
    fail("GetWindowThreadProcessId");
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process)
    return std::wstring();
  wchar_t path[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  const bool ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok)
    return std::wstring();
  const std::wstring full(path, size);
  const size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

Traits windowTraits(std::uintptr_t window)
{
  requireWindow("GetWindowLongPtrW", window);
  const HWND hwnd = toHwnd(window);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR extendedStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const std::wstring className = windowClass(window);
  Traits traits;
  traits.visible = IsWindowVisible(hwnd) && !IsIconic(hwnd);
  traits.tool = (extendedStyle & WS_EX_TOOLWINDOW) != 0;
  // Class names compare without case, as the system compares them.
  const bool menuOrTooltip = _wcsicmp(className.c_str(), L"#32768") == 0 || _wcsicmp(className.c_str(), L"tooltips_class32") == 0;
  // A frameless top-level window is WS_POPUP too (Qt's frameless windows,
  // WeChat 4's main window among them): only one that another window owns
  // and the taskbar leaves out is a pop-up. An owned window with a caption
  // is a dialog, which a conversation window may be.
  const bool owned = GetWindow(hwnd, GW_OWNER) != nullptr;
  const bool captioned = (style & WS_CAPTION) == WS_CAPTION;
  traits.popup = menuOrTooltip || (owned && (style & WS_POPUP) && !captioned && !(extendedStyle & WS_EX_APPWINDOW));
  return traits;
}

Rect windowRect(std::uintptr_t window)
{
  RECT r;
  if (!GetWindowRect(toHwnd(window), &r))
    fail("GetWindowRect");
  return {r.left, r.top, r.right, r.bottom};
}

Rect clientRect(std::uintptr_t window)
{
  RECT r;
  if (!GetClientRect(toHwnd(window), &r))
    fail("GetClientRect");
  POINT origin{0, 0};
  if (!ClientToScreen(toHwnd(window), &origin))
    fail("ClientToScreen");
  return {origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
}

void requestActivation(std::uintptr_t window)
{
  requireWindow("SetForegroundWindow", window);
  const HWND target = toHwnd(window);
  if (GetForegroundWindow() == target)
    return;
  // WORKAROUND: Windows lets only the process in front hand the foreground
  // on. Joining the input of the thread that owns the window in front lends
  // us that right; the threads are always parted again.
  const DWORD self = GetCurrentThreadId();
  const DWORD front = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const bool attached = front != 0 && front != self && AttachThreadInput(self, front, TRUE);
  BringWindowToTop(target);
  SetForegroundWindow(target);
  if (attached)
    AttachThreadInput(self, front, FALSE);
}

void activateWindow(std::uintptr_t window)
{
  requestActivation(window);
  const HWND target = toHwnd(window);
  // The change may take a moment to show.
  for (int i = 0; i < 10 && GetForegroundWindow() != target; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (GetForegroundWindow() != target)
    throw Win32Error("SetForegroundWindow failed: the window did not come to the front");
}

void setClipboardText(const std::wstring &text)
{
  // Another program may hold the clipboard for a moment.
  bool open = false;
  for (int attempt = 0; attempt < 10 && !(open = OpenClipboard(nullptr)); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!open)
    fail("OpenClipboard");
  struct Closer
  {
    ~Closer() { CloseClipboard(); }
  } closer;
  if (!EmptyClipboard())
    fail("EmptyClipboard");
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block)
    fail("GlobalAlloc");
  void *data = GlobalLock(block);
  if (!data) {
    GlobalFree(block);
    fail("GlobalLock");
  }
  std::memcpy(data, text.c_str(), bytes);
  GlobalUnlock(block);
  if (!SetClipboardData(CF_UNICODETEXT, block)) {
    const DWORD code = GetLastError();
    GlobalFree(block); // only a block the clipboard took belongs to it
    fail("SetClipboardData", code);
  }
}

void sendKey(unsigned short virtualKey, bool down)
{
  keybd_event(static_cast<BYTE>(virtualKey), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
}

unsigned dpiForWindow(std::uintptr_t window)
{
  requireWindow("MonitorFromWindow", window);
  // GetDpiForMonitor is in shcore.dll from Windows 8.1 on; looked up at run
  // time so that the program still starts where it is missing.
  using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
  static const GetDpiForMonitorFn getDpiForMonitor = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor"))) : nullptr;
  }();
  if (getDpiForMonitor) {
    UINT dpiX = 0;
    UINT dpiY = 0;
    const int effectiveDpi = 0; // MDT_EFFECTIVE_DPI: the scale the user chose
    HMONITOR monitor = MonitorFromWindow(toHwnd(window), MONITOR_DEFAULTTONEAREST);
    if (monitor && SUCCEEDED(getDpiForMonitor(monitor, effectiveDpi, &dpiX, &dpiY)) && dpiX > 0)
      return dpiX;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen)
    ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
}

Image captureClient(std::uintptr_t window, int x, int y, int width, int height)
{
  requireWindow("ClientToScreen", window);
  if (width <= 0 || height <= 0)
    throw Win32Error("capture failed: an empty region");
  POINT origin{x, y};
  if (!ClientToScreen(toHwnd(window), &origin))
    fail("ClientToScreen");
  // The screen's device context gives what the user sees there; a window's
  // own context would give its content even where another window covers it.
  HDC screenDc = GetDC(nullptr);
  if (!screenDc)
    fail("GetDC");
  HDC memoryDc = CreateCompatibleDC(screenDc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screenDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = memoryDc && bitmap && SelectObject(memoryDc, bitmap);
  if (ok) {
    // Parts off the screen are not copied; they stay black.
    std::memset(bits, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    ok = BitBlt(memoryDc, 0, 0, width, height, screenDc, origin.x, origin.y, SRCCOPY);
  }
  const DWORD code = GetLastError();
  Image image;
  if (ok) {
    GdiFlush();
    image.width = width;
    image.height = height;
    const auto *source = static_cast<const uint32_t *>(bits);
    image.pixels.assign(source, source + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint32_t &p : image.pixels)
      p |= 0xFF000000u;
  }
  if (bitmap)
    DeleteObject(bitmap);
  if (memoryDc)
    DeleteDC(memoryDc);
  ReleaseDC(nullptr, screenDc);
  if (!ok)
    fail("BitBlt", code);
  return image;
}

struct ChangeWaiter::State
{
  HANDLE interrupt = nullptr; // an auto-reset event
  DWORD thread = 0;           // the thread that owns the hooks
  HWINEVENTHOOK foregroundHook = nullptr;
  HWINEVENTHOOK focusHook = nullptr;
  HWINEVENTHOOK locationHook = nullptr;
  HWND watched = nullptr;
  bool changed = false;
};

namespace {

// The waiting thread's state, for the hooks' callback, which runs on that
// thread while its wait pumps messages.
thread_local ChangeWaiter::State *t_waiting = nullptr;

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
  ChangeWaiter::State *state = t_waiting;
  if (!state)
    return;
  if (event == EVENT_SYSTEM_FOREGROUND || event == EVENT_OBJECT_FOCUS)
    state->changed = true;
  else if (window == state->watched && object == OBJID_WINDOW && child == CHILDID_SELF)
    state->changed = true; // moved, retitled, hidden or gone
}

} // namespace

ChangeWaiter::ChangeWaiter()
    : m_state(new State)
{
  m_state->interrupt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

ChangeWaiter::~ChangeWaiter()
{
  // Hooks can only be removed by their own thread; when that thread has
  // ended, the system has removed them already.
  if (m_state->thread == GetCurrentThreadId()) {
    if (m_state->foregroundHook)
      UnhookWinEvent(m_state->foregroundHook);
    if (m_state->focusHook)
      UnhookWinEvent(m_state->focusHook);
    if (m_state->locationHook)
      UnhookWinEvent(m_state->locationHook);
  }
  if (m_state->interrupt)
    CloseHandle(m_state->interrupt);
  delete m_state;
}

void ChangeWaiter::interrupt()
{
  SetEvent(m_state->interrupt);
}

ChangeWaiter::Result ChangeWaiter::wait(std::uintptr_t watched, unsigned long milliseconds)
{
  State &state = *m_state;
  if (!state.interrupt)
    fail("CreateEventW");
  if (!state.thread) {
    state.thread = GetCurrentThreadId();
    state.foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &onWinEvent, 0, 0,
                                           WINEVENT_OUTOFCONTEXT);
    if (!state.foregroundHook)
      fail("SetWinEventHook");
    // The focus moving, between programs or inside one (often a chat switch),
    // is worth a look too. WORKAROUND: Wine (8.0) reports no
    // EVENT_SYSTEM_FOREGROUND, only this.
    state.focusHook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, &onWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
  }
  if (toHwnd(watched) != state.watched) {
    if (state.locationHook)
      UnhookWinEvent(state.locationHook);
    state.locationHook = nullptr;
    state.watched = toHwnd(watched);
    DWORD process = 0;
    const DWORD thread = state.watched ? GetWindowThreadProcessId(state.watched, &process) : 0;
    // Only the watched window's thread: location changes are frequent. The
    // range runs from its end, through its showing, hiding and state, to its
    // moves and its title (the name change).
    static_assert(EVENT_OBJECT_DESTROY < EVENT_OBJECT_LOCATIONCHANGE && EVENT_OBJECT_LOCATIONCHANGE + 1 == EVENT_OBJECT_NAMECHANGE,
                  "the watched window's events form one range");
    if (thread)
      state.locationHook = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_NAMECHANGE, nullptr, &onWinEvent, process, thread,
                                           WINEVENT_OUTOFCONTEXT);
  }
  t_waiting = &state;
  struct Done
  {
    ~Done() { t_waiting = nullptr; }
  } done;
  state.changed = false;
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (WaitForSingleObject(state.interrupt, 0) == WAIT_OBJECT_0)
      return Result::Interrupted;
    if (state.changed)
      return Result::Changed;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline)
      return Result::TimedOut;
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &state.interrupt, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0)
      return Result::Interrupted;
    if (woke == WAIT_FAILED)
      fail("MsgWaitForMultipleObjectsEx");
  }
}

static_assert(HotkeyAlt == MOD_ALT && HotkeyControl == MOD_CONTROL && HotkeyShift == MOD_SHIFT && HotkeyWin == MOD_WIN,
              "the hotkey modifiers are RegisterHotKey's");

namespace {

const int kHotkeyId = 1; // each hotkey has a window of its own

LRESULT CALLBACK hotkeyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_HOTKEY && wParam == kHotkeyId) {
    if (auto *pressed = reinterpret_cast<std::function<void()> *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      (*pressed)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

Hotkey::Hotkey(unsigned modifiers, unsigned virtualKey, std::function<void()> pressed)
    : m_pressed(std::move(pressed))
{
  static const wchar_t className[] = L"VelindeHotkey";
  static const ATOM windowClass = [] {
    WNDCLASSW description = {};
    description.lpfnWndProc = hotkeyProcedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = className;
    return RegisterClassW(&description);
  }();
  if (!windowClass)
    fail("RegisterClassW");
  HWND window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window)
    fail("CreateWindowExW");
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_pressed));
  // MOD_NOREPEAT: a key held down would otherwise repeat as further presses.
  if (!RegisterHotKey(window, kHotkeyId, modifiers | MOD_NOREPEAT, virtualKey)) {
    const DWORD code = GetLastError();
    DestroyWindow(window);
    if (code == ERROR_HOTKEY_ALREADY_REGISTERED)
      throw HotkeyTakenError("RegisterHotKey failed: another program holds the key as its hotkey");
    fail("RegisterHotKey", code);
  }
  m_window = reinterpret_cast<std::uintptr_t>(window);
}

Hotkey::~Hotkey()
{
  UnregisterHotKey(toHwnd(m_window), kHotkeyId);
  DestroyWindow(toHwnd(m_window));
}

unsigned virtualKeyForCharacter(wchar_t character)
{
  const SHORT scan = VkKeyScanW(character);
  return scan == -1 ? 0u : static_cast<unsigned>(scan & 0xFF);
}

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Removes a value of a key of the current user's; one that is not there is fine.
void removeValue(const wchar_t *key, const std::wstring &name)
{
  HKEY handle = nullptr;
  LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &handle);
  if (result == ERROR_FILE_NOT_FOUND)
    return;
  if (result != ERROR_SUCCESS)
    fail("RegOpenKeyExW", static_cast<DWORD>(result));
  result = RegDeleteValueW(handle, name.c_str());
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
    fail("RegDeleteValueW", static_cast<DWORD>(result));
}

} // namespace

std::wstring runAtLogon(const std::wstring &name)
{
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return std::wstring();
  std::wstring command(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, command.data(),
                   &size) != ERROR_SUCCESS)
    return std::wstring();
  command.resize(std::wcslen(command.c_str()));
  // Task Manager turns an entry off with an odd first byte here (2 on, 3 off).
  BYTE approved[12] = {};
  DWORD approvedSize = sizeof(approved);
  if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, approved, &approvedSize) == ERROR_SUCCESS &&
      approvedSize > 0 && (approved[0] & 1))
    return std::wstring();
  return command;
}

void setRunAtLogon(const std::wstring &name, const std::wstring &command)
{
  HKEY handle = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (result != ERROR_SUCCESS)
    fail("RegCreateKeyExW", static_cast<DWORD>(result));
  result = RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS)
    fail("RegSetValueExW", static_cast<DWORD>(result));
  // An entry turned off in Task Manager before stays off until this goes.
  removeValue(kApprovedKey, name);
}

void removeRunAtLogon(const std::wstring &name)
{
  removeValue(kRunKey, name);
  removeValue(kApprovedKey, name);
}

std::wstring startInFolderCommand(const std::wstring &program, const std::wstring &folder)
{
  // cmd expands %NAME% even inside quotes, and a quote cannot be escaped.
  for (const std::wstring *path : {&program, &folder})
    if (path->find_first_of(L"%\"") != std::wstring::npos)
      throw Win32Error("a path with '%' or '\"' cannot be started at log-in: " + toUtf8(*path));
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    fail("GetSystemDirectoryW");
  // WORKAROUND: Windows starts a Run entry in its own system folder, while
  // the program expects to start in the folder that holds datas\ (which the
  // installer's shortcut names). start /d sets it; cmd's console shows for a
  // moment at log-in.
  return L"\"" + std::wstring(system, length) + L"\\cmd.exe\" /d /c start \"\" /d \"" + folder + L"\" \"" + program + L"\"";
}

} // namespace win32
