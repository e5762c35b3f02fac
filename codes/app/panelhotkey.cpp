/*
 * Holds one desktop-wide key and passes its presses on as this object's own signal. Each reload()
 * reads the settings file afresh and leaves its outcome in m_held and m_problem.
 */
#include "codes/app/panelhotkey.h"

#include "codes/support/diagnostic.h"
#include "codes/support/hotkeysetting.h"

#include <utility>

PanelHotkey::PanelHotkey(desktop::Connection &desktop, QString settingsPath, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_settingsPath(std::move(settingsPath))
{
}

PanelHotkey::~PanelHotkey() = default;

void PanelHotkey::reload()
{
  const QKeySequence wanted = HotkeySetting::read(m_settingsPath);
  const QString name = wanted.toString(QKeySequence::NativeText);
  try {
    if (!m_hotkey) {
      // Made inside the try, so that a failure here becomes a problem text; m_hotkey then stays
      // null and the next reload() tries again.
      m_hotkey = std::make_unique<desktop::GlobalHotkey>(m_desktop.get());
      connect(m_hotkey.get(), &desktop::GlobalHotkey::pressed, this, &PanelHotkey::pressed);
    }
    if (wanted.isEmpty()) {
      m_hotkey->unregisterHotkey();
      m_held = QKeySequence();
      setProblem(QString());
      return;
    }
    m_hotkey->registerHotkey(wanted[0]);
    // Reached only when registerHotkey() has not thrown, so after a failure m_held still names the
    // earlier key.
    m_held = wanted;
    setProblem(QString());
  } catch (const desktop::HotkeyTakenError &e) {
    diagnostic(QStringLiteral("the hotkey %1 is held by another program: %2").arg(name, QString::fromUtf8(e.what())));
    setProblem(QStringLiteral("快捷键 %1 已被其他程序占用,请换一个。").arg(name));
  } catch (const std::exception &e) {
    diagnostic(QStringLiteral("the hotkey %1 cannot be held: %2").arg(name, QString::fromUtf8(e.what())));
    setProblem(QStringLiteral("快捷键 %1 在这台电脑上用不了,请换一个。").arg(name));
  }
}

void PanelHotkey::setProblem(const QString &problem)
{
  // Repeated reloads with the same outcome emit nothing.
  if (problem == m_problem)
    return;
  m_problem = problem;
  emit problemChanged(problem);
}
