#include "platform/windows/windowsdesktop.h"

#include "platform/windows/win32desktop.h"

#include <QDir>
#include <cstring>

namespace desktop {

namespace {
// The name of the current user's Run entry.
const wchar_t kRunName[] = L"Velinde";

// Runs a win32 call, passing its failure on as a DesktopError.
template <typename F> auto guarded(F &&f) -> decltype(f())
{
  try {
    return f();
  } catch (const win32::Win32Error &e) {
    throw DesktopError(e.what());
  }
}
} // namespace

WindowHandle WindowsDesktop::foregroundWindow()
{
  return win32::foregroundWindow();
}

QString WindowsDesktop::windowTitle(WindowHandle window)
{
  return guarded([&] { return QString::fromStdWString(win32::windowTitle(window)); });
}

QString WindowsDesktop::windowClass(WindowHandle window)
{
  return guarded([&] { return QString::fromStdWString(win32::windowClass(window)); });
}

QString WindowsDesktop::windowProcess(WindowHandle window)
{
  return guarded([&] { return QString::fromStdWString(win32::windowProcess(window)); });
}

WindowTraits WindowsDesktop::windowTraits(WindowHandle window)
{
  return guarded([&] {
    const win32::Traits traits = win32::windowTraits(window);
    return WindowTraits{traits.visible, traits.tool, traits.popup};
  });
}

WindowRect WindowsDesktop::windowRect(WindowHandle window)
{
  return guarded([&] {
    const win32::Rect r = win32::windowRect(window);
    return WindowRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom)};
  });
}

WindowRect WindowsDesktop::clientRect(WindowHandle window)
{
  return guarded([&] {
    const win32::Rect r = win32::clientRect(window);
    return WindowRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom)};
  });
}

void WindowsDesktop::activateWindow(WindowHandle window)
{
  guarded([&] { win32::activateWindow(window); });
}

void WindowsDesktop::requestActivation(WindowHandle window)
{
  guarded([&] { win32::requestActivation(window); });
}

void WindowsDesktop::setClipboardText(const QString &text)
{
  guarded([&] { win32::setClipboardText(text.toStdWString()); });
}

void WindowsDesktop::sendKey(int virtualKey, bool down)
{
  win32::sendKey(static_cast<unsigned short>(virtualKey), down);
}

QImage WindowsDesktop::captureClient(WindowHandle window, const QRect &region)
{
  return guarded([&] {
    const win32::Image image = win32::captureClient(window, region.x(), region.y(), region.width(), region.height());
    QImage result(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y)
      std::memcpy(result.scanLine(y), image.pixels.data() + static_cast<size_t>(y) * image.width, static_cast<size_t>(image.width) * 4);
    return result;
  });
}

double WindowsDesktop::displayScale(WindowHandle window)
{
  return guarded([&] { return win32::dpiForWindow(window) / 96.0; });
}

WaitResult WindowsDesktop::waitForChange(WindowHandle watched, std::chrono::milliseconds timeout)
{
  return guarded([&] {
    switch (m_waiter.wait(watched, static_cast<unsigned long>(timeout.count()))) {
    case win32::ChangeWaiter::Result::Changed: return WaitResult::Changed;
    case win32::ChangeWaiter::Result::Interrupted: return WaitResult::Interrupted;
    default: return WaitResult::TimedOut;
    }
  });
}

void WindowsDesktop::interruptWait()
{
  m_waiter.interrupt();
}

bool WindowsDesktop::startsWithSystem()
{
  return !win32::runAtLogon(kRunName).empty();
}

void WindowsDesktop::setStartWithSystem(bool on, const QString &program, const QString &folder)
{
  guarded([&] {
    if (on)
      win32::setRunAtLogon(kRunName, win32::startInFolderCommand(QDir::toNativeSeparators(program).toStdWString(),
                                                                   QDir::toNativeSeparators(folder).toStdWString()));
    else
      win32::removeRunAtLogon(kRunName);
  });
}

} // namespace desktop
