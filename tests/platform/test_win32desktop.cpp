// The Windows backend against real Win32 windows and their traits, clipboard
// and key events, hotkeys, and the Run entry that starts the program at
// log-in. Built with mingw-w64 and run under Wine (tests/run_with_wine.sh);
// ends with the line "N passed, M failed".
#include "codes/keysequence.h"
#include "platform/windows/win32desktop.h"
#include "tests/windows/win32util.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string &what)
{
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

template <typename F> bool throwsWin32Error(F &&f)
{
  try {
    f();
  } catch (const win32::Win32Error &) {
    return true;
  }
  return false;
}

std::vector<std::string> keyLog;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_KEYDOWN || message == WM_KEYUP)
    keyLog.push_back((message == WM_KEYDOWN ? "down " : "up ") + std::to_string(wParam));
  return DefWindowProcW(window, message, wParam, lParam);
}

void pump(int milliseconds)
{
  const DWORD until = GetTickCount() + static_cast<DWORD>(milliseconds);
  MSG message;
  while (GetTickCount() < until) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
}

HWND makeWindow(const wchar_t *className, const wchar_t *title, int x, int y, int width, int height, COLORREF colour)
{
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  windowClass.hbrBackground = CreateSolidBrush(colour);
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  UpdateWindow(window);
  pump(100);
  return window;
}

std::uintptr_t handle(HWND window)
{
  return reinterpret_cast<std::uintptr_t>(window);
}

// A known pattern, a different colour at every pixel of the client area.
uint32_t patternAt(int x, int y)
{
  return 0xFF000000u | static_cast<uint32_t>((x * 7) & 0xFF) << 16 | static_cast<uint32_t>((y * 11) & 0xFF) << 8 |
         static_cast<uint32_t>((x * y) & 0xFF);
}

LRESULT CALLBACK patternProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message != WM_PAINT)
    return DefWindowProcW(window, message, wParam, lParam);
  const int width = 200, height = 120;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = patternAt(x, y);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  EndPaint(window, &paint);
  return 0;
}

HWND makePatternWindow(int x, int y)
{
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = patternProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VelindePattern";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"VelindePattern", L"pattern", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 260, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  UpdateWindow(window);
  pump(100);
  return window;
}

// Runs `wait` on a thread of its own, as the watcher does, while this thread
// does `act` and keeps its windows' messages flowing.
win32::ChangeWaiter::Result waitWhile(win32::ChangeWaiter &waiter, std::uintptr_t watched, unsigned long milliseconds,
                                      const std::function<void()> &act)
{
  struct Job
  {
    win32::ChangeWaiter *waiter;
    std::uintptr_t watched;
    unsigned long milliseconds;
    win32::ChangeWaiter::Result result;
    HANDLE started;
  } job{&waiter, watched, milliseconds, win32::ChangeWaiter::Result::TimedOut, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void *data) -> DWORD {
        auto *j = static_cast<Job *>(data);
        SetEvent(j->started);
        j->result = j->waiter->wait(j->watched, j->milliseconds);
        return 0;
      },
      &job, 0, nullptr);
  WaitForSingleObject(job.started, INFINITE);
  pump(200); // the waiter's hooks are set before anything happens
  act();
  while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT)
    pump(10);
  CloseHandle(thread);
  CloseHandle(job.started);
  return job.result;
}

// A stand-in chat program: an edit control that pastes on Ctrl+V, as edit
// controls do, and records its text as sent on Enter (and on Ctrl+Enter).
WNDPROC editProcedure = nullptr;
std::vector<std::wstring> sentLog;

std::wstring editText(HWND edit)
{
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  return text;
}

LRESULT CALLBACK chatInputProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    sentLog.push_back((ctrl ? L"ctrl+enter " : L"enter ") + editText(edit));
    SetWindowTextW(edit, L"");
    return 0;
  }
  if (message == WM_CHAR && (wParam == L'\r' || wParam == L'\n'))
    return 0; // no beep for the Enter already handled
  return CallWindowProcW(editProcedure, edit, message, wParam, lParam);
}

// Plays a key sequence as the panel does, the pauses kept, with this thread's
// messages handled meanwhile (the chat program lives on this thread here).
void play(const std::vector<moni::KeyStep> &steps)
{
  for (const moni::KeyStep &step : steps) {
    if (step.kind == moni::KeyStep::Kind::Pause)
      pump(step.value);
    else
      win32::sendKey(static_cast<unsigned short>(step.value), step.kind == moni::KeyStep::Kind::Press);
  }
}

// The Run entry: read back, turned off as Task Manager does, turned on again,
// removed; and its command starts a program in the folder it names.
void checkRunAtLogon()
{
  const std::wstring name = L"VelindeTest";
  win32::removeRunAtLogon(name);
  check(win32::runAtLogon(name).empty(), "no Run entry to begin with");
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring expected =
      L"\"" + std::wstring(system, length) +
      L"\\cmd.exe\" /d /c start \"\" /d \"C:\\Users\\u\\Velinde data\" \"C:\\Program Files\\Velinde\\velinde.exe\"";
  const std::wstring command = win32::startInFolderCommand(L"C:\\Program Files\\Velinde\\velinde.exe", L"C:\\Users\\u\\Velinde data");
  check(command == expected, "the Run command starts the program in its folder: " + win32::toUtf8(command));
  check(throwsWin32Error([] { win32::startInFolderCommand(L"C:\\100%\\velinde.exe", L"C:\\data"); }),
        "a path that cmd would change is refused");

  win32::setRunAtLogon(name, command);
  check(win32::runAtLogon(name) == command, "the Run entry reads back");
  const BYTE off[12] = {3};
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run", name.c_str(),
                  REG_BINARY, off, sizeof(off));
  check(win32::runAtLogon(name).empty(), "an entry turned off in Task Manager counts as none");
  win32::setRunAtLogon(name, command);
  check(win32::runAtLogon(name) == command, "setting it again turns it on");
  win32::removeRunAtLogon(name);
  check(win32::runAtLogon(name).empty(), "a removed entry is gone");
  check(!throwsWin32Error([&] { win32::removeRunAtLogon(name); }), "removing it again is no failure");

  // This program, started by the command, writes down its working folder.
  wchar_t temp[MAX_PATH];
  const std::wstring folder = std::wstring(temp, GetTempPathW(MAX_PATH, temp)) + L"velinde run test";
  const std::wstring note = folder + L".txt";
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW(note.c_str());
  wchar_t self[MAX_PATH];
  const std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  SetEnvironmentVariableW(L"VELINDE_WRITE_FOLDER", note.c_str());
  std::wstring line = win32::startInFolderCommand(program, folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(L"VELINDE_WRITE_FOLDER", nullptr);
  check(started, "the Run command starts");
  if (started) {
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  std::wstring written;
  // start does not wait for the program; a loaded machine may take a while.
  for (int i = 0; i < 600 && written.empty(); ++i) {
    Sleep(50);
    HANDLE file = CreateFileW(note.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      continue;
    wchar_t buffer[MAX_PATH] = {};
    DWORD got = 0;
    ReadFile(file, buffer, sizeof(buffer) - sizeof(wchar_t), &got, nullptr);
    CloseHandle(file);
    written.assign(buffer, got / sizeof(wchar_t));
  }
  check(_wcsicmp(written.c_str(), folder.c_str()) == 0,
        "the program starts in the folder named (it started in \"" + win32::toUtf8(written) + "\")");
  DeleteFileW(note.c_str());
  RemoveDirectoryW(folder.c_str());
}

// This program started again as another program that registers Ctrl+Alt and
// `key` as its hotkey and holds it until this goes.
class OtherProgram
{
public:
  explicit OtherProgram(wchar_t key)
  {
    m_held = CreateEventW(nullptr, TRUE, FALSE, L"VelindeTestHotkeyHeld");
    m_release = CreateEventW(nullptr, TRUE, FALSE, L"VelindeTestHotkeyRelease");
    ResetEvent(m_held);
    ResetEvent(m_release);
    wchar_t self[MAX_PATH];
    std::wstring line = L"\"" + std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH)) + L"\"";
    SetEnvironmentVariableW(L"VELINDE_HOLD_HOTKEY", std::wstring(1, key).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      m_process = process.hProcess;
      CloseHandle(process.hThread);
      // It holds the key, or ends for want of it; a loaded machine may take a while.
      HANDLE either[2] = {m_held, m_process};
      m_holds = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
    }
    SetEnvironmentVariableW(L"VELINDE_HOLD_HOTKEY", nullptr);
  }
  ~OtherProgram()
  {
    SetEvent(m_release);
    if (m_process) {
      WaitForSingleObject(m_process, 60000);
      CloseHandle(m_process);
    }
    CloseHandle(m_held);
    CloseHandle(m_release);
  }
  OtherProgram(const OtherProgram &) = delete;
  OtherProgram &operator=(const OtherProgram &) = delete;
  bool holds() const { return m_holds; }

private:
  HANDLE m_held = nullptr;
  HANDLE m_release = nullptr;
  HANDLE m_process = nullptr;
  bool m_holds = false;
};

// What OtherProgram runs: RegisterHotKey, then a wait until it may let go.
int holdHotkey(wchar_t key)
{
  if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, key))
    return 2;
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VelindeTestHotkeyHeld");
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"VelindeTestHotkeyRelease");
  SetEvent(held);
  WaitForSingleObject(release, 60000);
  UnregisterHotKey(nullptr, 1);
  return 0;
}

// Pumps this thread's messages until `done`, for at most `milliseconds`.
bool pumpUntil(const std::function<bool()> &done, int milliseconds = 30000)
{
  for (int waited = 0; !done() && waited < milliseconds; waited += 10)
    pump(10);
  return done();
}

// A hotkey, while the window in front is this program's other window: a press
// played through SendInput comes once, through this thread's message loop,
// however long the key repeats, and the window in front never gets the key;
// another program cannot have the key meanwhile, and can once it is
// released; a key another program holds is taken, and the try holds nothing.
void checkHotkeys(HWND front)
{
  win32::activateWindow(handle(front));
  SetFocus(front);
  pump(100);
  int presses = 0;
  DWORD pressThread = 0;
  const auto pressed = [&] {
    ++presses;
    pressThread = GetCurrentThreadId();
  };
  {
    win32::Hotkey hotkey(win32::HotkeyControl | win32::HotkeyAlt, 'K', pressed);
    keyLog.clear();
    typeKeys({VK_CONTROL, VK_MENU, 'K'});
    check(pumpUntil([&] { return presses == 1; }), "a press of the hotkey comes (" + std::to_string(presses) + " came)");
    check(pressThread == GetCurrentThreadId(), "the press comes on the thread that made the hotkey");
    pump(100);
    bool keySeen = false;
    for (const std::string &k : keyLog)
      keySeen = keySeen || k == "down 75";
    check(!keySeen, "the window in front does not get the hotkey's key");
    // WORKAROUND: Wine (8.0) ignores MOD_NOREPEAT and posts WM_HOTKEY for
    // each repeat, so that the repeats can only be checked on Windows itself.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
      typeKeys({VK_CONTROL, VK_MENU, 'K', 'K', 'K', 'K'});
      pump(100);
      typeKeys({VK_CONTROL, VK_MENU, 'K'});
      check(pumpUntil([&] { return presses >= 3; }) && presses == 3,
            "a key held down is one press however long it repeats (" + std::to_string(presses - 1) + " presses for two)");
    } else {
      std::printf("skipped under Wine, which ignores MOD_NOREPEAT: a key held down is one press however long it repeats\n");
    }
    OtherProgram other(L'K');
    check(!other.holds(), "another program cannot have a key held");
  }
  {
    OtherProgram other(L'K');
    check(other.holds(), "another program can have the key once it is released");
    std::string failure = "none";
    try {
      win32::Hotkey taken(win32::HotkeyControl | win32::HotkeyAlt, 'K', pressed);
    } catch (const win32::HotkeyTakenError &e) {
      failure = std::string("taken: ") + e.what();
    } catch (const win32::Win32Error &e) {
      failure = e.what();
    }
    check(failure.rfind("taken: RegisterHotKey failed: ", 0) == 0, "a key another program holds is taken (failure: " + failure + ")");
  }
  check(!throwsWin32Error([&] { win32::Hotkey again(win32::HotkeyControl | win32::HotkeyAlt, 'K', pressed); }),
        "the key can be had again once the other program lets it go, the failed try holding nothing of it");
}

// What kind of window each is, for windows made with the styles the chat
// programs and their menus, tooltips and pop-ups have.
std::string traitsText(const win32::Traits &t)
{
  return "visible " + std::to_string(t.visible) + ", tool " + std::to_string(t.tool) + ", popup " + std::to_string(t.popup);
}

bool sameTraits(const win32::Traits &a, const win32::Traits &b)
{
  return a.visible == b.visible && a.tool == b.tool && a.popup == b.popup;
}

// The traits of the menu TrackPopupMenu shows, read while it is open.
win32::Traits menuTraits;
std::wstring menuClass;
bool menuSeen = false;

void CALLBACK readOpenMenu(HWND owner, UINT, UINT_PTR timer, DWORD)
{
  KillTimer(owner, timer);
  if (HWND menu = FindWindowW(L"#32768", nullptr)) {
    menuSeen = true;
    menuClass = win32::windowClass(reinterpret_cast<std::uintptr_t>(menu));
    menuTraits = win32::windowTraits(reinterpret_cast<std::uintptr_t>(menu));
  }
  EndMenu();
}

void checkWindowTraits()
{
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VelindeTraits";
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&windowClass);
  HWND owner = CreateWindowExW(0, L"VelindeTraits", L"\u5fae\u4fe1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 500, 400, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  pump(100);
  const win32::Traits plain{true, false, false};
  struct Case
  {
    const char *kind;
    DWORD extendedStyle;
    DWORD style;
    bool owned;
    win32::Traits expected;
  };
  const DWORD shown = WS_VISIBLE;
  const std::vector<Case> cases = {
      {"an overlapped top-level window", 0, WS_OVERLAPPEDWINDOW | shown, false, plain},
      {"a window never shown", 0, WS_OVERLAPPEDWINDOW, false, {false, false, false}},
      {"a tool window", WS_EX_TOOLWINDOW, WS_OVERLAPPEDWINDOW | shown, false, {true, true, false}},
      {"an owned caption-less pop-up", 0, WS_POPUP | WS_BORDER | shown, true, {true, false, true}},
      {"an owned caption-less pop-up the taskbar shows", WS_EX_APPWINDOW, WS_POPUP | shown, true, plain},
      {"an owned dialog with a caption (a conversation window)", 0, WS_POPUP | WS_CAPTION | WS_SYSMENU | shown, true, plain},
      {"an owned overlapped window", 0, WS_OVERLAPPEDWINDOW | shown, true, plain},
      {"a frameless top-level window that nobody owns (WeChat 4)", 0, WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | shown, false, plain},
  };
  for (const Case &c : cases) {
    HWND window = CreateWindowExW(c.extendedStyle, L"VelindeTraits", L"\u738b\u4e94", c.style, 200, 150, 400, 320,
                                  c.owned ? owner : nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    pump(50);
    const win32::Traits traits = win32::windowTraits(handle(window));
    check(sameTraits(traits, c.expected), std::string(c.kind) + ": " + traitsText(traits) + ", expected " + traitsText(c.expected));
    DestroyWindow(window);
  }

  HWND minimised = CreateWindowExW(0, L"VelindeTraits", L"\u674e\u56db", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 400, 320, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
  pump(50);
  ShowWindow(minimised, SW_MINIMIZE);
  pump(100);
  const win32::Traits iconic = win32::windowTraits(handle(minimised));
  check(sameTraits(iconic, {false, false, false}), "a minimised window is not shown: " + traitsText(iconic));
  DestroyWindow(minimised);

  // A tooltip of the common controls that nobody owns: its class tells.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  check(tooltip && win32::windowTraits(handle(tooltip)).popup, "an unowned tooltip is a pop-up");
  if (tooltip)
    DestroyWindow(tooltip);

  // A real menu, read while TrackPopupMenu shows it.
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, L"\u590d\u5236"); // 复制
  AppendMenuW(menu, MF_STRING, 2, L"\u5220\u9664"); // 删除
  win32::activateWindow(handle(owner));
  SetTimer(owner, 1, 300, readOpenMenu);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, 120, 120, 0, owner, nullptr);
  DestroyMenu(menu);
  check(menuSeen, "a menu window of class #32768 shows while the menu is open");
  check(menuSeen && menuTraits.popup, "an open menu (" + win32::toUtf8(menuClass) + ") is a pop-up: " + traitsText(menuTraits));

  DestroyWindow(owner);
  pump(50);
  check(throwsWin32Error([&] { win32::windowTraits(handle(owner)); }), "the traits of a closed window fail");
}

} // namespace

int main()
{
  // Started by checkRunAtLogon()'s command: only says where it started.
  wchar_t note[MAX_PATH];
  if (GetEnvironmentVariableW(L"VELINDE_WRITE_FOLDER", note, MAX_PATH) > 0) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    HANDLE file = CreateFileW(note, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, folder, length * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  // Started by checkHotkeys() as another program that holds a hotkey.
  wchar_t hold[2];
  if (GetEnvironmentVariableW(L"VELINDE_HOLD_HOTKEY", hold, 2) == 1)
    return holdHotkey(hold[0]);

  HWND wechat = makeWindow(L"WeChatMainWndForPC", L"\u5fae\u4fe1", 100, 100, 400, 300, RGB(255, 0, 0)); // 微信
  HWND other = makeWindow(L"VelindeOther", L"", 600, 120, 300, 200, RGB(0, 0, 255));

  // Foreground, title, class, rectangle.
  win32::activateWindow(handle(wechat));
  check(win32::foregroundWindow() == handle(wechat), "the activated window is in front");
  check(win32::windowTitle(handle(wechat)) == L"\u5fae\u4fe1", "a Chinese title reads back");
  check(win32::windowClass(handle(wechat)) == L"WeChatMainWndForPC", "the class name reads back");
  check(_wcsicmp(win32::windowProcess(handle(wechat)).c_str(), L"test_win32desktop.exe") == 0, "the owning program's file name reads back");
  const win32::Rect r = win32::windowRect(handle(wechat));
  check(r.left == 100 && r.top == 100 && r.right == 500 && r.bottom == 400, "the outer rectangle is where the window was made");
  check(win32::windowTitle(handle(other)).empty(), "a window without a title gives empty text");
  RECT client;
  GetClientRect(wechat, &client);
  POINT origin{0, 0};
  ClientToScreen(wechat, &origin);
  const win32::Rect c = win32::clientRect(handle(wechat));
  check(c.left == origin.x && c.top == origin.y && c.right - c.left == client.right && c.bottom - c.top == client.bottom && c.top > r.top,
        "the client rectangle lies inside the frame, in screen pixels");

  win32::activateWindow(handle(other));
  check(win32::foregroundWindow() == handle(other), "another window comes to the front");

  // Handles that are not windows fail, with the system's text.
  check(throwsWin32Error([] { win32::windowRect(0); }), "the rectangle of handle 0 fails");
  HWND gone = makeWindow(L"VelindeGone", L"gone", 50, 50, 100, 100, RGB(0, 0, 0));
  DestroyWindow(gone);
  check(throwsWin32Error([&] { win32::windowClass(handle(gone)); }), "the class of a closed window fails");
  check(throwsWin32Error([&] { win32::windowRect(handle(gone)); }), "the rectangle of a closed window fails");
  check(throwsWin32Error([&] { win32::windowTitle(handle(gone)); }), "the title of a closed window fails");
  check(throwsWin32Error([&] { win32::activateWindow(handle(gone)); }), "a closed window cannot come to the front");
  try {
    win32::windowRect(handle(gone));
  } catch (const win32::Win32Error &e) {
    check(std::string(e.what()).rfind("GetWindowRect failed: ", 0) == 0, "the failure names the call");
  }

  // The clipboard holds exactly the text.
  const std::wstring text = L"\u4f60\u597d, [\u59d3\u540d] \U0001F600 tab\tnew\r\nline";
  win32::setClipboardText(text);
  std::wstring pasted;
  if (OpenClipboard(nullptr)) {
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      pasted = static_cast<const wchar_t *>(GlobalLock(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  check(pasted == text, "clipboard text reads back exactly");
  win32::setClipboardText(L"\u7b2c\u4e8c\u6b21");
  OpenClipboard(nullptr);
  pasted = static_cast<const wchar_t *>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  CloseClipboard();
  check(pasted == L"\u7b2c\u4e8c\u6b21", "a second text replaces the first");

  // Key events reach the window in front, in order.
  win32::activateWindow(handle(wechat));
  SetFocus(wechat);
  pump(100);
  keyLog.clear();
  win32::sendKey(0x11, true);
  win32::sendKey(0x56, true);
  win32::sendKey(0x56, false);
  win32::sendKey(0x11, false);
  win32::sendKey(0x0D, true);
  win32::sendKey(0x0D, false);
  pump(300);
  const std::vector<std::string> expected = {"down 17", "down 86", "up 86", "up 17", "down 13", "up 13"};
  std::string seen;
  for (const std::string &k : keyLog)
    seen += k + "; ";
  check(keyLog == expected, "Ctrl down, V down, V up, Ctrl up, Enter down, Enter up (seen: " + seen + ")");

  // The client area's pixels: the window is painted red.
  pump(100);
  const win32::Image image = win32::captureClient(handle(wechat), 10, 10, 20, 8);
  bool red = image.width == 20 && image.height == 8 && image.pixels.size() == 160;
  for (uint32_t p : image.pixels)
    red = red && p == 0xFFFF0000u;
  check(red, "a captured region of the client area holds its colour");
  check(throwsWin32Error([&] { win32::captureClient(handle(gone), 0, 0, 5, 5); }), "capturing a closed window fails");

  // What the screen shows in a region of the client area, pixel for pixel.
  HWND pattern = makePatternWindow(150, 150);
  win32::activateWindow(handle(pattern));
  pump(200);
  const win32::Image region = win32::captureClient(handle(pattern), 13, 7, 40, 20);
  bool same = region.width == 40 && region.height == 20 && region.pixels.size() == 800;
  int differing = 0;
  for (int y = 0; same && y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      differing += region.pixels[static_cast<size_t>(y) * 40 + x] != patternAt(13 + x, 7 + y);
  check(same && differing == 0, "a captured region matches the painted pattern pixel for pixel (" + std::to_string(differing) + " differ)");
  // Another window moved over the region is captured with it.
  SetWindowPos(other, HWND_TOPMOST, 150, 150, 300, 200, SWP_SHOWWINDOW);
  pump(200);
  const win32::Image covered = win32::captureClient(handle(pattern), 13, 7, 4, 4);
  check(!covered.pixels.empty() && covered.pixels[0] == 0xFF0000FFu, "a window over the region shows in the capture");
  SetWindowPos(other, HWND_NOTOPMOST, 600, 120, 300, 200, SWP_SHOWWINDOW);
  pump(100);

  // Waiting for a change: the window in front, the watched window moving,
  // an interruption, and nothing at all.
  win32::ChangeWaiter waiter;
  using Result = win32::ChangeWaiter::Result;
  win32::activateWindow(handle(wechat));
  pump(100);
  // WORKAROUND: Wine (8.0) reports neither EVENT_SYSTEM_FOREGROUND nor
  // EVENT_OBJECT_LOCATIONCHANGE, and no event at all to another thread's
  // hook, so the hooks' wake-ups can only be checked on Windows itself.
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    check(waitWhile(waiter, handle(wechat), 20000, [&] { win32::activateWindow(handle(other)); }) == Result::Changed,
          "another window coming to the front ends the wait");
    check(waitWhile(waiter, handle(wechat), 20000, [&] { MoveWindow(wechat, 120, 110, 400, 300, TRUE); }) == Result::Changed,
          "the watched window moving ends the wait");
    check(waitWhile(waiter, handle(wechat), 20000, [&] { MoveWindow(wechat, 120, 110, 420, 320, TRUE); }) == Result::Changed,
          "the watched window changing size ends the wait");
    check(waitWhile(waiter, handle(wechat), 20000, [&] { SetWindowTextW(wechat, L"QQ partner"); }) == Result::Changed,
          "the watched window retitled ends the wait");
  } else {
    std::printf("skipped under Wine, which reports these events to no other thread: the window in front changing, "
                "and the watched window moving or retitled, end the wait\n");
  }
  check(waitWhile(waiter, handle(wechat), 20000, [&] { waiter.interrupt(); }) == Result::Interrupted, "an interruption ends the wait");
  waiter.interrupt();
  check(waitWhile(waiter, handle(wechat), 20000, [] {}) == Result::Interrupted, "an interruption made before the wait ends it");
  check(waitWhile(waiter, handle(wechat), 300, [] {}) == Result::TimedOut, "with nothing happening the wait times out");
  check(waitWhile(waiter, handle(wechat), 300, [&] { MoveWindow(other, 610, 120, 300, 200, TRUE); }) == Result::TimedOut,
        "another window moving does not end the wait");
  // Pasting and sending a message into a stand-in chat window: the clipboard
  // set, the window brought to the front, then Ctrl+V, a pause, the send key.
  HWND chat = makeWindow(L"VelindeStandInChat", L"\u5fae\u4fe1", 150, 150, 500, 300, RGB(255, 255, 255));
  HWND input = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 230, 470, 24, chat, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  editProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chatInputProcedure)));
  const std::wstring filled = L"\u60a8\u597d!\u5f20\u4e3b\u4efb,\u7535\u8bdd:1383838438!"; // 您好!张主任,电话:1383838438!
  struct SendCase
  {
    const char *name;
    moni::SendKey key;
    std::wstring sent; // empty: the message stays in the input line
  };
  const std::vector<SendCase> sendCases = {
      {"Enter", moni::SendKey::Enter, L"enter " + filled},
      {"Ctrl+Enter", moni::SendKey::CtrlEnter, L"ctrl+enter " + filled},
      {"no send key", moni::SendKey::None, L""},
  };
  for (const SendCase &c : sendCases) {
    win32::activateWindow(handle(other));
    sentLog.clear();
    SetWindowTextW(input, L"");
    win32::setClipboardText(filled);
    win32::requestActivation(handle(chat));
    for (int i = 0; i < 100 && win32::foregroundWindow() != handle(chat); ++i)
      pump(10);
    check(win32::foregroundWindow() == handle(chat), std::string(c.name) + ": the chat window comes to the front on request");
    SetFocus(input);
    const DWORD start = GetTickCount();
    play(moni::pasteAndSend(c.key));
    pump(200);
    check(GetTickCount() - start >= 120, std::string(c.name) + ": the sequence keeps its pauses");
    if (c.sent.empty()) {
      check(sentLog.empty(), std::string(c.name) + ": nothing is sent");
      check(editText(input) == filled, std::string(c.name) + ": the pasted message waits in the input line");
    } else {
      check(sentLog.size() == 1 && sentLog[0] == c.sent, std::string(c.name) +
                                                             ": the stand-in receives the filled text, then the send key (sent: " +
                                                             (sentLog.empty() ? std::string("nothing") : win32::toUtf8(sentLog[0])) + ")");
    }
  }
  check(throwsWin32Error([&] { win32::requestActivation(handle(gone)); }), "a closed window cannot be asked to the front");

  checkHotkeys(wechat);
  checkWindowTraits();
  checkRunAtLogon();

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
