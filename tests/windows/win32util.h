// What the Windows tests share: UTF-8 for logs and output, pixels as the
// monitor has them (the stand-in chat and the end-to-end driver compare
// rectangles and captures in physical pixels with a panel that is per-monitor
// DPI aware), and keys typed as the user types them.
#pragma once
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

inline std::string utf8(const std::wstring &text)
{
  if (text.empty())
    return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
  return result;
}

// Pixels, not virtualised by Windows.
inline void becomeDpiAware()
{
  using SetContextFn = BOOL(WINAPI *)(HANDLE);
  const auto setContext = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (!setContext || !setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) // per monitor v2
    SetProcessDPIAware();
}

// The display scale of the monitor that shows `window` (1.5 at 150%), or of
// the screen when there is no window. GetDpiForWindow is missing before
// Windows 10 1607, so it is looked up at run time.
inline double displayScaleOf(HWND window)
{
  using GetDpiForWindowFn = UINT(WINAPI *)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
  if (dpi == 0) {
    HDC dc = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(nullptr, dc);
  }
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Presses the keys in order and releases them in the opposite order, through
// SendInput, as the user at the keyboard; a key named twice in a row repeats,
// as one held down.
inline void typeKeys(const std::vector<WORD> &keys)
{
  std::vector<INPUT> inputs;
  const auto add = [&](WORD key, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (const WORD key : keys)
    add(key, 0);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    if (key + 1 == keys.rend() || *(key + 1) != *key)
      add(*key, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}
