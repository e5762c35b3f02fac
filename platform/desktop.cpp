#include "platform/desktop.h"

#include <QGuiApplication>
#include <utility>

#if defined(Q_OS_WIN)
#include "platform/windows/windowsdesktop.h"
#elif defined(VELINDE_HAVE_X11)
#include "platform/x11/x11desktop.h"
#endif

namespace desktop {

double Desktop::displayScale(WindowHandle)
{
  return 1.0;
}

QString Desktop::windowRole(WindowHandle)
{
  return QString();
}

QString Desktop::windowProcess(WindowHandle)
{
  return QString();
}

WindowTraits Desktop::windowTraits(WindowHandle)
{
  return {};
}

namespace {

// Where Qt runs without a desktop of windows (offscreen, Wayland): nothing is
// ever in front, and every action on windows fails with a clear reason. The
// session's autostart entry is no window matter and works as on X11.
class NoDesktop : public Desktop
{
public:
  explicit NoDesktop(QString platform)
      : m_reason(QStringLiteral("the \"%1\" platform offers no access to other programs' windows").arg(platform).toStdString())
  {
  }
  WindowHandle foregroundWindow() override { return 0; }
  QString windowTitle(WindowHandle) override { throw DesktopError(m_reason); }
  QString windowClass(WindowHandle) override { throw DesktopError(m_reason); }
  WindowRect windowRect(WindowHandle) override { throw DesktopError(m_reason); }
  WindowRect clientRect(WindowHandle) override { throw DesktopError(m_reason); }
  void activateWindow(WindowHandle) override { throw DesktopError(m_reason); }
  void requestActivation(WindowHandle) override { throw DesktopError(m_reason); }
  void setClipboardText(const QString &) override { throw DesktopError(m_reason); }
  void sendKey(int, bool) override { throw DesktopError(m_reason); }
  QImage captureClient(WindowHandle, const QRect &) override { throw DesktopError(m_reason); }
#if defined(VELINDE_HAVE_X11)
  bool startsWithSystem() override { return xdgStartsWithSystem(); }
  void setStartWithSystem(bool on, const QString &program, const QString &folder) override
  {
    xdgSetStartWithSystem(on, program, folder);
  }
#else
  bool startsWithSystem() override { return false; }
  void setStartWithSystem(bool, const QString &, const QString &) override { throw DesktopError(m_reason); }
#endif

private:
  std::string m_reason;
};

} // namespace

WaitResult Desktop::waitForChange(WindowHandle, std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(m_waitMutex);
  m_waitWake.wait_for(lock, timeout, [this] { return m_interrupted || m_changed; });
  if (std::exchange(m_interrupted, false))
    return WaitResult::Interrupted;
  return std::exchange(m_changed, false) ? WaitResult::Changed : WaitResult::TimedOut;
}

void Desktop::interruptWait()
{
  std::lock_guard<std::mutex> lock(m_waitMutex);
  m_interrupted = true;
  m_waitWake.notify_all();
}

void Desktop::reportChange()
{
  std::lock_guard<std::mutex> lock(m_waitMutex);
  m_changed = true;
  m_waitWake.notify_all();
}

std::unique_ptr<Desktop> createDesktop()
{
#if defined(Q_OS_WIN)
  return std::make_unique<WindowsDesktop>();
#else
  const QString platform = QGuiApplication::platformName();
#if defined(VELINDE_HAVE_X11)
  if (platform == QLatin1String("xcb"))
    return std::make_unique<X11Desktop>();
#endif
  return std::make_unique<NoDesktop>(platform);
#endif
}

Desktop &Connection::get()
{
  if (!m_desktop)
    m_desktop = createDesktop();
  return *m_desktop;
}

} // namespace desktop
