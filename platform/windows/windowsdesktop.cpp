#include "platform/windows/windowsdesktop.h"

#include "platform/windows/win32desktop.h"

#include <QDir>
#include <QKeySequence>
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
// The virtual-key code of the key that Qt names `key` (its modifiers left
// out); 0 for a key that cannot be a hotkey here.
unsigned virtualKeyForQtKey(int key)
{
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<unsigned>(key); // the virtual keys of letters and digits are their capitals' codes
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return static_cast<unsigned>(0x70 + (key - Qt::Key_F1)); // VK_F1 on
  switch (key) {
  case Qt::Key_Space:
    return 0x20;
  case Qt::Key_Escape:
    return 0x1B;
  case Qt::Key_Tab:
    return 0x09;
  case Qt::Key_Backspace:
    return 0x08;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 0x0D;
  case Qt::Key_Insert:
    return 0x2D;
  case Qt::Key_Delete:
    return 0x2E;
  case Qt::Key_Pause:
    return 0x13;
  case Qt::Key_Print:
    return 0x2C; // VK_SNAPSHOT
  case Qt::Key_Home:
    return 0x24;
  case Qt::Key_End:
    return 0x23;
  case Qt::Key_Left:
    return 0x25;
  case Qt::Key_Up:
    return 0x26;
  case Qt::Key_Right:
    return 0x27;
  case Qt::Key_Down:
    return 0x28;
  case Qt::Key_PageUp:
    return 0x21;
  case Qt::Key_PageDown:
    return 0x22;
  default:
    // Punctuation sits where the keyboard layout puts it.
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde)
      return win32::virtualKeyForCharacter(static_cast<wchar_t>(key));
    return 0;
  }
}

class WindowsHotkeyGrab : public HotkeyGrab
{
public:
  WindowsHotkeyGrab(unsigned modifiers, unsigned virtualKey, std::function<void()> pressed)
      : m_hotkey(modifiers, virtualKey, std::move(pressed))
  {
  }

private:
  win32::Hotkey m_hotkey;
};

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
    case win32::ChangeWaiter::Result::Changed:
      return WaitResult::Changed;
    case win32::ChangeWaiter::Result::Interrupted:
      return WaitResult::Interrupted;
    default:
      return WaitResult::TimedOut;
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

std::unique_ptr<HotkeyGrab> WindowsDesktop::grabHotkey(int key, std::function<void()> pressed)
{
  const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
  const int modifiers = key & int(Qt::KeyboardModifierMask);
  const int allowed = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const unsigned virtualKey = virtualKeyForQtKey(key & ~int(Qt::KeyboardModifierMask));
  if (virtualKey == 0 || (modifiers & ~allowed))
    throw DesktopError(QStringLiteral("%1 cannot be a hotkey").arg(name).toStdString());
  unsigned systemModifiers = 0;
  if (modifiers & Qt::ShiftModifier)
    systemModifiers |= win32::HotkeyShift;
  if (modifiers & Qt::ControlModifier)
    systemModifiers |= win32::HotkeyControl;
  if (modifiers & Qt::AltModifier)
    systemModifiers |= win32::HotkeyAlt;
  if (modifiers & Qt::MetaModifier)
    systemModifiers |= win32::HotkeyWin; // Qt's Meta is the Windows key there
  try {
    return std::make_unique<WindowsHotkeyGrab>(systemModifiers, virtualKey, std::move(pressed));
  } catch (const win32::HotkeyTakenError &) {
    throw HotkeyTakenError(QStringLiteral("%1 is taken: another program holds it as its hotkey").arg(name).toStdString());
  } catch (const win32::Win32Error &e) {
    throw DesktopError(QStringLiteral("cannot hold %1: %2").arg(name, QString::fromUtf8(e.what())).toStdString());
  }
}

} // namespace desktop
