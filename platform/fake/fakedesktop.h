#pragma once
#include "platform/desktop.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QStringList>

namespace desktop {

// A scripted desktop for unit tests: windows with titles, classes and
// rectangles, a foreground window (or a sequence of them, one per look),
// hotkeys pressed or held by other programs, and failures to raise. Every action asked of it is recorded as one line of text,
// so a test can compare the whole sequence at once. A change of the windows
// or of the one in front ends a wait for changes, as on a real desktop.
class FakeDesktop : public Desktop
{
public:
  struct Window
  {
    Window() = default;
    Window(const QString &windowTitle, const QString &windowClass, const WindowRect &windowRect, const QString &windowRole = {},
           const QString &program = {})
        : title(windowTitle)
        , className(windowClass)
        , rect(windowRect)
        , role(windowRole)
        , process(program)
    {
    }
    QString title;
    QString className;
    WindowRect rect;
    QString role;        // X11's WM_WINDOW_ROLE
    QString process;     // the owning program's file name
    WindowTraits traits; // a plain visible window unless the test says otherwise
  };

  void addWindow(WindowHandle handle, const Window &window);
  void removeWindow(WindowHandle handle);
  void setForeground(WindowHandle handle);
  // The next looks at the foreground window give these, one each; the last
  // one then stays.
  void playForeground(const QList<WindowHandle> &sequence);
  // The next call of `operation` ("title", "class", "rect", "activate",
  // "clipboard", "key", "capture", "autostart", "traits", "hotkey") fails
  // with `message`.
  void failNext(const QString &operation, const QString &message);
  // The client area of a window now shows `image`; captures take their region
  // of it (white where it has none).
  void setClientImage(WindowHandle handle, const QImage &image);
  // The display scale that displayScale() gives for every window.
  void setDisplayScale(double scale) { m_displayScale = scale; }
  // Something changed on the desktop: the wait in progress, or the next, ends.
  void signalChange() { reportChange(); }
  // While set, activation requests are recorded but no window comes to the
  // front (a chat program that refuses the foreground).
  void setActivationRefused(bool refused);
  // While set, another program holds `key` (Qt::CTRL | Qt::ALT | Qt::Key_K):
  // grabbing it fails with HotkeyTakenError.
  void setHotkeyTaken(int key, bool taken);
  // The user presses `key`: the grab that holds it calls its `pressed` at
  // once, on this thread. False when no grab holds it.
  bool pressHotkey(int key);
  // Lines like "activate 0x10", "clipboard 你好", "key 17 down",
  // "hotkey on Ctrl+Alt+K", "hotkey off Ctrl+Alt+K", in order.
  QStringList actions() const;
  // When each of actions() happened: microseconds since the first action.
  QList<qint64> actionTimes() const;
  // Forgets the actions; the next one is the first again.
  void clearActions();

  WindowHandle foregroundWindow() override;
  QString windowTitle(WindowHandle window) override;
  QString windowClass(WindowHandle window) override;
  QString windowRole(WindowHandle window) override;
  QString windowProcess(WindowHandle window) override;
  // The scripted traits.
  WindowTraits windowTraits(WindowHandle window) override;
  WindowRect windowRect(WindowHandle window) override;
  // The scripted rectangle: the fake's windows have no frame.
  WindowRect clientRect(WindowHandle window) override;
  void activateWindow(WindowHandle window) override;
  void requestActivation(WindowHandle window) override;
  void setClipboardText(const QString &text) override;
  void sendKey(int virtualKey, bool down) override;
  QImage captureClient(WindowHandle window, const QRect &region) override;
  double displayScale(WindowHandle) override { return m_displayScale; }
  // A flag: on after setStartWithSystem(true, ...), which records
  // "autostart on <program> in <folder>" ("autostart off" for false).
  bool startsWithSystem() override;
  void setStartWithSystem(bool on, const QString &program, const QString &folder) override;
  // Records "hotkey on <key>", and "hotkey off <key>" when the grab goes. A
  // key that setHotkeyTaken() gave another program, or that a grab holds
  // already, is taken.
  std::unique_ptr<HotkeyGrab> grabHotkey(int key, std::function<void()> pressed) override;

private:
  class Grab;
  void releaseHotkey(int key);
  void maybeFail(const QString &operation);
  void record(const QString &action);
  const Window &existing(WindowHandle handle, const char *operation) const;

  mutable QMutex m_mutex; // the watcher thread and a test may both use it
  QMap<WindowHandle, Window> m_windows;
  QMap<WindowHandle, QImage> m_clientImages;
  QList<WindowHandle> m_foreground{0};
  QMap<QString, QString> m_failures;
  QStringList m_actions;
  QList<qint64> m_actionTimes;
  QElapsedTimer m_clock;
  bool m_activationRefused = false;
  double m_displayScale = 1.0;
  bool m_startsWithSystem = false;
  QMap<int, std::function<void()>> m_hotkeys; // the keys grabbed, and what a press calls
  QList<int> m_takenHotkeys;
};

} // namespace desktop
