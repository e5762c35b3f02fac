// A stand-in for the WeChat desktop window, for the Windows end-to-end test
// (tests/windows/e2e_windows.cpp) under Wine or on Windows. It has WeChat's
// class and title, draws the chat partner's name where WeChat's header shows
// it (client area 329,23 350x30, scaled by the monitor's DPI/96), and logs what
// a chat program would send, one UTF-8 line per event, to a file:
//   ready <hwnd in hex>         the window is shown
//   paste <clipboard text>      Ctrl+V or WM_PASTE in the input box
//   key enter / key ctrl+enter  Enter or Ctrl+Enter in the input box
// Usage: standin_chat_win32.exe --name NAME --log FILE [--x X] [--y Y]
//        [--width W] [--height H] [--scale S]
// Build (tests/windows.cmake does it), from the source root:
//   x86_64-w64-mingw32-g++-posix -std=c++17 -O1 -Wall -Wextra -Werror -I.
//     -static -municode tests/windows/standin_chat_win32.cpp -o standin_chat_win32.exe -luser32 -lgdi32

#include "tests/windows/win32util.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Where WeChat draws the partner's name, in client pixels at 96 DPI.
constexpr int kNameX = 329, kNameY = 23, kNameWidth = 350, kNameHeight = 30;
constexpr int kInputId = 100;

std::wstring partner = L"\u5f20\u4e09";
HANDLE logFile = INVALID_HANDLE_VALUE;
double scale = 0; // 0: from the monitor's DPI
HWND mainWindow = nullptr;
HWND input = nullptr;
WNDPROC editProcedure = nullptr;
HFONT nameFont = nullptr;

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

void makeFont(HWND window)
{
  if (nameFont)
    DeleteObject(nameFont);
  const int height = -static_cast<int>(std::lround(16 * currentScale(window)));
  // Microsoft YaHei is what WeChat uses on Windows; under Wine only the
  // WenQuanYi font copied into the prefix has the Chinese glyphs.
  const wchar_t *faces[] = {L"Microsoft YaHei", L"WenQuanYi Micro Hei", L"SimSun"};
  for (const wchar_t *face : faces) {
    nameFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, nameFont);
    wchar_t chosen[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, chosen);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    if (_wcsicmp(chosen, face) == 0)
      return;
    DeleteObject(nameFont);
    nameFont = nullptr;
  }
  nameFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                         ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"");
}

void layOutInput(HWND window)
{
  RECT client;
  GetClientRect(window, &client);
  const double s = currentScale(window);
  const int top = client.bottom - static_cast<int>(std::lround(120 * s));
  MoveWindow(input, static_cast<int>(std::lround(300 * s)), top, client.right - static_cast<int>(std::lround(310 * s)),
             static_cast<int>(std::lround(100 * s)), TRUE);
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
    input = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 10, 10,
                            window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInputId)), GetModuleHandleW(nullptr), nullptr);
    editProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(inputProcedure)));
    makeFont(window);
    return 0;
  }
  case WM_SIZE:
    layOutInput(window);
    return 0;
  case WM_DPICHANGED: {
    const auto *suggested = reinterpret_cast<const RECT *>(lParam);
    makeFont(window);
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
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT name = nameRect(window);
    HGDIOBJ old = SelectObject(dc, nameFont);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, partner.c_str(), static_cast<int>(partner.size()), &name,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    // WeChat's header ends in a thin line, well below the name's area.
    const double s = currentScale(window);
    RECT line{0, static_cast<LONG>(std::lround(62 * s)), client.right, static_cast<LONG>(std::lround(62 * s)) + 1};
    HBRUSH grey = CreateSolidBrush(RGB(231, 231, 231));
    FillRect(dc, &line, grey);
    DeleteObject(grey);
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
    else {
      std::fprintf(stderr, "unknown option %s\n", utf8(option).c_str());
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
  windowClass.lpszClassName = L"WeChatMainWndForPC";
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!RegisterClassW(&windowClass))
    return 1;
  mainWindow = CreateWindowExW(0, L"WeChatMainWndForPC", L"\u5fae\u4fe1", WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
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
