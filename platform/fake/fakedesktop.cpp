#include "platform/fake/fakedesktop.h"

#include <QKeySequence>
#include <QPainter>

namespace desktop {

namespace {
QString hex(WindowHandle handle)
{
  return QStringLiteral("0x%1").arg(handle, 0, 16);
}

QString keyName(int key)
{
  return QKeySequence(key).toString(QKeySequence::PortableText);
}
} // namespace

class FakeDesktop::Grab : public HotkeyGrab
{
public:
  Grab(FakeDesktop &desktop, int key)
      : m_desktop(desktop)
      , m_key(key)
  {
  }
  ~Grab() override { m_desktop.releaseHotkey(m_key); }

private:
  FakeDesktop &m_desktop;
  int m_key;
};

void FakeDesktop::addWindow(WindowHandle handle, const Window &window)
{
  {
    QMutexLocker lock(&m_mutex);
    m_windows[handle] = window;
  }
  reportChange(); // as a real desktop tells of a window retitled or moved
}

void FakeDesktop::removeWindow(WindowHandle handle)
{
  {
    QMutexLocker lock(&m_mutex);
    m_windows.remove(handle);
  }
  reportChange();
}

void FakeDesktop::setClientImage(WindowHandle handle, const QImage &image)
{
  QMutexLocker lock(&m_mutex);
  m_clientImages[handle] = image;
}

void FakeDesktop::setForeground(WindowHandle handle)
{
  {
    QMutexLocker lock(&m_mutex);
    m_foreground = {handle};
  }
  reportChange();
}

void FakeDesktop::playForeground(const QList<WindowHandle> &sequence)
{
  {
    QMutexLocker lock(&m_mutex);
    m_foreground = sequence.isEmpty() ? QList<WindowHandle>{0} : sequence;
  }
  reportChange();
}

void FakeDesktop::failNext(const QString &operation, const QString &message)
{
  QMutexLocker lock(&m_mutex);
  m_failures[operation] = message;
}

void FakeDesktop::setActivationRefused(bool refused)
{
  QMutexLocker lock(&m_mutex);
  m_activationRefused = refused;
}

QStringList FakeDesktop::actions() const
{
  QMutexLocker lock(&m_mutex);
  return m_actions;
}

QList<qint64> FakeDesktop::actionTimes() const
{
  QMutexLocker lock(&m_mutex);
  return m_actionTimes;
}

void FakeDesktop::clearActions()
{
  QMutexLocker lock(&m_mutex);
  m_actions.clear();
  m_actionTimes.clear();
  m_clock.invalidate();
}

void FakeDesktop::record(const QString &action)
{
  if (!m_clock.isValid())
    m_clock.start();
  m_actions << action;
  m_actionTimes << m_clock.nsecsElapsed() / 1000;
}

void FakeDesktop::maybeFail(const QString &operation)
{
  auto failure = m_failures.find(operation);
  if (failure == m_failures.end())
    return;
  const QString message = failure.value();
  m_failures.erase(failure);
  throw DesktopError(message.toStdString());
}

const FakeDesktop::Window &FakeDesktop::existing(WindowHandle handle, const char *operation) const
{
  auto window = m_windows.find(handle);
  if (window == m_windows.end())
    throw DesktopError(QStringLiteral("%1 failed: window %2 does not exist").arg(QLatin1String(operation), hex(handle)).toStdString());
  return window.value();
}

WindowHandle FakeDesktop::foregroundWindow()
{
  QMutexLocker lock(&m_mutex);
  if (m_foreground.size() == 1)
    return m_foreground.first();
  // The scripted front changes with the next look, and a real desktop would say so.
  reportChange();
  return m_foreground.takeFirst();
}

QString FakeDesktop::windowTitle(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  maybeFail(QStringLiteral("title"));
  return existing(window, "GetWindowText").title;
}

QString FakeDesktop::windowClass(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  maybeFail(QStringLiteral("class"));
  return existing(window, "GetClassName").className;
}

QString FakeDesktop::windowRole(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  return existing(window, "WM_WINDOW_ROLE").role;
}

QString FakeDesktop::windowProcess(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  return existing(window, "GetWindowThreadProcessId").process;
}

WindowTraits FakeDesktop::windowTraits(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  maybeFail(QStringLiteral("traits"));
  return existing(window, "GetWindowLongPtr").traits;
}

WindowRect FakeDesktop::windowRect(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  maybeFail(QStringLiteral("rect"));
  return existing(window, "GetWindowRect").rect;
}

WindowRect FakeDesktop::clientRect(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  maybeFail(QStringLiteral("rect"));
  return existing(window, "GetClientRect").rect;
}

void FakeDesktop::activateWindow(WindowHandle window)
{
  requestActivation(window);
  QMutexLocker lock(&m_mutex);
  if (m_activationRefused)
    throw DesktopError(QStringLiteral("window %1 did not come to the front").arg(hex(window)).toStdString());
}

void FakeDesktop::requestActivation(WindowHandle window)
{
  QMutexLocker lock(&m_mutex);
  record(QStringLiteral("activate %1").arg(hex(window)));
  maybeFail(QStringLiteral("activate"));
  existing(window, "SetForegroundWindow");
  if (!m_activationRefused) {
    m_foreground = {window};
    reportChange();
  }
}

void FakeDesktop::setClipboardText(const QString &text)
{
  QMutexLocker lock(&m_mutex);
  record(QStringLiteral("clipboard %1").arg(text));
  maybeFail(QStringLiteral("clipboard"));
}

void FakeDesktop::sendKey(int virtualKey, bool down)
{
  QMutexLocker lock(&m_mutex);
  record(QStringLiteral("key %1 %2").arg(virtualKey).arg(down ? QStringLiteral("down") : QStringLiteral("up")));
  maybeFail(QStringLiteral("key"));
}

QImage FakeDesktop::captureClient(WindowHandle window, const QRect &region)
{
  QMutexLocker lock(&m_mutex);
  record(
      QStringLiteral("capture %1 %2,%3 %4x%5").arg(hex(window)).arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height()));
  maybeFail(QStringLiteral("capture"));
  existing(window, "capture");
  QImage image(region.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  const QImage shown = m_clientImages.value(window);
  if (!shown.isNull()) {
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), shown, region);
  }
  return image;
}

bool FakeDesktop::startsWithSystem()
{
  QMutexLocker lock(&m_mutex);
  return m_startsWithSystem;
}

void FakeDesktop::setStartWithSystem(bool on, const QString &program, const QString &folder)
{
  QMutexLocker lock(&m_mutex);
  record(on ? QStringLiteral("autostart on %1 in %2").arg(program, folder) : QStringLiteral("autostart off"));
  maybeFail(QStringLiteral("autostart"));
  m_startsWithSystem = on;
}

} // namespace desktop

namespace desktop {

void FakeDesktop::setHotkeyTaken(int key, bool taken)
{
  QMutexLocker lock(&m_mutex);
  m_takenHotkeys.removeAll(key);
  if (taken)
    m_takenHotkeys << key;
}

bool FakeDesktop::pressHotkey(int key)
{
  std::function<void()> pressed;
  {
    QMutexLocker lock(&m_mutex);
    pressed = m_hotkeys.value(key);
  }
  // Called unlocked: what it does may ask the desktop again.
  if (pressed)
    pressed();
  return bool(pressed);
}

std::unique_ptr<HotkeyGrab> FakeDesktop::grabHotkey(int key, std::function<void()> pressed)
{
  QMutexLocker lock(&m_mutex);
  record(QStringLiteral("hotkey on %1").arg(keyName(key)));
  maybeFail(QStringLiteral("hotkey"));
  if (m_takenHotkeys.contains(key) || m_hotkeys.contains(key))
    throw HotkeyTakenError(QStringLiteral("%1 is taken: another program holds it as its hotkey").arg(keyName(key)).toStdString());
  m_hotkeys[key] = std::move(pressed);
  return std::make_unique<Grab>(*this, key);
}

void FakeDesktop::releaseHotkey(int key)
{
  QMutexLocker lock(&m_mutex);
  record(QStringLiteral("hotkey off %1").arg(keyName(key)));
  m_hotkeys.remove(key);
}

} // namespace desktop
