#pragma once
#include "../desktop.h"

namespace desktop {

// The Windows desktop: the Qt-free user32 layer in win32desktop, in Qt types.
class WindowsDesktop : public Desktop
{
public:
  WindowHandle foregroundWindow() override;
  QString windowTitle(WindowHandle window) override;
  QString windowClass(WindowHandle window) override;
  WindowRect windowRect(WindowHandle window) override;
  void activateWindow(WindowHandle window) override;
  void requestActivation(WindowHandle window) override;
  void setClipboardText(const QString &text) override;
  void sendKey(int virtualKey, bool down) override;
  QImage captureClient(WindowHandle window, const QRect &region) override;
};

} // namespace desktop
