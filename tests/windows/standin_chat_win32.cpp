// A stand-in for a chat program's window, for the Windows end-to-end test
// (tests/windows/e2e_windows.cpp) under Wine or on Windows. It plays one
// client at a time: the window class and title are given, and the program's
// file name is that of the copy it runs as (Weixin.exe, QQ.exe...). It draws
// the chat partner's name as the client does, at the monitor's scale
// (DPI/96), and logs what a chat program would send, one UTF-8 line per
// event, to a file:
//   ready <hwnd in hex>         the window is shown
//   paste <clipboard text>      Ctrl+V or WM_PASTE in the input box
//   key enter / key ctrl+enter  Enter or Ctrl+Enter in the input box
// Usage: standin_chat_win32.exe --name NAME --log FILE [--x X] [--y Y]
//        [--width W] [--height H] [--scale S] [--class CLASS] [--title TEXT]
//        [--layout fixed|header|chat] [--list W] [--theme light|dark]
//        [--frameless 0|1]
// Layouts, in logical pixels at 100%:
//   fixed   the name in the area 329,23 350x30 on white, as WeChat 3.9
//           draws it (the default, with class WeChatMainWndForPC, title 微信)
//   header  a client of 2026: a navigation bar 0..56, a session list W wide
//           (--list, default 300) with a search box and a "+" button, a 1 px
//           divider, then the chat pane, whose 60 px header shows the name at
//           pane + 20, centred on y = 30, with a "…" icon 40 from the right
//           edge and a line under it
//   chat    a conversation in a window of its own: the chat pane alone
// --frameless 1 makes a caption-less top-level window, as Qt's frameless
// windows are (WeChat 4, Qianniu).
// Build (tests/windows.cmake does it), from the source root:
//   x86_64-w64-mingw32-g++-posix -std=c++17 -O1 -Wall -Wextra -Werror -I.
//     -static -municode tests/windows/standin_chat_win32.cpp -o standin_chat_win32.exe -luser32 -lgdi32

#include "tests/windows/win32util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <string>

namespace {

// Where WeChat 3.9 draws the partner's name, in client pixels at 96 DPI.
constexpr int kNameX = 329, kNameY = 23, kNameWidth = 350, kNameHeight = 30;
// The 2026 clients' layout, in logical pixels.
constexpr int kNavWidth = 56, kHeaderHeight = 60;
constexpr int kInputId = 100;

enum class Layout { Fixed, Header, Chat };

// The colours of the header layouts, in the light theme and the dark one.
struct Palette
{
  COLORREF nav, list, searchBox, searchText, plus, divider, pane, ink, headerLine, dots;
};
const Palette kLight{RGB(46, 46, 46),    RGB(247, 247, 247), RGB(226, 226, 226), RGB(153, 153, 153), RGB(64, 64, 64),
                     RGB(214, 214, 214), RGB(245, 245, 245), RGB(0, 0, 0),       RGB(213, 213, 213), RGB(153, 153, 153)};
const Palette kDark{RGB(30, 30, 30), RGB(38, 38, 38),    RGB(50, 50, 50), RGB(110, 110, 110), RGB(170, 170, 170),
                    RGB(50, 50, 50), RGB(25, 25, 25),    RGB(220, 220, 220), RGB(45, 45, 45), RGB(110, 110, 110)};

std::wstring partner = L"\u5f20\u4e09";
HANDLE logFile = INVALID_HANDLE_VALUE;
double scale = 0; // 0: from the monitor's DPI
Layout layout = Layout::Fixed;
int listWidth = 300;
const Palette *palette = &kLight;
HWND mainWindow = nullptr;
HWND input = nullptr;
WNDPROC editProcedure = nullptr;
HFONT nameFont = nullptr;
HFONT searchFont = nullptr;
HBRUSH inputBrush = nullptr;

// One write per line, unbuffered: the driver reads the file while this runs,
// and a line must be there in full as soon as the event happened.
void logLine(const std::wstring &line)
{
  const std::string bytes = utf8(line) + "\n";
  if (logFile != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(logFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    FlushFileBuffers(logFile);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// The sender may still hold the clipboard for a moment after its Ctrl+V.
std::wstring clipboardText()
{
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(mainWindow)) {
      std::wstring text;
      if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
          text = chars;
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
      return text;
    }
    Sleep(20);
  }
  return L"(clipboard busy)";
}

// The scale the header is drawn at: --scale, or the monitor's.
double currentScale(HWND window)
{
  if (scale > 0)
    return scale;
  return displayScaleOf(window);
}

RECT nameRect(HWND window)
{
  const double s = currentScale(window);
  return RECT{static_cast<LONG>(std::lround(kNameX * s)), static_cast<LONG>(std::lround(kNameY * s)),
              static_cast<LONG>(std::lround((kNameX + kNameWidth) * s)), static_cast<LONG>(std::lround((kNameY + kNameHeight) * s))};
}

// A font of `pixels` logical pixels in the first of `faces` the system has,
// else the system's default face.
HFONT makeFont(HWND window, int pixels, std::initializer_list<const wchar_t *> faces)
{
  const int height = -static_cast<int>(std::lround(pixels * currentScale(window)));
  for (const wchar_t *face : faces) {
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t chosen[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, chosen);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    if (_wcsicmp(chosen, face) == 0)
      return font;
    DeleteObject(font);
  }
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"");
}

void makeFonts(HWND window)
{
  for (HFONT *font : {&nameFont, &searchFont})
    if (*font)
      DeleteObject(*font);
  if (layout == Layout::Fixed) {
    // Microsoft YaHei is what WeChat 3.9 uses on Windows; under Wine only the
    // WenQuanYi font copied into the prefix has the Chinese glyphs.
    nameFont = makeFont(window, 16, {L"Microsoft YaHei", L"WenQuanYi Micro Hei", L"SimSun"});
  } else {
    // The face the test's own renderer of these headers draws with.
    nameFont = makeFont(window, 16, {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun"});
  }
  searchFont = makeFont(window, 13, {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun"});
}

// The chat pane's left edge in logical pixels.
int paneLeft()
{
  return layout == Layout::Header ? kNavWidth + listWidth + 1 : 0;
}

void layOutInput(HWND window)
{
  RECT client;
  GetClientRect(window, &client);
  const double s = currentScale(window);
  const int top = client.bottom - static_cast<int>(std::lround(120 * s));
  const int left = layout == Layout::Fixed ? 300 : paneLeft() + 10;
  MoveWindow(input, static_cast<int>(std::lround(left * s)), top, client.right - static_cast<int>(std::lround((left + 10) * s)),
             static_cast<int>(std::lround(100 * s)), TRUE);
}

void fill(HDC dc, const RECT &area, COLORREF colour)
{
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
}

void drawText(HDC dc, HFONT font, COLORREF colour, const std::wstring &text, RECT area)
{
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
}

// WeChat 3.9: the name in a fixed area on white, a thin line well below it.
void paintFixed(HDC dc, HWND window, const RECT &client)
{
  fill(dc, client, RGB(255, 255, 255));
  drawText(dc, nameFont, RGB(0, 0, 0), partner, nameRect(window));
  const double s = currentScale(window);
  const LONG line = static_cast<LONG>(std::lround(62 * s));
  fill(dc, RECT{0, line, client.right, line + 1}, RGB(231, 231, 231));
}

// The 2026 clients: every edge is a logical position scaled and rounded, as
// a client laid out at that scale puts it.
void paintHeader(HDC dc, HWND window, const RECT &client)
{
  const double s = currentScale(window);
  const auto px = [s](double logical) { return static_cast<LONG>(std::lround(logical * s)); };
  const Palette &p = *palette;
  const LONG bottom = client.bottom, right = client.right;
  const int pane = paneLeft();
  if (layout == Layout::Header) {
    const int list = kNavWidth, divider = kNavWidth + listWidth;
    fill(dc, RECT{0, 0, px(list), bottom}, p.nav);
    fill(dc, RECT{px(list), 0, px(divider), bottom}, p.list);
    const RECT search{px(list + 12), px(18), px(divider - 44), px(46)};
    fill(dc, search, p.searchBox);
    drawText(dc, searchFont, p.searchText, L"\u641c\u7d22", RECT{px(list + 12 + 28), search.top, search.right, search.bottom}); // 搜索
    fill(dc, RECT{px(divider - 36), px(18), px(divider - 10), px(46)}, p.searchBox);
    // The "+": two bars crossing at the button's middle.
    const LONG cx = px(divider - 23), cy = px(32), arm = px(6), bar = std::max<LONG>(1, px(1.5));
    fill(dc, RECT{cx - arm, cy - bar / 2, cx + arm, cy - bar / 2 + bar}, p.plus);
    fill(dc, RECT{cx - bar / 2, cy - arm, cx - bar / 2 + bar, cy + arm}, p.plus);
    fill(dc, RECT{px(divider), 0, px(divider + 1), bottom}, p.divider);
  }
  fill(dc, RECT{px(pane), 0, right, bottom}, p.pane);
  drawText(dc, nameFont, p.ink, partner, RECT{px(pane + 20), 0, right - px(48), px(kHeaderHeight)});
  // The "…" icon: three round dots, the first 40 from the right edge.
  HBRUSH dots = CreateSolidBrush(p.dots);
  HGDIOBJ oldBrush = SelectObject(dc, dots);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  for (int i = 0; i < 3; ++i) {
    const LONG x = right - px(40 - 6 * i);
    Ellipse(dc, x, px(28.5), x + px(3) + 1, px(31.5) + 1);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(dots);
  fill(dc, RECT{px(pane), px(kHeaderHeight), right, px(kHeaderHeight + 1)}, p.headerLine);
}

// Returns true when the key is one a chat program acts on, after logging it.
bool chatKey(WPARAM key)
{
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (key == 'V' && ctrl) {
    logLine(L"paste " + clipboardText());
    // The text lands in the box as a real paste would put it there.
    CallWindowProcW(editProcedure, input, WM_PASTE, 0, 0);
    return true;
  }
  if (key == VK_RETURN) {
    logLine(ctrl ? L"key ctrl+enter" : L"key enter");
    SetWindowTextW(input, L""); // sent, as a chat program empties its box
    return true;
  }
  return false;
}

LRESULT CALLBACK inputProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
  case WM_KEYDOWN:
    if (chatKey(wParam))
      return 0;
    break;
  case WM_CHAR:
    // Their characters (Ctrl+V is 0x16, Enter 0x0D, Ctrl+Enter 0x0A) were
    // handled at WM_KEYDOWN; the edit control would paste a second time.
    if (wParam == 0x16 || wParam == '\r' || wParam == '\n')
      return 0;
    break;
  case WM_PASTE:
    // A paste that came another way than Ctrl+V (a menu, Shift+Insert).
    logLine(L"paste " + clipboardText());
    break;
  default:
    break;
  }
  return CallWindowProcW(editProcedure, window, message, wParam, lParam);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
  case WM_CREATE: {
    input = CreateWindowExW(layout == Layout::Fixed ? WS_EX_CLIENTEDGE : 0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 10, 10,
                            window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInputId)), GetModuleHandleW(nullptr), nullptr);
    editProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(inputProcedure)));
    makeFonts(window);
    inputBrush = CreateSolidBrush(layout == Layout::Fixed ? RGB(255, 255, 255) : palette->pane);
    return 0;
  }
  case WM_CTLCOLOREDIT: {
    // The input line in the pane's colours, as a dark theme has it.
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, layout == Layout::Fixed ? RGB(0, 0, 0) : palette->ink);
    SetBkColor(dc, layout == Layout::Fixed ? RGB(255, 255, 255) : palette->pane);
    return reinterpret_cast<LRESULT>(inputBrush);
  }
  case WM_SIZE:
    layOutInput(window);
    return 0;
  case WM_DPICHANGED: {
    const auto *suggested = reinterpret_cast<const RECT *>(lParam);
    makeFonts(window);
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
  }
  case WM_ACTIVATE:
    // Keys sent to the chat in front go to its input box, as in WeChat.
    if (LOWORD(wParam) != WA_INACTIVE)
      SetFocus(input);
    return 0;
  case WM_SETFOCUS:
    SetFocus(input);
    return 0;
  case WM_KEYDOWN:
    if (chatKey(wParam))
      return 0;
    break;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    if (layout == Layout::Fixed)
      paintFixed(dc, window, client);
    else
      paintHeader(dc, window, client);
    EndPaint(window, &paint);
    return 0;
  }
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
  int x = 40, y = 40, width = 900, height = 640;
  std::wstring logPath;
  std::wstring className = L"WeChatMainWndForPC", title = L"\u5fae\u4fe1"; // 微信
  bool frameless = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    const wchar_t *value = argv[i + 1];
    if (option == L"--name")
      partner = value;
    else if (option == L"--log")
      logPath = value;
    else if (option == L"--x")
      x = _wtoi(value);
    else if (option == L"--y")
      y = _wtoi(value);
    else if (option == L"--width")
      width = _wtoi(value);
    else if (option == L"--height")
      height = _wtoi(value);
    else if (option == L"--scale")
      scale = _wtof(value);
    else if (option == L"--class")
      className = value;
    else if (option == L"--title")
      title = value;
    else if (option == L"--list")
      listWidth = _wtoi(value);
    else if (option == L"--frameless")
      frameless = _wtoi(value) != 0;
    else if (option == L"--layout" && (std::wcscmp(value, L"fixed") == 0 || std::wcscmp(value, L"header") == 0 ||
                                        std::wcscmp(value, L"chat") == 0))
      layout = value[0] == L'f' ? Layout::Fixed : value[0] == L'h' ? Layout::Header : Layout::Chat;
    else if (option == L"--theme" && (std::wcscmp(value, L"light") == 0 || std::wcscmp(value, L"dark") == 0))
      palette = value[0] == L'd' ? &kDark : &kLight;
    else {
      std::fprintf(stderr, "unknown option or value: %s %s\n", utf8(option).c_str(), utf8(value).c_str());
      return 2;
    }
  }
  if (!logPath.empty()) {
    logFile = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (logFile == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "cannot open the log %s (error %lu)\n", utf8(logPath).c_str(), GetLastError());
      return 2;
    }
  }
  becomeDpiAware();

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className.c_str();
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!RegisterClassW(&windowClass))
    return 1;
  // A frameless Qt window is a pop-up with the system menu and the buttons of
  // a caption it draws itself; no one owns it.
  const DWORD style = frameless ? WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX : WS_OVERLAPPEDWINDOW;
  mainWindow = CreateWindowExW(0, className.c_str(), title.c_str(), style, x, y, width, height, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!mainWindow)
    return 1;
  ShowWindow(mainWindow, SW_SHOWNORMAL);
  UpdateWindow(mainWindow);
  SetForegroundWindow(mainWindow);
  wchar_t handle[32];
  std::swprintf(handle, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(mainWindow)));
  logLine(std::wstring(L"ready ") + handle);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (logFile != INVALID_HANDLE_VALUE)
    CloseHandle(logFile);
  return 0;
}
