#include "platform/desktop.h"

#include <QGuiApplication>
#include <QKeySequence>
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

std::unique_ptr<HotkeyGrab> Desktop::grabHotkey(int key, std::function<void()>)
{
  throw DesktopError(QStringLiteral("cannot hold %1: this desktop has no hotkeys")
                         .arg(QKeySequence(key).toString(QKeySequence::PortableText))
                         .toStdString());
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
  // Gives 0 where the calls below throw, because this call may not fail; a caller that stops at 0
  // never reaches them.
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
  std::unique_ptr<HotkeyGrab> grabHotkey(int, std::function<void()>) override { throw DesktopError(m_reason); }
#if defined(VELINDE_HAVE_X11)
  bool startsWithSystem() override
  {
    return xdgStartsWithSystem();
  }
  void setStartWithSystem(bool on, const QString &program, const QString &folder) override
  {
    xdgSetStartWithSystem(on, program, folder);
  }
#else
  bool startsWithSystem() override
  {
    return false;
  }
  void setStartWithSystem(bool, const QString &, const QString &) override
  {
    throw DesktopError(m_reason);
  }
#endif

private:
  std::string m_reason;
};

} // namespace

WaitResult Desktop::waitForChange(WindowHandle, std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(m_waitMutex);
  // The condition is tested before sleeping, so a flag raised between two waits ends the next one
  // at once, and a spurious wake-up goes back to waiting for the time left.
  m_waitWake.wait_for(lock, timeout, [this] { return m_interrupted || m_changed; });
  // An interruption goes first and leaves m_changed alone: with both flags set, this call gives
  // Interrupted and the next gives Changed without waiting.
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
  // Qt knows its platform name only once the application object exists, so that has to be made
  // first.
  const QString platform = QGuiApplication::platformName();
#if defined(VELINDE_HAVE_X11)
  if (platform == QLatin1String("xcb"))
    return std::make_unique<X11Desktop>();
#endif
  return std::make_unique<NoDesktop>(platform);
#endif
}

GlobalHotkey::GlobalHotkey(Desktop &desktop, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
{
}

GlobalHotkey::~GlobalHotkey() = default;

void GlobalHotkey::registerHotkey(int key)
{
  // The new grab is taken while the old one is still held, so asking again for the same key would
  // collide with our own grab.
  if (m_grab && key == m_key)
    return;
  // Stored only after the grab succeeds. If generation 1 is held and grabHotkey() throws,
  // m_generation stays 1 and the old key's presses still count.
  const quint64 generation = m_generation + 1;
  // The press goes through this object's event queue, so that a slot may
  // change or release the key (destroying the grab) without pulling the
  // backend's event handling from under it.
  std::unique_ptr<HotkeyGrab> grab = m_desktop.grabHotkey(key, [this, generation] {
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          // Compared on delivery, not when the key goes down: a press queued under generation 1 is
          // dropped once 2 is in force.
          if (generation == m_generation)
            emit pressed();
        },
        Qt::QueuedConnection);
  });
  m_grab = std::move(grab); // the key held before goes only now
  m_key = key;
  m_generation = generation;
}

void GlobalHotkey::unregisterHotkey()
{
  m_grab.reset();
  m_key = 0;
  ++m_generation;
}

Desktop &Connection::get()
{
  // A throw from createDesktop() leaves the pointer empty, so the next call tries again.
  if (!m_desktop)
    m_desktop = createDesktop();
  return *m_desktop;
}

} // namespace desktop
