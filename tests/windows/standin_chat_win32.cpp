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
//   done <command>              a command from standard input was carried out
// Usage: standin_chat_win32.exe --name NAME --log FILE [--x X] [--y Y]
//        [--width W] [--height H] [--scale S] [--class CLASS] [--title TEXT]
//        [--layout fixed|header|chat] [--list W] [--theme light|dark]
//        [--top-bar [--bar-height H]] [--dim D] [--menu] [--typing]
//        [--search-list] [--covers C] [--frameless 0|1]
// Layouts, in logical pixels at 100%:
//   fixed   the name in the area 329,23 350x30 on white, as WeChat 3.9
//           draws it (the default, with class WeChatMainWndForPC, title 微信)
//   header  a client of 2026: a navigation bar 0..56, a session list W wide
//           (--list, default 300) with a search box and a "+" button, a 1 px
//           divider, then the chat pane, whose 60 px header shows the name at
//           pane + 20, centred on y = 30, with a "…" icon 40 from the right
//           edge and a line under it
//   chat    a conversation in a window of its own: the chat pane alone
// Over and around the header layouts, as tests/harness/clientwindow.cpp
// draws them:
//   --top-bar      a bar H px high (default 52) across the whole window above
//                  it all, as Qianniu's 接待中心 draws it: logo, "接待中心", a
//                  search box, the seller's account and "在线", tools, the
//                  window's buttons, a line under it
//   --dim D        a black layer of strength D (0 to 1) over the window
//   --menu         the program's menu from the left, its right side C
//                  characters into the name, its close button × over the
//                  name's first character, over the layer
//   --typing       "正在输入…" under the name, which moves up
//   --search-list  search results dropped from the top bar's search box over
//                  the name's start, C characters into it (with --top-bar)
//   --covers C     the characters the menu and the list reach (default 1)
// --frameless 1 makes a caption-less top-level window, as Qt's frameless
// windows are (WeChat 4, Qianniu).
// Standard input, when it is a pipe or a file (not a console), takes
// commands, one UTF-8 line each, as the X11 stand-in does: "name N",
// "top-bar on|off", "dim on|off|D" (on: the strength of --dim, or 0.4),
// "menu on|off", "typing on|off", "search-list on|off", "quit"; each is
// logged "done COMMAND" once carried out.
// Build (tests/windows.cmake does it), from the source root:
//   x86_64-w64-mingw32-g++-posix -std=c++17 -O1 -Wall -Wextra -Werror -I.
//     -static -municode tests/windows/standin_chat_win32.cpp -o standin_chat_win32.exe -luser32 -lgdi32

#include "tests/windows/win32util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

// Where WeChat 3.9 draws the partner's name, in client pixels at 96 DPI.
constexpr int kNameX = 329, kNameY = 23, kNameWidth = 350, kNameHeight = 30;
// The 2026 clients' layout, in logical pixels.
constexpr int kNavWidth = 56, kHeaderHeight = 60;
constexpr int kInputId = 100;
// Where the top bar's search box is, in logical pixels.
constexpr int kBarSearchLeft = 136, kBarSearchWidth = 220;
// A command line read from standard input, posted to the window with the
// text in a std::wstring the window deletes.
constexpr UINT kCommandMessage = WM_APP + 1;

enum class Layout { Fixed, Header, Chat };

// The colours of the header layouts, in the light theme and the dark one.
struct Palette
{
  COLORREF nav, list, searchBox, searchText, plus, divider, pane, ink, headerLine, dots;
};
const Palette kLight{RGB(46, 46, 46),    RGB(247, 247, 247), RGB(226, 226, 226), RGB(153, 153, 153), RGB(64, 64, 64),
                     RGB(214, 214, 214), RGB(245, 245, 245), RGB(0, 0, 0),       RGB(213, 213, 213), RGB(153, 153, 153)};
const Palette kDark{RGB(30, 30, 30), RGB(38, 38, 38), RGB(50, 50, 50),    RGB(110, 110, 110), RGB(170, 170, 170),
                    RGB(50, 50, 50), RGB(25, 25, 25), RGB(220, 220, 220), RGB(45, 45, 45),    RGB(110, 110, 110)};

// The colours of what is drawn over and around the header: the top bar, the
// menu and the dropped list.
struct Overlay
{
  COLORREF bar, barLine, barInk, barMuted, box, panel, border, hover, mark, highlight;
};
const Overlay kLightOverlay{RGB(255, 255, 255), RGB(229, 229, 229), RGB(34, 34, 34),    RGB(140, 140, 140), RGB(242, 242, 242),
                            RGB(255, 255, 255), RGB(214, 214, 214), RGB(234, 234, 234), RGB(96, 96, 96),    RGB(232, 240, 254)};
const Overlay kDarkOverlay{RGB(40, 40, 40), RGB(58, 58, 58), RGB(225, 225, 225), RGB(140, 140, 140), RGB(56, 56, 56),
                           RGB(44, 44, 44), RGB(66, 66, 66), RGB(62, 62, 62),    RGB(200, 200, 200), RGB(52, 60, 76)};

// What the header shows besides the name, set by the options and by the
// commands on standard input.
struct Parts
{
  int topBar = 0;     // the top bar's height in logical pixels; 0: none
  int barHeight = 52; // what "top-bar on" brings back
  double dim = 0;
  double dimOn = 0.4; // what "dim on" brings back
  bool menu = false;
  bool typing = false;
  bool searchList = false;
  double covers = 1;
};
Parts parts;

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
HFONT barFont = nullptr;  // 15 px: "接待中心", the menu's title
HFONT itemFont = nullptr; // 14 px: a search result
HFONT tinyFont = nullptr; // 12 px: the search box, "在线", "正在输入…"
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
  for (HFONT *font : {&nameFont, &searchFont, &barFont, &itemFont, &tinyFont})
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
  barFont = makeFont(window, 15, {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun"});
  itemFont = makeFont(window, 14, {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun"});
  tinyFont = makeFont(window, 12, {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun"});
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

const Overlay &overlay()
{
  return palette == &kDark ? kDarkOverlay : kLightOverlay;
}

// A window's pixels drawn into a bitmap of its own first: the dimming layer
// and the shadows darken what lies under them, pixel by pixel, as a black
// layer drawn with alpha does, and GDI draws no alpha.
class Canvas
{
public:
  Canvas(HDC screen, LONG width, LONG height)
      : m_width(width)
      , m_height(height)
  {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(screen);
    m_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&m_bits), nullptr, 0);
    m_old = SelectObject(dc, m_bitmap);
  }
  ~Canvas()
  {
    SelectObject(dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(dc);
  }
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  bool ready() const { return m_bits != nullptr; }
  // Black of `alpha` (0 to 255) over `area`.
  void darken(const RECT &area, int alpha)
  {
    GdiFlush();
    const LONG left = std::max<LONG>(0, area.left), right = std::min(m_width, area.right);
    const LONG top = std::max<LONG>(0, area.top), bottom = std::min(m_height, area.bottom);
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x) {
        DWORD &pixel = m_bits[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
        const auto keep = [alpha](DWORD channel) { return (channel * static_cast<DWORD>(255 - alpha) + 127) / 255; };
        pixel = keep(pixel >> 16 & 0xFF) << 16 | keep(pixel >> 8 & 0xFF) << 8 | keep(pixel & 0xFF);
      }
  }
  // A soft shadow right of a panel whose right side is the column `x`.
  void shadowRight(LONG x, LONG top, LONG bottom, double factor)
  {
    const int width = std::max(3, static_cast<int>(std::lround(6 * factor)));
    for (int i = 0; i < width; ++i)
      darken(RECT{x + 1 + i, top, x + 2 + i, bottom}, 50 * (width - i) / width);
  }
  void showOn(HDC screen) const { BitBlt(screen, 0, 0, m_width, m_height, dc, 0, 0, SRCCOPY); }

  HDC dc = nullptr;

private:
  LONG m_width, m_height;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
  DWORD *m_bits = nullptr;
};

// Shapes filled with one colour and no outline, or outlined `pen` pixels wide.
void fillShape(HDC dc, COLORREF colour, const std::function<void(HDC)> &draw)
{
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  draw(dc);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

void outlineShape(HDC dc, COLORREF colour, int pen, const std::function<void(HDC)> &draw)
{
  HPEN line = CreatePen(PS_SOLID, std::max(1, pen), colour);
  HGDIOBJ oldPen = SelectObject(dc, line);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  draw(dc);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(line);
}

void line(HDC dc, LONG x1, LONG y1, LONG x2, LONG y2)
{
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

// Qianniu's bar across the window, `height` device pixels high: the logo and
// "接待中心", the search box, the seller's account and state, tools and the
// window's buttons, a line at its bottom.
void paintTopBar(HDC dc, double s, LONG width, LONG height)
{
  const auto px = [s](double logical) { return static_cast<LONG>(std::lround(logical * s)); };
  const Overlay &o = overlay();
  const double middle = parts.topBar / 2.0;
  const double logicalWidth = width / s;
  fill(dc, RECT{0, 0, width, height}, o.bar);
  fillShape(dc, RGB(255, 106, 0), [&](HDC d) { RoundRect(d, px(14), px(middle - 14), px(42), px(middle + 14), px(12), px(12)); });
  fillShape(dc, RGB(255, 255, 255), [&](HDC d) { Ellipse(d, px(21), px(middle - 7), px(35), px(middle + 7)); });
  drawText(dc, barFont, o.barInk, L"\u63a5\u5f85\u4e2d\u5fc3", RECT{px(50), 0, px(134), height}); // 接待中心
  fillShape(dc, o.box, [&](HDC d) {
    RoundRect(d, px(kBarSearchLeft), px(middle - 14), px(kBarSearchLeft + kBarSearchWidth), px(middle + 14), px(28), px(28));
  });
  drawText(dc, tinyFont, o.barMuted, L"\u641c\u7d22\u8054\u7cfb\u4eba\u3001\u8ba2\u5355", // 搜索联系人、订单
           RECT{px(kBarSearchLeft + 32), px(middle - 14), px(kBarSearchLeft + 182), px(middle + 14)});
  const int pen = static_cast<int>(std::lround(1.5 * s));
  outlineShape(dc, o.barMuted, pen,
               [&](HDC d) { Ellipse(d, px(kBarSearchLeft + 12), px(middle - 6), px(kBarSearchLeft + 22), px(middle + 4)); });
  // The account, its state and the tools, from the right.
  const double account = logicalWidth - 380;
  fillShape(dc, RGB(120, 160, 200), [&](HDC d) { Ellipse(d, px(account), px(middle - 12), px(account + 24), px(middle + 12)); });
  drawText(dc, searchFont, o.barInk, L"tb_\u5c0f\u5e97:\u5c0f\u7f8e", RECT{px(account + 30), 0, px(account + 130), height}); // tb_小店:小美
  fillShape(dc, RGB(82, 196, 26), [&](HDC d) { Ellipse(d, px(account + 130), px(middle - 4), px(account + 138), px(middle + 4)); });
  drawText(dc, tinyFont, o.barMuted, L"\u5728\u7ebf", RECT{px(account + 142), 0, px(account + 182), height}); // 在线
  outlineShape(dc, o.barMuted, pen, [&](HDC d) {
    for (int tool = 0; tool < 3; ++tool) {
      const double x = account + 184 + 30 * tool;
      RoundRect(d, px(x), px(middle - 8), px(x + 16), px(middle + 8), px(6), px(6));
    }
  });
  const double buttons = logicalWidth - 3 * 36;
  outlineShape(dc, o.barMuted, static_cast<int>(std::lround(s)), [&](HDC d) {
    line(d, px(buttons + 13), px(middle), px(buttons + 23), px(middle));
    Rectangle(d, px(buttons + 36 + 13), px(middle - 5), px(buttons + 36 + 23), px(middle + 5));
    line(d, px(buttons + 72 + 13), px(middle - 5), px(buttons + 72 + 23), px(middle + 5));
    line(d, px(buttons + 72 + 23), px(middle - 5), px(buttons + 72 + 13), px(middle + 5));
  });
  const LONG rule = std::max<LONG>(1, px(1));
  fill(dc, RECT{0, height - rule, width, height}, o.barLine);
}

// The 2026 clients: every edge is a logical position scaled and rounded, as
// a client laid out at that scale puts it; below the top bar, when there is
// one.
void paintHeader(HDC dc, HWND window, const RECT &client)
{
  const double s = currentScale(window);
  const auto px = [s](double logical) { return static_cast<LONG>(std::lround(logical * s)); };
  const LONG top = parts.topBar > 0 ? px(parts.topBar) : 0;
  const auto py = [&](double logical) { return top + px(logical); };
  const Palette &p = *palette;
  const LONG bottom = client.bottom, right = client.right;
  const int pane = paneLeft();
  if (layout == Layout::Header) {
    const int list = kNavWidth, divider = kNavWidth + listWidth;
    fill(dc, RECT{0, top, px(list), bottom}, p.nav);
    fill(dc, RECT{px(list), top, px(divider), bottom}, p.list);
    const RECT search{px(list + 12), py(18), px(divider - 44), py(46)};
    fill(dc, search, p.searchBox);
    drawText(dc, searchFont, p.searchText, L"\u641c\u7d22", RECT{px(list + 12 + 28), search.top, search.right, search.bottom}); // 搜索
    fill(dc, RECT{px(divider - 36), py(18), px(divider - 10), py(46)}, p.searchBox);
    // The "+": two bars crossing at the button's middle.
    const LONG cx = px(divider - 23), cy = py(32), arm = px(6), bar = std::max<LONG>(1, px(1.5));
    fill(dc, RECT{cx - arm, cy - bar / 2, cx + arm, cy - bar / 2 + bar}, p.plus);
    fill(dc, RECT{cx - bar / 2, cy - arm, cx - bar / 2 + bar, cy + arm}, p.plus);
    fill(dc, RECT{px(divider), top, px(divider + 1), bottom}, p.divider);
  }
  fill(dc, RECT{px(pane), top, right, bottom}, p.pane);
  // A line under the name moves it up, as the programs centre the two lines.
  if (parts.typing) {
    drawText(dc, nameFont, p.ink, partner, RECT{px(pane + 20), py(4), right - px(48), py(34)});
    drawText(dc, tinyFont, p.searchText, L"\u6b63\u5728\u8f93\u5165\u2026",
             RECT{px(pane + 20), py(34), px(pane + 220), py(52)}); // 正在输入…
  } else {
    drawText(dc, nameFont, p.ink, partner, RECT{px(pane + 20), top, right - px(48), py(kHeaderHeight)});
  }
  // The "…" icon: three round dots, the first 40 from the right edge.
  fillShape(dc, p.dots, [&](HDC d) {
    for (int i = 0; i < 3; ++i) {
      const LONG x = right - px(40 - 6 * i);
      Ellipse(d, x, py(28.5), x + px(3) + 1, py(31.5) + 1);
    }
  });
  fill(dc, RECT{px(pane), py(kHeaderHeight), right, py(kHeaderHeight + 1)}, p.headerLine);
  if (top > 0)
    paintTopBar(dc, s, right, top);
}

// How far right of the name's start its first `parts.covers` characters
// reach, in device pixels.
LONG nameReach(HDC dc)
{
  const int whole = std::min(static_cast<int>(parts.covers), static_cast<int>(partner.size()));
  const double share = parts.covers - whole;
  HGDIOBJ old = SelectObject(dc, nameFont);
  SIZE head{}, next{};
  GetTextExtentPoint32W(dc, partner.c_str(), whole, &head);
  if (share > 0 && whole < static_cast<int>(partner.size()))
    GetTextExtentPoint32W(dc, partner.c_str() + whole, 1, &next);
  SelectObject(dc, old);
  return head.cx + static_cast<LONG>(std::lround(share * next.cx));
}

// What stands over the header, above the dimming layer: the program's menu
// from the left with its close button over the name's first character, and
// the search results dropped from the top bar.
void paintOverCovering(Canvas &canvas, HWND window, const RECT &client)
{
  const double s = currentScale(window);
  const auto px = [s](double logical) { return static_cast<LONG>(std::lround(logical * s)); };
  const Overlay &o = overlay();
  HDC dc = canvas.dc;
  const LONG top = parts.topBar > 0 ? px(parts.topBar) : 0;
  const LONG bottom = client.bottom;
  const LONG rule = std::max<LONG>(1, px(1));
  const LONG reach = px(paneLeft() + 20) + nameReach(dc);
  if (parts.menu) {
    fill(dc, RECT{0, top, reach, bottom}, o.panel);
    fill(dc, RECT{reach - rule, top, reach, bottom}, o.border);
    canvas.shadowRight(reach - 1, top, bottom, s);
    drawText(dc, barFont, o.barInk, L"\u5feb\u6377\u77ed\u8bed", RECT{px(20), top, px(180), top + px(kHeaderHeight)}); // 快捷短语
    drawText(dc, searchFont, o.barMuted, L"\u5e38\u7528", RECT{px(20), top + px(64), px(180), top + px(84)});          // 常用
    // Its close button, hovered: a round patch with the × on it.
    const LONG cx = reach - px(16), cy = top + px(parts.typing ? 19 : 30);
    fillShape(dc, o.hover, [&](HDC d) { Ellipse(d, cx - px(12), cy - px(12), cx + px(12), cy + px(12)); });
    outlineShape(dc, o.mark, static_cast<int>(std::lround(1.5 * s)), [&](HDC d) {
      line(d, cx - px(5), cy - px(5), cx + px(5), cy + px(5));
      line(d, cx + px(5), cy - px(5), cx - px(5), cy + px(5));
    });
  }
  if (parts.searchList && top > 0) {
    // From under the search box, over the bar's bottom and down past the
    // header: the results, the first of them picked.
    const LONG left = px(kBarSearchLeft), listTop = px(parts.topBar / 2.0 + 16);
    const LONG right = std::max(left + px(60), reach);
    fill(dc, RECT{left, listTop, right, bottom}, o.panel);
    fill(dc, RECT{left, listTop, right, listTop + rule}, o.border);
    fill(dc, RECT{left, listTop, left + rule, bottom}, o.border);
    fill(dc, RECT{right - rule, listTop, right, bottom}, o.border);
    canvas.shadowRight(right - 1, listTop + px(4), bottom, s);
    const wchar_t *const results[] = {L"\u674e\u56db", L"\u674e\u56db\u7684\u5c0f\u5e97",
                                      L"\u674e\u601d\u601d"}; // 李四, 李四的小店, 李思思
    for (int i = 0; i < 3; ++i) {
      const LONG rowTop = listTop + px(8 + 52 * i);
      if (i == 0)
        fill(dc, RECT{left + rule, rowTop - px(4), right - rule, rowTop + px(48)}, o.highlight);
      fillShape(dc, RGB(120 + 30 * i, 160, 200), [&](HDC d) { Ellipse(d, left + px(14), rowTop + px(6), left + px(46), rowTop + px(38)); });
      drawText(dc, itemFont, o.barInk, results[i], RECT{left + px(56), rowTop + px(4), right, rowTop + px(24)});
      drawText(dc, tinyFont, o.barMuted, L"\u8054\u7cfb\u4eba", RECT{left + px(56), rowTop + px(24), right, rowTop + px(42)}); // 联系人
    }
  }
}

// A command from standard input, carried out, the window redrawn and the
// command logged as done.
void runCommand(HWND window, const std::wstring &command)
{
  const size_t space = command.find(L' ');
  const std::wstring verb = command.substr(0, space);
  const std::wstring value = space == std::wstring::npos ? std::wstring() : command.substr(space + 1);
  const bool on = value == L"on";
  if (verb == L"name")
    partner = value;
  else if (verb == L"top-bar")
    parts.topBar = on ? parts.barHeight : 0;
  else if (verb == L"dim")
    parts.dim = on ? parts.dimOn : value == L"off" ? 0 : _wtof(value.c_str());
  else if (verb == L"menu")
    parts.menu = on;
  else if (verb == L"typing")
    parts.typing = on;
  else if (verb == L"search-list")
    parts.searchList = on;
  if (verb == L"quit") {
    logLine(L"done " + command);
    DestroyWindow(window);
    return;
  }
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  logLine(L"done " + command);
}

// Standard input's lines, each posted to the window as a command.
DWORD WINAPI readCommands(LPVOID)
{
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string bytes = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
      auto *command = new std::wstring(
          static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0)), L'\0');
      if (!command->empty())
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &(*command)[0], static_cast<int>(command->size()));
      if (!PostMessageW(mainWindow, kCommandMessage, 0, reinterpret_cast<LPARAM>(command)))
        delete command;
    }
  }
  return 0;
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
    input = CreateWindowExW(layout == Layout::Fixed ? WS_EX_CLIENTEDGE : 0, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 10, 10, window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInputId)), GetModuleHandleW(nullptr), nullptr);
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
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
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
    Canvas canvas(dc, client.right, client.bottom);
    if (canvas.ready()) {
      if (layout == Layout::Fixed) {
        paintFixed(canvas.dc, window, client);
      } else {
        paintHeader(canvas.dc, window, client);
        if (parts.dim > 0)
          canvas.darken(client, static_cast<int>(std::lround(255 * std::min(1.0, parts.dim))));
        paintOverCovering(canvas, window, client);
      }
      canvas.showOn(dc);
    }
    EndPaint(window, &paint);
    return 0;
  }
  case kCommandMessage: {
    const std::unique_ptr<std::wstring> command(reinterpret_cast<std::wstring *>(lParam));
    runCommand(window, *command);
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
  bool topBar = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    bool *flag = option == L"--top-bar"       ? &topBar
                 : option == L"--menu"        ? &parts.menu
                 : option == L"--typing"      ? &parts.typing
                 : option == L"--search-list" ? &parts.searchList
                                              : nullptr;
    if (flag) {
      *flag = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "no value for %s\n", utf8(option).c_str());
      return 2;
    }
    const wchar_t *value = argv[++i];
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
    else if (option == L"--bar-height")
      parts.barHeight = _wtoi(value);
    else if (option == L"--dim")
      parts.dim = _wtof(value);
    else if (option == L"--covers")
      parts.covers = _wtof(value);
    else if (option == L"--layout" &&
             (std::wcscmp(value, L"fixed") == 0 || std::wcscmp(value, L"header") == 0 || std::wcscmp(value, L"chat") == 0))
      layout = value[0] == L'f' ? Layout::Fixed : value[0] == L'h' ? Layout::Header : Layout::Chat;
    else if (option == L"--theme" && (std::wcscmp(value, L"light") == 0 || std::wcscmp(value, L"dark") == 0))
      palette = value[0] == L'd' ? &kDark : &kLight;
    else {
      std::fprintf(stderr, "unknown option or value: %s %s\n", utf8(option).c_str(), utf8(value).c_str());
      return 2;
    }
  }
  parts.topBar = topBar ? parts.barHeight : 0;
  if (parts.dim > 0)
    parts.dimOn = parts.dim;
  if (!logPath.empty()) {
    logFile = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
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
  mainWindow = CreateWindowExW(0, className.c_str(), title.c_str(), style, x, y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  if (!mainWindow)
    return 1;
  ShowWindow(mainWindow, SW_SHOWNORMAL);
  UpdateWindow(mainWindow);
  SetForegroundWindow(mainWindow);
  wchar_t handle[32];
  std::swprintf(handle, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(mainWindow)));
  logLine(std::wstring(L"ready ") + handle);
  // Commands come from a driver through a pipe or a file; a console's input
  // is the user's, not ours to read.
  const DWORD input = GetFileType(GetStdHandle(STD_INPUT_HANDLE));
  if (input == FILE_TYPE_PIPE || input == FILE_TYPE_DISK)
    CloseHandle(CreateThread(nullptr, 0, readCommands, nullptr, 0, nullptr));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (logFile != INVALID_HANDLE_VALUE)
    CloseHandle(logFile);
  return 0;
}
