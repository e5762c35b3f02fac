#include "win32desktop.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstring>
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

Rect windowRect(std::uintptr_t window)
{
  RECT r;
  if (!GetWindowRect(toHwnd(window), &r))
    fail("GetWindowRect");
  return {r.left, r.top, r.right, r.bottom};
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

Image captureClient(std::uintptr_t window, int x, int y, int width, int height)
{
  requireWindow("GetDC", window);
  if (width <= 0 || height <= 0)
    throw Win32Error("capture failed: an empty region");
  HDC windowDc = GetDC(toHwnd(window));
  if (!windowDc)
    fail("GetDC");
  HDC memoryDc = CreateCompatibleDC(windowDc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const bool ok = memoryDc && bitmap && SelectObject(memoryDc, bitmap) && BitBlt(memoryDc, 0, 0, width, height, windowDc, x, y, SRCCOPY);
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
  ReleaseDC(toHwnd(window), windowDc);
  if (!ok)
    fail("BitBlt", code);
  return image;
}

} // namespace win32
