#pragma once
#include "platform/desktop.h"
#include "platform/windows/win32desktop.h"

namespace desktop {

// The Windows desktop: the Qt-free user32 layer in win32desktop, in Qt types.
class WindowsDesktop : public Desktop
{
public:
  WindowHandle foregroundWindow() override;
  QString windowTitle(WindowHandle window) override;
  QString windowClass(WindowHandle window) override;
  QString windowProcess(WindowHandle window) override;
  WindowTraits windowTraits(WindowHandle window) override;
  WindowRect windowRect(WindowHandle window) override;
  WindowRect clientRect(WindowHandle window) override;
  void activateWindow(WindowHandle window) override;
  void requestActivation(WindowHandle window) override;
  void setClipboardText(const QString &text) override;
  void sendKey(int virtualKey, bool down) override;
  QImage captureClient(WindowHandle window, const QRect &region) override;
  double displayScale(WindowHandle window) override;
  WaitResult waitForChange(WindowHandle watched, std::chrono::milliseconds timeout) override;
  void interruptWait() override;
  // The Run entry "Velinde" of the current user.
  bool startsWithSystem() override;
  void setStartWithSystem(bool on, const QString &program, const QString &folder) override;
  // RegisterHotKey, to a message-only window that Qt's event loop serves
  // (win32::Hotkey).
  std::unique_ptr<HotkeyGrab> grabHotkey(int key, std::function<void()> pressed) override;

private:
  win32::ChangeWaiter m_waiter;
};

} // namespace desktop
