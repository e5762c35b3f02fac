#pragma once
#include "platform/desktop.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <memory>

// The panel's global hotkey, as 设置 sets it (default Ctrl+Alt+K): held for
// the whole desktop through the desktop seam, and said plainly when it
// cannot be held, such as when another program holds the key already.
class PanelHotkey : public QObject
{
  Q_OBJECT
public:
  // `desktop` is the GUI thread's, connected at the first use; it outlives
  // this.
  PanelHotkey(desktop::Connection &desktop, QString settingsPath, QObject *parent = nullptr);
  ~PanelHotkey() override;

  // Reads the settings file and holds its key; the key held before goes
  // once the new one is held. No key set: nothing is held.
  void reload();
  // The key held now; empty for none.
  QKeySequence key() const { return m_held; }
  // Why the key set in 设置 is not held, in the user's words; empty when it
  // is, or when none is set.
  QString problem() const { return m_problem; }

signals:
  void pressed();
  // problem() changed.
  void problemChanged(const QString &problem);

private:
  void setProblem(const QString &problem);

  desktop::Connection &m_desktop;
  QString m_settingsPath;
  std::unique_ptr<desktop::GlobalHotkey> m_hotkey;
  QKeySequence m_held;
  QString m_problem;
};
