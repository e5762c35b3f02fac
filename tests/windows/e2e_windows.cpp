// End to end on Windows (or Wine with openbox): the portable velinde.exe
// docks beside a stand-in chat window (tests/windows/standin_chat_win32.cpp),
// reads the partner's name from it, and its "发送" button pastes a phrase
// filled from that customer's row and presses Enter in the chat.
//
// Usage: e2e_windows.exe VELINDE_DIR WORK_DIR STANDIN_EXE
//          [--customer NAME NOTE] [--customer NAME NOTE]
//          [--chat X,Y,W,H] [--timeout SECONDS] [--case-timeout SECONDS]
//          [--clients DIR] [--snap DIR]
//        e2e_windows.exe VELINDE_DIR WORK_DIR STANDIN_EXE --team
//          [--chat X,Y,W,H] [--timeout SECONDS] [--case-timeout SECONDS] [--snap DIR]
//        e2e_windows.exe --workbook-rows | --team-rows
// WORK_DIR must hold datas\客户信息.xlsx with row 1 = 微信|备注 and a row for
// each customer the chats show: --workbook-rows prints those rows, one
// "NAME<tab>NOTE" line each, header first (the two WeChat 3.9 customers are
// 张三|老客户 and 李四|新客户 unless --customer names others). The driver
// writes only datas\快捷语.txt ("[微信]:[备注]") and datas\changed.json (send
// with Enter) there, plus its logs. It prints "ok WHAT" or "FAIL WHAT: DETAIL"
// per check and, at the end, a "table ..." line per window it played
// (program, kind of window, scale, session list width, whether the panel
// docked and whether it filled the phrase from the right row), and exits 0
// only when all pass.
// --snap saves the panel's and the stand-ins' captures as BMP files.
//
// --team plays team mode instead (playTeam below): WORK_DIR holds
// datas\settings.ini naming the team's server, which holds the customer and
// note --team-rows prints; the panel shows that note, then the one changed
// on the server, as the paste of its send button tells, within
// --case-timeout of the change. Its checks begin with "team".
//
// First the WeChat 3.9 window (STANDIN_EXE, its defaults), twice: one
// customer, then a second chat of another, the panel following. Then, with
// --clients DIR, the windows that are never chats (DIR\chrome.exe's
// Chrome_WidgetWin_1 titled "QQ", WeChat 4's settings window) get no panel,
// and each client of 2026 is played by a copy of the stand-in in DIR named
// as its program (Weixin.exe, WXWork.exe, QQ.exe, DingTalk.exe,
// AliWorkbench.exe), one after the other beside the same panel process;
// --case-timeout bounds each of these cases.
//
// Velinde's widgets are Qt widgets, not native child windows, so nothing
// Win32 can name a button. Qt 5.15 speaks only UI Automation (not MSAA), and
// Wine 8's UI Automation client side is too incomplete to walk a Qt tree;
// keyboard focus would need the panel activated and would walk Qt's focus
// chain through every table cell. So the driver clicks with the mouse:
//  - "快捷语句" (bt_kjyj) is the last item of the left column (ui_main.ui);
//    before the phrase panel opens the column is the whole client area, so a
//    point 12 px (scaled) above the client's bottom, centred, is inside it
//    whatever the font, style or DPI. That it worked is seen from the window
//    widening (where the screen has room, Velinde adds the phrase column,
//    297 logical px, and the layout's 2 to the panel's 232).
//  - "发送" is the cell widget of row 0, column 1 (65 px wide, ui_kjy.ui and
//    code_ui_kjy.cpp), which is the rightmost column of the phrase table,
//    the table sitting at the top right of the widened window. The driver
//    captures the client area from the screen and takes the topmost block of
//    dark (text) pixels in the right fifth of its upper half: the
//    button's label, whatever the style's header and row heights. Only
//    if none is found does it fall back to the position measured with the
//    style sheet and WenQuanYi Micro Hei.
// Each click is proven by its effect (the wider window, the stand-in's log),
// and a send the panel refused (it was not yet sure of the partner) is pressed
// again until the deadline.
// Build (tests/windows.cmake does it), from the source root:
//   x86_64-w64-mingw32-g++-posix -std=c++17 -O1 -Wall -Wextra -Werror -I.
//     -static -municode tests/windows/e2e_windows.cpp -o e2e_windows.exe -luser32 -lgdi32

#include "tests/windows/win32util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

namespace {

int failures = 0;
DWORD timeoutMs = 60000;
DWORD caseTimeoutMs = 40000;
std::wstring snapDir;

void report(bool ok, const std::string &what, const std::string &detail = {})
{
  if (ok) {
    std::printf("ok %s\n", what.c_str());
  } else {
    ++failures;
    std::printf("FAIL %s: %s\n", what.c_str(), detail.c_str());
  }
  std::fflush(stdout);
}

void note(const std::string &line)
{
  std::printf("# %s\n", line.c_str());
  std::fflush(stdout);
}

std::string rectText(const RECT &r)
{
  std::ostringstream out;
  out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
  return out.str();
}

// Keeps this thread's windows (none) and the system responsive while waiting.
template <typename F> bool waitFor(F &&condition, DWORD milliseconds)
{
  const ULONGLONG until = GetTickCount64() + milliseconds;
  for (;;) {
    if (condition())
      return true;
    if (GetTickCount64() >= until)
      return false;
    Sleep(100);
  }
}

bool writeFile(const std::wstring &path, const std::string &bytes)
{
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

std::vector<std::string> readLines(const std::wstring &path)
{
  std::vector<std::string> lines;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return lines;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  std::istringstream in(bytes);
  // Only whole lines: the stand-in may be halfway through writing one.
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof())
      break;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool fileExists(const std::wstring &path)
{
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring quoted(const std::wstring &argument)
{
  return L"\"" + argument + L"\"";
}

struct Process
{
  PROCESS_INFORMATION info{};
  HANDLE input = nullptr; // the write end of its standard input, when it has one of its own
  bool running() const { return info.hProcess && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
};

// Starts `program`; with `commands`, its standard input is a pipe that
// command() writes to.
bool start(Process &process, const std::wstring &program, const std::wstring &arguments, const std::wstring &directory,
           const std::wstring &outputPath, bool commands = false)
{
  std::wstring commandLine = quoted(program) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE, input = nullptr;
  if (!outputPath.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output = CreateFileW(outputPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output != INVALID_HANDLE_VALUE) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = output;
      startup.hStdError = output;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      if (commands && CreatePipe(&input, &process.input, &inherit, 0)) {
        SetHandleInformation(process.input, HANDLE_FLAG_INHERIT, 0);
        startup.hStdInput = input;
      }
    }
  }
  const BOOL ok = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, output != INVALID_HANDLE_VALUE, 0, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup, &process.info);
  if (output != INVALID_HANDLE_VALUE)
    CloseHandle(output);
  if (input)
    CloseHandle(input);
  return ok != FALSE;
}

// Writes one command line to a process started with commands.
bool command(Process &process, const std::string &line)
{
  const std::string bytes = line + "\n";
  DWORD written = 0;
  return process.input && WriteFile(process.input, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Asks the program's windows to close, as the user would, then ends it.
void stop(Process &process, HWND window)
{
  if (!process.info.hProcess)
    return;
  if (window && IsWindow(window))
    PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.info.hProcess, 5000) == WAIT_TIMEOUT)
    TerminateProcess(process.info.hProcess, 1);
  WaitForSingleObject(process.info.hProcess, 5000);
  CloseHandle(process.info.hProcess);
  CloseHandle(process.info.hThread);
  if (process.input)
    CloseHandle(process.input);
  process.info = {};
  process.input = nullptr;
}

// SetForegroundWindow is refused to a process that is not in front unless it
// shares the input state of the one that is.
bool bringToFront(HWND window)
{
  for (int attempt = 0; attempt < 20; ++attempt) {
    HWND front = GetForegroundWindow();
    const DWORD self = GetCurrentThreadId();
    const DWORD other = front ? GetWindowThreadProcessId(front, nullptr) : 0;
    const bool attached = other && other != self && AttachThreadInput(self, other, TRUE);
    SetForegroundWindow(window);
    BringWindowToTop(window);
    if (attached)
      AttachThreadInput(self, other, FALSE);
    if (waitFor([&] { return GetForegroundWindow() == window; }, 500))
      return true;
  }
  return false;
}

struct Found
{
  HWND window = nullptr;
  const wchar_t *title;
  DWORD process;
};

// A window of `processId` titled `title`, shown; null when there is none.
HWND findWindowOf(DWORD processId, const wchar_t *title)
{
  Found found{nullptr, title, processId};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *f = reinterpret_cast<Found *>(data);
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == f->process && IsWindowVisible(window) && std::wcscmp(text, f->title) == 0) {
          f->window = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

HWND findVelinde(DWORD processId)
{
  return findWindowOf(processId, L"Velinde");
}

struct Capture
{
  int width = 0, height = 0;
  std::vector<DWORD> pixels; // 0x00RRGGBB, top row first
  int luma(int x, int y) const
  {
    const DWORD p = pixels[static_cast<size_t>(y) * width + x];
    return static_cast<int>((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000);
  }
};

// What the screen shows in the window's client area: the panel stays on top,
// so this is the panel as the user sees it.
Capture captureClient(HWND window)
{
  Capture capture;
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  capture.width = client.right;
  capture.height = client.bottom;
  if (capture.width <= 0 || capture.height <= 0)
    return capture;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = capture.width;
  info.bmiHeader.biHeight = -capture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, capture.width, capture.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto *source = static_cast<const DWORD *>(bits);
  capture.pixels.assign(source, source + static_cast<size_t>(capture.width) * capture.height);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return capture;
}

void saveBmp(const Capture &capture, const std::wstring &name)
{
  if (snapDir.empty() || capture.pixels.empty())
    return;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = capture.width;
  header.biHeight = -capture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const DWORD bytes = static_cast<DWORD>(capture.pixels.size() * 4);
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + bytes;
  std::string data(reinterpret_cast<const char *>(&file), sizeof file);
  data.append(reinterpret_cast<const char *>(&header), sizeof header);
  data.append(reinterpret_cast<const char *>(capture.pixels.data()), bytes);
  writeFile(snapDir + L"\\" + name, data);
}

void click(HWND window, POINT clientPoint)
{
  POINT screen = clientPoint;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  Sleep(150);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &inputs[0], sizeof(INPUT));
  Sleep(80);
  SendInput(1, &inputs[1], sizeof(INPUT));
}

// The label of the topmost button in the right fifth of the upper half: the
// send button of phrase row 0. Lines (grid, header edges) are lighter than
// text or span the area, so only text-dark pixels in short runs count.
bool findSendButton(const Capture &capture, double scale, POINT *centre)
{
  const int left = capture.width * 4 / 5, right = capture.width - 1, bottom = capture.height / 2;
  const int dark = 90;
  int bandTop = -1, bandBottom = -1, minX = capture.width, maxX = -1, gap = 0;
  for (int y = 1; y < bottom; ++y) {
    int count = 0, rowMin = capture.width, rowMax = -1;
    for (int x = left; x < right; ++x)
      if (capture.luma(x, y) < dark) {
        ++count;
        rowMin = std::min(rowMin, x);
        rowMax = std::max(rowMax, x);
      }
    const bool text = count > 0 && count < (right - left) / 2;
    if (text) {
      if (bandTop < 0)
        bandTop = y;
      bandBottom = y;
      minX = std::min(minX, rowMin);
      maxX = std::max(maxX, rowMax);
      gap = 0;
    } else if (bandTop >= 0 && ++gap > static_cast<int>(3 * scale)) {
      const int height = bandBottom - bandTop + 1, width = maxX - minX + 1;
      if (height >= 5 * scale && height <= 30 * scale && width >= 10 * scale && width <= 60 * scale) {
        *centre = POINT{(minX + maxX) / 2, (bandTop + bandBottom) / 2};
        return true;
      }
      bandTop = -1; // not a label: a line or an icon; look further down
      minX = capture.width;
      maxX = -1;
    }
  }
  return false;
}

struct Customer
{
  std::wstring name, note;
  // The name the panel may also know the chat by: a group's name without the
  // member count its header shows. The workbook has a row for it too.
  std::wstring alias = {};
};

std::string pasteOf(const Customer &c)
{
  return "paste " + utf8(c.name) + ":" + utf8(c.note);
}

bool isPasteOf(const std::string &line, const Customer &c)
{
  return line == pasteOf(c) || (!c.alias.empty() && line == "paste " + utf8(c.alias) + ":" + utf8(c.note));
}

// Clicks the send button of phrase row 0, where the panel's capture shows its
// label (`attempt` numbers the capture saved).
void pressSend(HWND panel, int attempt)
{
  const double scale = displayScaleOf(panel);
  const Capture capture = captureClient(panel);
  saveBmp(capture, L"phrases-" + std::to_wstring(attempt) + L".bmp");
  POINT button;
  if (!findSendButton(capture, scale, &button)) {
    note("no send button label found in the capture; using the measured position");
    button = POINT{capture.width - static_cast<LONG>(std::lround(39 * scale)), static_cast<LONG>(std::lround(45 * scale))};
  }
  note("clicking the send button at client " + std::to_string(button.x) + "," + std::to_string(button.y) + " of " +
       std::to_string(capture.width) + "x" + std::to_string(capture.height));
  click(panel, button);
}

// Waits for the first paste after line `from` of the stand-in's log; sets
// `lines` to the log and `pasteAt` to that paste's line. A send waits up to
// 1.5 s for recognition to confirm the partner.
bool waitForPaste(const std::wstring &log, size_t from, std::vector<std::string> &lines, size_t &pasteAt)
{
  return waitFor(
      [&] {
        lines = readLines(log);
        for (size_t i = from; i < lines.size(); ++i)
          if (lines[i].rfind("paste ", 0) == 0) {
            pasteAt = i;
            return true;
          }
        return false;
      },
      8000);
}

// Presses the send button until the stand-in's log shows a paste after line
// `from` or `deadline` milliseconds have passed, then checks that paste and
// the Enter after it. Returns whether the paste was the customer's.
bool sendAndCheck(HWND panel, const Customer &customer, const std::wstring &log, size_t from, const std::string &what, DWORD deadline)
{
  std::vector<std::string> lines;
  size_t pasteAt = 0;
  bool pasted = false;
  const ULONGLONG until = GetTickCount64() + deadline;
  int attempt = 0;
  while (!pasted && GetTickCount64() < until) {
    pressSend(panel, ++attempt);
    pasted = waitForPaste(log, from, lines, pasteAt);
  }
  if (!pasted) {
    report(false, what + " pastes", "no paste in the stand-in's log within the deadline");
    return false;
  }
  const bool right = isPasteOf(lines[pasteAt], customer);
  report(right, what + " pastes \"" + pasteOf(customer).substr(6) + "\"", "got \"" + lines[pasteAt] + "\"");
  const bool entered = waitFor(
      [&] {
        lines = readLines(log);
        return lines.size() > pasteAt + 1;
      },
      10000);
  report(entered && lines[pasteAt + 1] == "key enter", what + " then presses Enter",
         entered ? "got \"" + lines[pasteAt + 1] + "\"" : "nothing after the paste");
  Sleep(1000);
  lines = readLines(log);
  int pastes = 0;
  for (size_t i = from; i < lines.size(); ++i)
    pastes += lines[i].rfind("paste ", 0) == 0;
  report(pastes == 1, what + " pastes once", std::to_string(pastes) + " pastes");
  return right;
}

// Clicks 快捷语句 until the phrase panel opens beside the customer's table,
// and checks it is laid out at the display scale. `prefix` begins what the
// checks report.
bool openPhrasePanel(HWND panel, const std::string &prefix)
{
  const double scale = displayScaleOf(panel);
  RECT before{};
  GetWindowRect(panel, &before);
  Capture capture = captureClient(panel);
  saveBmp(capture, L"panel.bmp");
  // Before the phrase panel opens, the left column is the whole client area,
  // and its last widget is 快捷语句.
  const POINT quickPhrases{capture.width / 2, capture.height - static_cast<LONG>(std::lround(12 * scale))};
  RECT after{};
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    click(panel, quickPhrases);
    opened = waitFor(
        [&] {
          GetWindowRect(panel, &after);
          return after.right - after.left > before.right - before.left + 20 * scale;
        },
        10000);
  }
  report(opened, prefix + "快捷语句 opens the phrase panel", "the panel stays " + rectText(after));
  if (!opened)
    return false;
  // Qt lays the panel out at the display scale: 531 of its pixels wide.
  RECT client{};
  GetClientRect(panel, &client);
  report(std::abs(client.right - 531 * scale) <= 2, prefix + "the panel is laid out at the display scale",
         "its client area is " + std::to_string(client.right) + " px wide at " + std::to_string(scale));
  Sleep(1000); // the widened window's first paint
  return true;
}

// Starts a stand-in chat and returns its window once its log says "ready".
HWND startChat(Process &process, const std::wstring &standIn, const Customer &customer, const std::wstring &log, const RECT &at,
               const std::wstring &options = {}, bool commands = false)
{
  DeleteFileW(log.c_str());
  const std::wstring arguments = L"--name " + quoted(customer.name) + L" --log " + quoted(log) + L" --x " + std::to_wstring(at.left) +
                                 L" --y " + std::to_wstring(at.top) + L" --width " + std::to_wstring(at.right) + L" --height " +
                                 std::to_wstring(at.bottom) + options;
  if (!start(process, standIn, arguments, L"", log + L".out", commands))
    return nullptr;
  HWND window = nullptr;
  waitFor(
      [&] {
        for (const std::string &line : readLines(log))
          if (line.rfind("ready ", 0) == 0)
            window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(line.substr(6), nullptr, 16)));
        return window != nullptr;
      },
      timeoutMs);
  return window;
}

// Waits until the panel is shown with its left edge at the chat's right edge
// and level with its top; returns the panel, or null with the last rectangle.
HWND waitForDock(DWORD velinde, HWND chat, std::string *detail, DWORD deadline = timeoutMs)
{
  HWND panel = nullptr;
  RECT chatRect{}, panelRect{};
  const bool docked = waitFor(
      [&] {
        panel = findVelinde(velinde);
        GetWindowRect(chat, &chatRect);
        return panel && GetWindowRect(panel, &panelRect) && panelRect.left == chatRect.right && panelRect.top == chatRect.top;
      },
      deadline);
  *detail = "chat " + rectText(chatRect) + (panel ? ", panel " + rectText(panelRect) : ", no window titled Velinde");
  return docked ? panel : nullptr;
}

// A chat program's window, as a copy of the stand-in plays it.
struct ClientCase
{
  const wchar_t *program; // the copy's file name, which the window's process then has
  const char *kind;       // which of the program's windows it is
  const wchar_t *className;
  const wchar_t *title;
  const wchar_t *layout; // the stand-in's --layout: "header" (with a session list) or "chat"
  int list;              // the session list's width in logical pixels; 0 for none
  bool dark;
  bool frameless;
  Customer customer; // the name it shows, and that row's note
  bool chat;         // false: a window that is never a chat
  int topBar;        // the height of a bar across the whole window above the header; 0 for none
};

// The clients of 2026, each with a customer of its own, so that a paste
// tells whose row the panel filled it from.
const std::vector<ClientCase> &clientCases()
{
  static const std::vector<ClientCase> cases = {
      {L"Weixin.exe", "WeChat 4 main window", L"Qt51514QWindowIcon", L"微信", L"header", 200, false, true, {L"赵六", L"常客"}, true, 0},
      {L"Weixin.exe",
       "WeChat 4 main window, 3 unread",
       L"Qt51514QWindowIcon",
       L"微信(3)",
       L"header",
       300,
       false,
       true,
       {L"孙七", L"批发"},
       true,
       0},
      {L"Weixin.exe",
       "WeChat 4 main window, dark",
       L"Qt51514QWindowIcon",
       L"微信",
       L"header",
       420,
       true,
       true,
       {L"周八", L"零售"},
       true,
       0},
      {L"Weixin.exe", "WeChat 4 chat window", L"Qt51514QWindowIcon", L"王五", L"chat", 0, false, true, {L"王五", L"老朋友"}, true, 0},
      {L"WXWork.exe", "WeCom main window", L"WeWorkWindow", L"企业微信", L"header", 280, false, false, {L"陈晨", L"企业客户"}, true, 0},
      {L"QQ.exe", "QQ NT main window", L"Chrome_WidgetWin_1", L"QQ", L"header", 260, false, false, {L"刘洋", L"QQ好友"}, true, 0},
      {L"DingTalk.exe",
       "DingTalk main window, a group",
       L"StandardFrame_DingTalk",
       L"钉钉",
       L"header",
       280,
       false,
       false,
       {L"项目群(12)", L"群聊", L"项目群"},
       true,
       0},
      {L"AliWorkbench.exe",
       "Qianniu reception",
       L"Qt5152QWindowIcon",
       L"小店-接待中心",
       L"header",
       240,
       false,
       true,
       {L"买家小美", L"淘宝客户"},
       true,
       0},
      {L"AliWorkbench.exe",
       "Qianniu reception under its top bar",
       L"Qt5152QWindowIcon",
       L"小店-接待中心",
       L"header",
       300,
       false,
       true,
       {L"买家阿杰", L"回头客"},
       true,
       52},
  };
  return cases;
}

// Windows that are never chats, though they show a customer's name.
const std::vector<ClientCase> &notChats()
{
  static const std::vector<ClientCase> cases = {
      {L"chrome.exe",
       "Chrome window titled QQ",
       L"Chrome_WidgetWin_1",
       L"QQ",
       L"header",
       260,
       false,
       false,
       {L"刘洋", L"QQ好友"},
       false,
       0},
      {L"Weixin.exe", "WeChat 4 settings", L"Qt51514QWindowIcon", L"微信设置", L"chat", 0, false, true, {L"赵六", L"常客"}, false, 0},
  };
  return cases;
}

// One line of the table of windows played, collected and printed at the end.
std::vector<std::string> table;

std::wstring widen(const char *ascii)
{
  return std::wstring(ascii, ascii + std::strlen(ascii));
}

// `text` followed by spaces up to `columns` columns of a terminal, where a
// Chinese character takes two.
std::string padded(const std::wstring &text, size_t columns)
{
  size_t width = 0;
  for (const wchar_t c : text)
    width += c >= 0x2E80 ? 2 : 1;
  return utf8(text) + std::string(width < columns ? columns - width : 1, ' ');
}

void tableLine(const std::wstring &program, const std::wstring &kind, double scale, int list, bool docked, const char *rightName)
{
  char figures[128];
  std::snprintf(figures, sizeof figures, "%4ld%%  list %-4s docked %-4s right name %s", std::lround(scale * 100),
                list ? std::to_string(list).c_str() : "-", docked ? "yes" : "no", rightName);
  const std::string line = padded(program, 18) + padded(kind, 36) + figures;
  table.push_back(line);
  note(line);
}

// The colours of the stand-in's header layouts, as 0xRRGGBB.
struct Palette
{
  DWORD nav, list, searchBox, divider, pane, ink, headerLine;
};
const Palette kLight{0x2E2E2E, 0xF7F7F7, 0xE2E2E2, 0xD6D6D6, 0xF5F5F5, 0x000000, 0xD5D5D5};
const Palette kDark{0x1E1E1E, 0x262626, 0x323232, 0x323232, 0x191919, 0xDCDCDC, 0x2D2D2D};

int lumaOf(DWORD p)
{
  return static_cast<int>((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000);
}

// Whether the stand-in shows the layout it plays, at the display scale: each
// part's colour where the layout puts it, and the name's ink in the header.
// What the panel reads is then what the client would show.
void checkLayout(HWND window, const ClientCase &c, const std::string &what, int index)
{
  const Capture capture = captureClient(window);
  saveBmp(capture, L"client-" + std::to_wstring(index) + L".bmp");
  const double scale = displayScaleOf(window);
  const auto px = [scale](double logical) { return static_cast<int>(std::lround(logical * scale)); };
  const Palette &p = c.dark ? kDark : kLight;
  const int pane = c.list ? 56 + c.list + 1 : 0;
  struct Probe
  {
    const char *part;
    int x, y;
    DWORD colour;
  };
  // Below the top bar, when there is one, as the stand-in rounds it.
  const auto py = [&](double logical) { return (c.topBar ? px(c.topBar) : 0) + px(logical); };
  std::vector<Probe> probes = {{"chat pane", (px(pane) + capture.width) / 2, py(300), p.pane},
                               {"header line", px(pane + 10), py(60), p.headerLine}};
  if (c.list)
    probes.insert(probes.end(), {{"navigation bar", px(28), py(300), p.nav},
                                 {"session list", px(56 + c.list / 2), py(300), p.list},
                                 {"search box", px(56 + 16), py(22), p.searchBox},
                                 {"divider", px(56 + c.list), py(300), p.divider}});
  if (c.topBar)
    probes.push_back({"top bar", px(100), px(4), c.dark ? 0x282828u : 0xFFFFFFu});
  std::string wrong;
  for (const Probe &probe : probes) {
    const DWORD seen = probe.x < capture.width && probe.y < capture.height
                           ? capture.pixels[static_cast<size_t>(probe.y) * capture.width + probe.x] & 0xFFFFFF
                           : 0xFFFFFFFF;
    if (seen != probe.colour) {
      char text[128];
      std::snprintf(text, sizeof text, "%s at %d,%d is %06lx, not %06lx; ", probe.part, probe.x, probe.y, seen, probe.colour);
      wrong += text;
    }
  }
  // The name: ink between the pane's left + 20 and the "…" icon, around y = 30.
  int ink = 0;
  const int inkLuma = lumaOf(p.ink), paneLuma = lumaOf(p.pane);
  for (int y = py(20); y < py(40) && y < capture.height; ++y)
    for (int x = px(pane + 20); x < capture.width - px(48); ++x)
      ink += std::abs(capture.luma(x, y) - inkLuma) < std::abs(capture.luma(x, y) - paneLuma) / 2;
  if (ink < px(20))
    wrong += "no name drawn in the header (" + std::to_string(ink) + " ink pixels); ";
  report(wrong.empty(), what + " draws its layout", wrong);
}

// Where each client plays, and the panel process that follows them all.
struct Stage
{
  DWORD velinde;
  std::wstring clients; // the folder of the stand-in's copies
  std::wstring work;
  RECT chatAt; // left, top, width, height
  double scale;
};

std::string scaleText(double scale)
{
  return std::to_string(std::lround(scale * 100)) + "%";
}

// Starts a copy of the stand-in playing `c`, `drop` logical pixels lower and
// shorter than the stage's chat window.
HWND startClient(Process &process, const Stage &stage, const ClientCase &c, int index, int drop, std::wstring *log, bool commands = false)
{
  *log = stage.work + L"\\client-" + std::to_wstring(index) + L".log";
  const LONG lower = static_cast<LONG>(std::lround(drop * stage.scale));
  const RECT at{stage.chatAt.left, stage.chatAt.top + lower, stage.chatAt.right, stage.chatAt.bottom - lower};
  std::wstring options = L" --class " + quoted(c.className) + L" --title " + quoted(c.title) + L" --layout " + c.layout + L" --frameless " +
                         (c.frameless ? L"1" : L"0");
  if (c.list)
    options += L" --list " + std::to_wstring(c.list);
  if (c.dark)
    options += L" --theme dark";
  if (c.topBar)
    options += L" --top-bar --bar-height " + std::to_wstring(c.topBar);
  return startChat(process, stage.clients + L"\\" + c.program, c.customer, *log, at, options, commands);
}

// A client's chat window: the panel docks beside it, and its send button
// pastes the phrase filled from the row of the customer the window shows.
void playClient(const Stage &stage, const ClientCase &c, int index)
{
  const std::string what = utf8(c.program) + " (" + c.kind + ", " + utf8(c.customer.name) + ") at " + scaleText(stage.scale);
  Process process;
  std::wstring log;
  // Every other client 40 px lower: the panel docked there shows the watcher
  // followed the new window rather than stayed where the last one closed.
  HWND window = startClient(process, stage, c, index, index % 2 ? 40 : 0, &log);
  report(window != nullptr, what + " is shown", "no \"ready\" in " + utf8(log));
  bool docked = false, right = false;
  if (window) {
    report(bringToFront(window), what + " comes to the front", "GetForegroundWindow is another window");
    std::string detail;
    HWND panel = waitForDock(stage.velinde, window, &detail, caseTimeoutMs);
    docked = panel != nullptr;
    checkLayout(window, c, what, index);
    report(docked, "the panel docks beside " + what, detail);
    if (docked)
      right = sendAndCheck(panel, c.customer, log, 0, "the send button beside " + what, caseTimeoutMs);
  }
  tableLine(c.program, widen(c.kind), stage.scale, c.list, docked, docked ? (right ? "yes" : "no") : "-");
  stop(process, window);
}

// Sends `commands` to a client started with commands, and waits until its
// log says each was done.
bool commandClient(Process &process, const std::wstring &log, const std::vector<std::string> &commands)
{
  bool done = true;
  for (const std::string &line : commands)
    done = command(process, line) &&
           waitFor(
               [&] {
                 const std::vector<std::string> lines = readLines(log);
                 return std::find(lines.begin(), lines.end(), "done " + line) != lines.end();
               },
               timeoutMs) &&
           done;
  return done;
}

// The program's own menu over the header, its close button over the name's
// first character, the window dimmed behind it: the panel keeps the customer
// it shows and sends that customer's notes nowhere while the name is covered
// (the send guard cannot tell who the chat shows); once the menu closes, the
// phrase goes to the chat's customer again.
void playCovered(const Stage &stage, const ClientCase &c, int index)
{
  const std::string what = utf8(c.program) + " (" + c.kind + ", " + utf8(c.customer.name) + ") under its menu at " + scaleText(stage.scale);
  Process process;
  std::wstring log;
  HWND window = startClient(process, stage, c, index, 0, &log, true);
  report(window != nullptr, what + " is shown", "no \"ready\" in " + utf8(log));
  bool kept = false, right = false;
  if (window) {
    report(bringToFront(window), what + " comes to the front", "GetForegroundWindow is another window");
    std::string detail;
    HWND panel = waitForDock(stage.velinde, window, &detail, caseTimeoutMs);
    report(panel != nullptr, "the panel docks beside " + what, detail);
    if (panel && sendAndCheck(panel, c.customer, log, 0, "before the menu, the send button beside " + what, caseTimeoutMs)) {
      report(commandClient(process, log, {"dim 0.4", "menu on"}), what + ": the menu opens", "no \"done menu on\" in its log");
      Sleep(3000); // some ten passes see the covered header
      const size_t from = readLines(log).size();
      pressSend(panel, 100 + index);
      Sleep(6000); // the send guard waits 1.5 s for the chat to be told, then refuses
      size_t pastes = 0;
      const std::vector<std::string> lines = readLines(log);
      for (size_t i = from; i < lines.size(); ++i)
        pastes += lines[i].rfind("paste ", 0) == 0;
      kept = pastes == 0;
      report(kept, what + ": nobody's notes are pasted while the menu covers the name", std::to_string(pastes) + " pastes");
      report(commandClient(process, log, {"menu off", "dim off"}), what + ": the menu closes", "no \"done dim off\" in its log");
      right = sendAndCheck(panel, c.customer, log, readLines(log).size(), "after the menu, the send button beside " + what, caseTimeoutMs);
    }
  }
  tableLine(c.program, widen(c.kind) + L", menu", stage.scale, c.list, kept, right ? "yes" : "no");
  stop(process, window);
}

// A window that is never a chat, brought to the front while the panel is
// docked beside a chat: the panel hides, and stays hidden a generous while
// with the window in front, however busy the machine (a pass runs at least
// every 5 s).
void playNotChat(const Stage &stage, const ClientCase &c, int index, HWND chat)
{
  const std::string what = utf8(c.program) + " (" + c.kind + ") at " + scaleText(stage.scale);
  std::string detail;
  report(bringToFront(chat) && waitForDock(stage.velinde, chat, &detail, caseTimeoutMs) != nullptr,
         "the panel is docked beside a chat before " + what, detail);
  Process process;
  std::wstring log;
  // Placed apart from the chat, so that a panel that moved beside it shows.
  HWND window = startClient(process, stage, c, index, 80, &log);
  report(window != nullptr, what + " is shown", "no \"ready\" in " + utf8(log));
  bool dockedThere = false;
  if (window) {
    report(bringToFront(window), what + " comes to the front", "GetForegroundWindow is another window");
    const auto panelShown = [&] {
      HWND panel = findVelinde(stage.velinde);
      RECT panelRect{}, windowRect{};
      if (panel && GetWindowRect(panel, &panelRect) && GetWindowRect(window, &windowRect) && panelRect.left == windowRect.right &&
          panelRect.top == windowRect.top)
        dockedThere = true;
      return panel != nullptr;
    };
    const bool hid = waitFor([&] { return !panelShown(); }, caseTimeoutMs);
    const bool shownAgain = hid && waitFor(panelShown, 15000);
    checkLayout(window, c, what, index);
    report(hid && !shownAgain && !dockedThere, "no panel beside " + what,
           !hid         ? "the panel stayed shown"
           : shownAgain ? "the panel showed again"
                        : "the panel docked beside it");
  }
  tableLine(c.program, widen(c.kind), stage.scale, c.list, dockedThere, "-");
  stop(process, window);
}

// Presses the send button until a paste after line `from` of the stand-in's
// log is the customer's, or `deadline` milliseconds have passed. Other pastes
// meanwhile are no failure: a panel that has not yet heard of a change sends
// what it shows until then. Returns whether the customer's paste came.
// The keyboard and the program's life, beside a docked panel whose phrase
// panel is open: the hotkey brings the phrase list and Enter sends the phrase
// into the chat; a second start brings the running panel forward and ends;
// 设置, opened from 菜单 with the keyboard and closed with Esc while the panel
// hides, leaves the program running. Returns the panel's window, shown.
HWND playKeyboardAndLife(Process &velinde, HWND panel, HWND chat, const Customer &customer, const std::wstring &log,
                         const std::wstring &velindeExe, const std::wstring &workDir)
{
  const DWORD pid = velinde.info.dwProcessId;
  report(bringToFront(chat), "keyboard: the chat comes to the front", "GetForegroundWindow is another window");
  const size_t from = readLines(log).size();
  typeKeys({VK_CONTROL, VK_MENU, 'K'});
  const bool listed = waitFor([&] { return GetForegroundWindow() == panel; }, timeoutMs);
  report(listed, "keyboard: Ctrl+Alt+K brings the panel to the front", "the panel never came to the front");
  if (listed) {
    Sleep(300);
    typeKeys({VK_RETURN});
    std::vector<std::string> lines;
    size_t pasteAt = 0;
    const bool pasted = waitForPaste(log, from, lines, pasteAt);
    report(pasted && isPasteOf(lines[pasteAt], customer), "keyboard: Enter in the phrase list sends the phrase into the chat",
           pasted ? "got \"" + lines[pasteAt] + "\"" : "no paste in the stand-in's log");
  }

  Process second;
  const bool started = start(second, velindeExe, L"", workDir, workDir + L"\\velinde-second.txt");
  DWORD code = 1;
  const bool ended = started && WaitForSingleObject(second.info.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(second.info.hProcess, &code);
  report(ended && code == 0, "life: a second start ends at once", ended ? "exit code " + std::to_string(code) : "it kept running");
  stop(second, nullptr);
  report(waitFor([&] { return GetForegroundWindow() == panel; }, timeoutMs), "life: ... and brings the running panel forward",
         "the panel is not in front");

  typeKeys({VK_MENU, 'M'});
  Sleep(500);
  typeKeys({'S'});
  HWND settings = nullptr;
  waitFor([&] { return (settings = findWindowOf(pid, L"\u8bbe\u7f6e")) != nullptr; }, timeoutMs); // 设置
  report(settings != nullptr, "life: Alt+M, S opens 设置", "no window titled 设置");
  if (settings) {
    bringToFront(settings);
    report(waitFor([&] { return findVelinde(pid) == nullptr; }, timeoutMs), "life: with 设置 in front the panel hides",
           "the panel still shows");
    typeKeys({VK_ESCAPE});
    waitFor([&] { return findWindowOf(pid, L"\u8bbe\u7f6e") == nullptr; }, timeoutMs);
    Sleep(1500);
    report(WaitForSingleObject(velinde.info.hProcess, 0) == WAIT_TIMEOUT, "life: closing 设置 leaves the program running",
           "velinde.exe ended");
  }
  bringToFront(chat);
  HWND docked = nullptr;
  waitFor([&] { return (docked = findVelinde(pid)) != nullptr; }, timeoutMs);
  return docked ? docked : panel;
}

bool sendUntilPasteOf(HWND panel, const Customer &customer, const std::wstring &log, size_t from, const std::string &what, DWORD deadline)
{
  const ULONGLONG startedAt = GetTickCount64();
  std::string last;
  int attempt = 0;
  while (GetTickCount64() < startedAt + deadline) {
    pressSend(panel, ++attempt);
    std::vector<std::string> lines;
    size_t pasteAt = 0;
    if (!waitForPaste(log, from, lines, pasteAt))
      continue; // refused: the panel was not yet sure of the partner
    from = pasteAt + 1;
    // The Enter after the paste ends the send; a press before that is refused.
    waitFor([&] { return readLines(log).size() > pasteAt + 1; }, 5000);
    if (isPasteOf(lines[pasteAt], customer)) {
      note(what + ": " + std::to_string(GetTickCount64() - startedAt) + " ms, " + std::to_string(attempt) + " presses");
      report(true, what + " (\"" + pasteOf(customer).substr(6) + "\")");
      return true;
    }
    last = lines[pasteAt];
    note("meanwhile \"" + last + "\"");
  }
  report(false, what + " (\"" + pasteOf(customer).substr(6) + "\")",
         last.empty() ? "no paste in the stand-in's log within the deadline" : "the last paste was \"" + last + "\"");
  return false;
}

// The team case's customer, the note the server holds for it at the start
// (the workbook --team-rows prints is imported into the team), and the note
// the change on the server writes.
const Customer kTeamCustomer{L"\u5f20\u4e09", L"\u56e2\u961f\u8001\u5ba2\u6237"};      // 张三, 团队老客户
const Customer kTeamChanged{L"\u5f20\u4e09", L"\u670d\u52a1\u5668\u4e0a\u6539\u8fc7"}; // 张三, 服务器上改过

// Team mode: WORK_DIR\datas\settings.ini names the team's server, and the
// panel, docked beside the stand-in chat, shows the customer's note from
// there. The driver then asks for the change on the server, since only the
// script can reach the server as its administrator: it writes
// "NAME<tab>NOTE" into WORK_DIR\team-edit.request, and the script writes the
// note and answers "ok" (or what failed) in WORK_DIR\team-edit.done. The
// panel must then show the new note within --case-timeout.
int playTeam(const std::wstring &velindeDir, const std::wstring &workDir, const std::wstring &standIn, const RECT &chatAt)
{
  const std::wstring datas = workDir + L"\\datas";
  const std::wstring settings = datas + L"\\settings.ini";
  const std::wstring velindeExe = velindeDir + L"\\velinde.exe";
  report(fileExists(settings), "team the working folder holds the team's settings", utf8(settings) + " is missing");
  report(fileExists(velindeExe), "team velinde.exe is there", utf8(velindeExe) + " is missing");
  report(fileExists(standIn), "team the stand-in chat is there", utf8(standIn) + " is missing");
  if (failures) {
    std::printf("FAILED\n");
    return 1;
  }
  const bool phrasesWritten = writeFile(datas + L"\\\u5feb\u6377\u8bed.txt",
                                        utf8(L"[\u5fae\u4fe1]:[\u5907\u6ce8]")) && // 快捷语.txt: [微信]:[备注]
                              writeFile(datas + L"\\changed.json", utf8(L"{\"Enter\u952e\":2,\"Ctrl_Enter\u952e\":0}")); // send with Enter
  report(phrasesWritten, "team the phrase and the send mode are written", "cannot write into " + utf8(datas));
  const std::wstring request = workDir + L"\\team-edit.request", answer = workDir + L"\\team-edit.done";
  DeleteFileW(request.c_str());
  DeleteFileW(answer.c_str());

  const std::wstring log = workDir + L"\\standin-team.log";
  Process chat, velinde;
  HWND window = startChat(chat, standIn, kTeamCustomer, log, chatAt);
  report(window != nullptr, "team the stand-in chat for " + utf8(kTeamCustomer.name) + " is shown", "no \"ready\" in " + utf8(log));
  if (!window) {
    stop(chat, nullptr);
    std::printf("FAILED\n");
    return 1;
  }
  report(bringToFront(window), "team the stand-in chat comes to the front", "GetForegroundWindow is another window");

  const std::wstring output = workDir + L"\\velinde-output.txt";
  DeleteFileW(output.c_str());
  // The agent's password comes with the environment (PGPASSWORD), as libpq
  // reads it when the credential store holds none.
  const bool started = start(velinde, velindeExe, L"", workDir, output);
  report(started, "team velinde.exe starts in the working folder", "CreateProcessW failed, error " + std::to_string(GetLastError()));
  HWND panel = nullptr;
  if (started) {
    std::string detail;
    panel = waitForDock(velinde.info.dwProcessId, window, &detail);
    report(panel != nullptr, "team the panel docks at the stand-in's right edge", detail);
  }
  if (panel && openPhrasePanel(panel, "team ") &&
      sendUntilPasteOf(panel, kTeamCustomer, log, 0, "team the panel shows the note the server holds", timeoutMs)) {
    // Written whole, then renamed: the script never reads half a request.
    const std::wstring pending = request + L".tmp";
    const bool asked = writeFile(pending, utf8(kTeamChanged.name + L"\t" + kTeamChanged.note) + "\n") &&
                       MoveFileExW(pending.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING);
    std::vector<std::string> answered;
    const bool came = asked && waitFor(
                                   [&] {
                                     answered = readLines(answer);
                                     return !answered.empty();
                                   },
                                   timeoutMs);
    const bool changed = came && answered[0] == "ok";
    report(changed, "team the note is changed on the server",
           !asked  ? "cannot write " + utf8(request)
           : !came ? "no answer in " + utf8(answer)
                   : answered[0]);
    if (changed)
      sendUntilPasteOf(panel, kTeamChanged, log, readLines(log).size(), "team the panel shows the note changed on the server",
                       caseTimeoutMs);
  }
  if (failures && started) {
    note("velinde's output:");
    for (const std::string &line : readLines(output))
      note("  " + line);
  }
  stop(velinde, panel);
  stop(chat, window);
  std::printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
  std::vector<Customer> customers;
  if (argc == 2 && std::wstring(argv[1]) == L"--workbook-rows") {
    std::vector<std::wstring> rows = {L"微信\t备注", L"张三\t老客户", L"李四\t新客户"};
    for (const auto *cases : {&clientCases(), &notChats()})
      for (const ClientCase &c : *cases) {
        rows.push_back(c.customer.name + L"\t" + c.customer.note);
        if (!c.customer.alias.empty())
          rows.push_back(c.customer.alias + L"\t" + c.customer.note);
      }
    std::vector<std::wstring> printed;
    for (const std::wstring &row : rows)
      if (std::find(printed.begin(), printed.end(), row) == printed.end()) {
        printed.push_back(row);
        std::printf("%s\n", utf8(row).c_str());
      }
    return 0;
  }
  if (argc == 2 && std::wstring(argv[1]) == L"--team-rows") {
    std::printf("%s\n%s\n", utf8(L"\u5fae\u4fe1\t\u5907\u6ce8").c_str(), // 微信, 备注
                utf8(kTeamCustomer.name + L"\t" + kTeamCustomer.note).c_str());
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: e2e_windows VELINDE_DIR WORK_DIR STANDIN_EXE [--customer NAME NOTE]... [--chat X,Y,W,H] "
                         "[--timeout SECONDS] [--case-timeout SECONDS] [--clients DIR] [--snap DIR]\n"
                         "       e2e_windows VELINDE_DIR WORK_DIR STANDIN_EXE --team [--chat X,Y,W,H] [--timeout SECONDS] "
                         "[--case-timeout SECONDS] [--snap DIR]\n"
                         "       e2e_windows --workbook-rows | --team-rows\n");
    return 2;
  }
  const std::wstring velindeDir = argv[1], workDir = argv[2], standIn = argv[3];
  std::wstring clientsDir;
  bool team = false;
  RECT chatAt{0, 0, 700, 600}; // left, top, width, height: room for the widened panel on 1280 px
  for (int i = 4; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--team") {
      team = true;
    } else if (option == L"--customer" && i + 2 < argc) {
      customers.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (option == L"--chat" && i + 1 < argc) {
      std::swscanf(argv[++i], L"%ld,%ld,%ld,%ld", &chatAt.left, &chatAt.top, &chatAt.right, &chatAt.bottom);
    } else if (option == L"--timeout" && i + 1 < argc) {
      timeoutMs = static_cast<DWORD>(_wtoi(argv[++i])) * 1000;
    } else if (option == L"--case-timeout" && i + 1 < argc) {
      caseTimeoutMs = static_cast<DWORD>(_wtoi(argv[++i])) * 1000;
    } else if (option == L"--clients" && i + 1 < argc) {
      clientsDir = argv[++i];
    } else if (option == L"--snap" && i + 1 < argc) {
      snapDir = argv[++i];
      CreateDirectoryW(snapDir.c_str(), nullptr);
    } else {
      std::fprintf(stderr, "unknown option %s\n", utf8(option).c_str());
      return 2;
    }
  }
  if (team) {
    becomeDpiAware();
    return playTeam(velindeDir, workDir, standIn, chatAt);
  }
  if (customers.empty())
    customers = {{L"\u5f20\u4e09", L"\u8001\u5ba2\u6237"}, {L"\u674e\u56db", L"\u65b0\u5ba2\u6237"}}; // 张三 老客户, 李四 新客户
  if (customers.size() != 2) {
    std::fprintf(stderr, "give --customer twice, or not at all\n");
    return 2;
  }
  becomeDpiAware();

  const std::wstring datas = workDir + L"\\datas";
  const std::wstring workbook = datas + L"\\\u5ba2\u6237\u4fe1\u606f.xlsx"; // 客户信息.xlsx
  const std::wstring velindeExe = velindeDir + L"\\velinde.exe";
  report(fileExists(workbook), "the working folder holds the workbook", utf8(workbook) + " is missing");
  report(fileExists(velindeExe), "velinde.exe is there", utf8(velindeExe) + " is missing");
  report(fileExists(standIn), "the stand-in chat is there", utf8(standIn) + " is missing");
  if (failures)
    return 1;
  // The phrase names two of the workbook's labels, so it carries a
  // customer's notes: the panel sends it only into that customer's chat.
  const bool phrasesWritten = writeFile(datas + L"\\\u5feb\u6377\u8bed.txt",
                                        utf8(L"[\u5fae\u4fe1]:[\u5907\u6ce8]")) && // 快捷语.txt: [微信]:[备注]
                              writeFile(datas + L"\\changed.json", utf8(L"{\"Enter\u952e\":2,\"Ctrl_Enter\u952e\":0}")); // send with Enter
  report(phrasesWritten, "the phrase and the send mode are written", "cannot write into " + utf8(datas));

  const std::wstring logA = workDir + L"\\standin-a.log", logB = workDir + L"\\standin-b.log";
  Process chatA, chatB, velinde;
  HWND windowA = startChat(chatA, standIn, customers[0], logA, chatAt);
  report(windowA != nullptr, "the stand-in chat for " + utf8(customers[0].name) + " is shown", "no \"ready\" in " + utf8(logA));
  if (!windowA) {
    stop(chatA, nullptr);
    return 1;
  }
  report(bringToFront(windowA), "the stand-in chat comes to the front", "GetForegroundWindow is another window");

  const std::wstring velindeOutput = workDir + L"\\velinde-output.txt";
  DeleteFileW(velindeOutput.c_str());
  const ULONGLONG startedAt = GetTickCount64();
  const bool started = start(velinde, velindeExe, L"", workDir, velindeOutput);
  report(started, "velinde.exe starts in the working folder", "CreateProcessW failed, error " + std::to_string(GetLastError()));
  HWND panel = nullptr, windowB = nullptr;
  HWND panelWindow = nullptr; // the panel's one window, hidden or shown
  const double screenScale = displayScaleOf(windowA);
  const std::wstring wechat39 = L"WeChat 3.9 main window";
  bool dockedA = false, rightA = false, dockedB = false, rightB = false, opened = false;
  if (started) {
    std::string detail;
    panel = waitForDock(velinde.info.dwProcessId, windowA, &detail);
    dockedA = panel != nullptr;
    report(dockedA, "the panel docks at the stand-in's right edge", detail);
    panelWindow = panel;
    if (panel)
      std::printf("start_to_panel_ms %llu\n", GetTickCount64() - startedAt);
  }
  if (panel) {
    opened = openPhrasePanel(panel, "");
    if (opened) {
      const double scale = displayScaleOf(panel);
      rightA = sendAndCheck(panel, customers[0], logA, 0, "the send button in " + utf8(customers[0].name) + "'s chat", timeoutMs);
      panel = playKeyboardAndLife(velinde, panel, windowA, customers[0], logA, velindeExe, workDir);

      // Lower and shorter than the first, so that the panel's docking shows
      // the watcher has seen it in front before the send button is pressed;
      // a press before that is refused, since the panel still shows the
      // first customer, and until the chat is clicked again.
      const LONG lower = static_cast<LONG>(std::lround(40 * scale));
      const RECT chatBAt{chatAt.left, chatAt.top + lower, chatAt.right, chatAt.bottom - lower};
      size_t pastesInA = 0; // the first chat's, before the second one is served
      for (const std::string &line : readLines(logA))
        pastesInA += line.rfind("paste ", 0) == 0;
      windowB = startChat(chatB, standIn, customers[1], logB, chatBAt);
      report(windowB != nullptr, "the stand-in chat for " + utf8(customers[1].name) + " is shown", "no \"ready\" in " + utf8(logB));
      if (windowB) {
        report(bringToFront(windowB), "the second stand-in comes to the front", "GetForegroundWindow is another window");
        std::string detail;
        panel = waitForDock(velinde.info.dwProcessId, windowB, &detail);
        dockedB = panel != nullptr;
        report(dockedB, "the panel docks at the second stand-in's right edge", detail);
        if (panel) {
          const size_t linesBefore = readLines(logB).size();
          rightB = sendAndCheck(panel, customers[1], logB, linesBefore, "the send button in " + utf8(customers[1].name) + "'s chat",
                                timeoutMs);
          size_t intoA = 0;
          for (const std::string &line : readLines(logA))
            intoA += line.rfind("paste ", 0) == 0;
          report(intoA == pastesInA, "nothing more is pasted into the first chat",
                 std::to_string(intoA - pastesInA) + " more pastes there");
        }
      }
    }
  }
  const wchar_t *standInName = std::wcsrchr(standIn.c_str(), L'\\') ? std::wcsrchr(standIn.c_str(), L'\\') + 1 : standIn.c_str();
  tableLine(standInName, wechat39 + L", " + customers[0].name, screenScale, 0, dockedA, dockedA && opened ? (rightA ? "yes" : "no") : "-");
  tableLine(standInName, wechat39 + L", " + customers[1].name, screenScale, 0, dockedB, dockedB ? (rightB ? "yes" : "no") : "-");

  // The clients of 2026, beside the same panel, once its phrase panel is open.
  if (!clientsDir.empty() && opened && windowB) {
    const Stage stage{velinde.info.dwProcessId, clientsDir, workDir, chatAt, screenScale};
    int index = 0;
    for (const ClientCase &c : notChats())
      playNotChat(stage, c, ++index, windowB);
    // The WeChat 3.9 windows go, so that none of them comes to the front
    // between two clients.
    stop(chatB, windowB);
    stop(chatA, windowA);
    windowA = windowB = nullptr;
    for (const ClientCase &c : clientCases())
      playClient(stage, c, ++index);
    playCovered(stage, clientCases().front(), ++index);
  } else if (!clientsDir.empty()) {
    report(false, "the clients of 2026 are played", "the panel never docked beside the WeChat 3.9 chat with its phrases open");
  }
  if (failures && started) {
    note("velinde's output:");
    for (const std::string &line : readLines(velindeOutput))
      note("  " + line);
  }
  stop(velinde, panelWindow);
  if (started) {
    // The close button's way out: the workbook backed up on the way.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((workDir + L"\\standby\\*.xlsx").c_str(), &found);
    report(search != INVALID_HANDLE_VALUE, "life: closing the panel backs the workbook up in standby", "no backup");
    if (search != INVALID_HANDLE_VALUE)
      FindClose(search);
  }
  stop(chatB, windowB);
  stop(chatA, windowA);
  for (const std::string &line : table)
    std::printf("table %s\n", line.c_str());
  std::printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}
